// The check of a real folder on the system it runs on, cross-built under Wine
// too: a Chinese folder name with a space, the root typed the system's ways,
// and letter case judged by the names the folder holds. Windows (and Wine)
// find "Images/Logo.GIF" on disk when "images/logo.gif" is there, the service
// does not.
#include "ops/check/SiteCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string kSite = std::string(SITEDOCK_CHECK_FIXTURES) + "/大小写 站点";

struct ExpectedProblem {
    CheckProblemKind kind;
    const char* file;
    int line;
    const char* link;
};

std::string Describe(const SiteCheckReport& report) {
    std::string text;
    for (const CheckProblem& p : report.arrProblems)
        text += CheckProblemKindText(p.kind) + " " + p.strFile + ":" + std::to_string(p.nLine) +
                " " + p.strLink + " (" + p.strDetail + ")\n";
    for (const std::string& message : report.arrMessages)
        text += "message: " + message + "\n";
    return text;
}

TEST(SiteCheckOnDiskTest, ReportsPagesByTheirSlashedNamesHoweverTheRootIsTyped) {
    const ExpectedProblem expected[] = {
        {CheckProblemKind::OtherCase, "index.htm", 10, "Images/Logo.GIF"},
        {CheckProblemKind::BrokenLink, "index.htm", 12,
         "%E5%9B%BE%E7%89%87/%E6%B2%A1%E6%9C%89.htm"},
        {CheckProblemKind::OtherCase, "图片/说明.htm", 9, "../Index.htm"},
        {CheckProblemKind::BrokenLink, "图片/说明.htm", 10, "logo.gif"},
    };
    std::vector<std::string> roots = {kSite, kSite + "/"};
#ifdef _WIN32
    std::string backslashed = kSite + "\\";
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    roots.push_back(backslashed);
#endif
    for (const std::string& root : roots) {
        SCOPED_TRACE(root);
        SiteCheckOptions options;
        options.strLocalRoot = root;
        const SiteCheckReport report = CheckSite(options);
        const std::string described = Describe(report);
        EXPECT_TRUE(report.bComplete) << described;
        EXPECT_EQ(report.nFiles, 3);
        EXPECT_EQ(report.nPages, 2);
        ASSERT_EQ(report.arrProblems.size(), std::size(expected)) << described;
        for (size_t i = 0; i < std::size(expected); ++i) {
            const CheckProblem& got = report.arrProblems[i];
            EXPECT_EQ(got.kind, expected[i].kind) << described;
            EXPECT_EQ(got.strFile, expected[i].file);
            EXPECT_EQ(got.nLine, expected[i].line) << got.strFile;
            EXPECT_EQ(got.strLink, expected[i].link);
            EXPECT_FALSE(got.strDetail.empty()) << got.strLink;
        }
    }
}

TEST(SiteCheckOnDiskTest, AFolderThatIsNotThereIsNamedAndNothingPassesForChecked) {
    SiteCheckOptions options;
    options.strLocalRoot = std::string(SITEDOCK_CHECK_FIXTURES) + "/没有这个文件夹";
    const SiteCheckReport report = CheckSite(options);
    EXPECT_FALSE(report.bComplete);
    EXPECT_TRUE(report.arrProblems.empty()) << Describe(report);
    ASSERT_FALSE(report.arrMessages.empty());
    EXPECT_NE(report.arrMessages.front().find("没有这个文件夹"), std::string::npos)
        << report.arrMessages.front();
}

} // namespace
