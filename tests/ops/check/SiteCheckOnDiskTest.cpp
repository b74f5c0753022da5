// The check of a real folder on the system it runs on, cross-built under Wine
// too: a Chinese folder name with a space, the root typed the system's ways,
// and letter case judged by the names the folder holds. Windows (and Wine)
// find "Images/Logo.GIF" on disk when "images/logo.gif" is there, the service
// does not.
#include "ops/check/PageLinks.h"
#include "ops/check/SiteCheck.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

// A page nested deeper than browsers nest is one problem, found without a
// parse that would take minutes; the other pages are checked as ever, and a
// page just within the limit is read whole.
TEST(SiteCheckOnDiskTest, APageNestedTooDeeplyIsOneProblemAndTheCheckGoesOn) {
    CTempFolder root("sitedock 检查 deep");
    auto put = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(std::filesystem::u8path(root.Path() + "/" + name), std::ios::binary) << bytes;
    };
    auto nested = [](size_t depth, const std::string& inside) {
        std::string page = "<!DOCTYPE html><html><body>";
        for (size_t i = 0; i < depth; ++i)
            page += "<div><p>text<li>item<br>";
        page += inside;
        for (size_t i = 0; i < depth; ++i)
            page += "</div>";
        return page + "</body></html>";
    };
    // html, body, p and li are not counted: the divs and the link make the depth.
    put("深 页面.htm", nested(200000, "<a href=\"deep-missing.htm\">x</a>"));
    put("刚好.htm", nested(kMaxPageNesting - 1, "<a href=\"edge-missing.htm\">x</a>"));
    put("多一层.htm", nested(kMaxPageNesting, "<a href=\"over-missing.htm\">x</a>"));
    put("index.htm", "<a href=\"深%20页面.htm#top\">deep</a> <a href=\"missing.htm\">m</a>\n"
                     "<script>if (a < b) document.write('<div><div><div>')</script>");
    SiteCheckOptions options;
    options.strLocalRoot = root.Path();
    const SiteCheckReport report = CheckSite(options);
    EXPECT_TRUE(report.bComplete);
    std::vector<std::pair<CheckProblemKind, std::string>> found;
    for (const CheckProblem& p : report.arrProblems)
        found.push_back({p.kind, p.strFile + " " + p.strLink});
    std::sort(found.begin(), found.end());
    std::vector<std::pair<CheckProblemKind, std::string>> expected{
        {CheckProblemKind::BrokenLink, "index.htm missing.htm"},
        {CheckProblemKind::BrokenLink, "刚好.htm edge-missing.htm"},
        {CheckProblemKind::TooDeep, "多一层.htm "},
        {CheckProblemKind::TooDeep, "深 页面.htm "},
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << Describe(report);
    EXPECT_EQ(CheckProblemKindText(CheckProblemKind::TooDeep), "嵌套太深，无法检查");
}

} // namespace
