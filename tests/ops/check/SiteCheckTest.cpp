// The site check against a small fixture site (fixtures/site): one of each
// problem, and pages whose tricky links are fine. Each report is compared
// whole, so a problem missed and a problem made up both fail.
#include "ops/check/SiteCheck.h"
#include "platform/FileAccess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <tuple>

namespace {

using Kind = CheckProblemKind;

// One problem of a report, cut down to what the tests compare. File, line, link and kind identify
// it; the detail is wording, so a test asks for a part of it at most.
struct Row {
    std::string strFile;
    int nLine = 0;
    Kind kind = Kind::BrokenLink;
    std::string strLink;
    std::string strDetailHas; // a part of the detail that must be there; not compared
    // Orders by the same four fields that equality uses. Both lists are sorted with it before they
    // are compared, so a field added to one operator has to go into the other, and into the key of
    // the details map in ExpectReport.
    bool operator<(const Row& other) const {
        return std::tie(strFile, nLine, strLink, kind) <
               std::tie(other.strFile, other.nLine, other.strLink, other.kind);
    }
    bool operator==(const Row& other) const {
        return std::tie(strFile, nLine, strLink, kind) ==
               std::tie(other.strFile, other.nLine, other.strLink, other.kind);
    }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Row.
// Without it a failed comparison would not show the rows in readable form.
void PrintTo(const Row& row, std::ostream* out) {
    *out << "\n  {" << row.strFile << ":" << row.nLine << " " << CheckProblemKindText(row.kind)
         << " [" << row.strLink << "]}";
}

std::string FixtureSite() {
    return std::string(SITEDOCK_CHECK_FIXTURES) + "/site";
}

// Names that neither git nor Windows can hold are stood in for: the reader
// finds them beside the fixture's own files.
bool ReadWithUnkeepableNames(const std::string& root, LocalTree& tree, std::string& error,
                             const LocalTreeFilter& filter) {
    // The real read goes first, and its failure is passed on with its error untouched, so the
    // names below are added only to a tree that was read.
    if (!ReadLocalTree(root, tree, error, filter))
        return false;
    // Added after the filter has run, so the ignore rules have no say over these two. They exist
    // in the tree alone and not on the disk.
    tree.arrFiles.push_back({"\"quoted\".txt", 3});
    tree.arrFiles.push_back({"docs/line\rend.txt", 3});
    return true;
}

// Returns a new value on each call, so a test can change its options without touching another's.
SiteCheckOptions FixtureOptions() {
    SiteCheckOptions options;
    options.strLocalRoot = FixtureSite();
    options.fnReadLocalTree = ReadWithUnkeepableNames;
    return options;
}

// The report's rows of the files given (all when none), with each row's
// expected detail part looked for.
void ExpectReport(const SiteCheckReport& report, std::vector<Row> expected,
                  const std::vector<std::string>& files = {}) {
    std::vector<Row> actual;
    // Keyed by the four fields that identify a row. Two problems with the same key would share one
    // entry, but both stay in the list of actual rows, so a duplicate still fails the comparison.
    std::map<std::tuple<std::string, int, std::string, Kind>, std::string> details;
    for (const CheckProblem& problem : report.arrProblems) {
        // Problems of other files are passed over, so a test that names its files says nothing
        // about the rest of the report.
        if (!files.empty() && std::find(files.begin(), files.end(), problem.strFile) == files.end())
            continue;
        actual.push_back({problem.strFile, problem.nLine, problem.kind, problem.strLink, {}});
        details[{problem.strFile, problem.nLine, problem.strLink, problem.kind}] =
            problem.strDetail;
        // A problem must explain itself, even where the expected row asks for no particular words.
        EXPECT_FALSE(problem.strDetail.empty()) << problem.strFile << ":" << problem.nLine;
    }
    // Has to run before the sort below, which would hide a wrong order. The link is left out of
    // this comparison, so problems on one line may come in either order.
    EXPECT_TRUE(std::is_sorted(actual.begin(), actual.end(), [](const Row& a, const Row& b) {
        return std::tie(a.strFile, a.nLine) < std::tie(b.strFile, b.nLine);
    })) << "not sorted by file, then line";
    // Sorting both sides lets a test list its rows in whatever order reads best.
    std::sort(actual.begin(), actual.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(actual, expected);
    for (const Row& row : expected) {
        // An empty part means that the wording is not checked for this row.
        if (row.strDetailHas.empty())
            continue;
        // For an expected row that was not reported, the lookup adds an empty detail. The search
        // then fails with a message instead of throwing.
        const std::string& detail = details[{row.strFile, row.nLine, row.strLink, row.kind}];
        EXPECT_NE(detail.find(row.strDetailHas), std::string::npos)
            << row.strFile << ":" << row.nLine << " " << row.strLink << ": " << detail;
    }
}

} // namespace

TEST(SiteCheckTest, TheFixtureSiteHoldsOneOfEachProblemAndNothingElse) {
    const SiteCheckReport report = CheckSite(FixtureOptions());
    EXPECT_TRUE(report.bComplete);
    // The streamed part is evaluated only when the check fails, that is when there is a message,
    // so front() is not called on an empty list.
    EXPECT_TRUE(report.arrMessages.empty()) << report.arrMessages.front();
    EXPECT_EQ(report.nPages, 8);
    EXPECT_EQ(report.nStyleSheets, 3);
    EXPECT_EQ(report.nFiles, 16); // what the ignore rules leave out not among them
    ExpectReport(
        report,
        {
            {"\"quoted\".txt", 0, Kind::UnkeepableName, "", "\""},
            {"docs/line\rend.txt", 0, Kind::UnkeepableName, "", ""},
            {"index.html", 6, Kind::BrokenLink, "images/nothing.gif", "images/nothing.gif"},
            {"index.html", 11, Kind::UnescapedLink, "about us.html", "about%20us.html"},
            {"index.html", 15, Kind::BrokenLink, "images/big.gif", ""},
            {"index.html", 17, Kind::MissingFragment, "docs/guide.htm#nowhere", "nowhere"},
            {"index.html", 18, Kind::MissingFragment, "#gone", "gone"},
            {"index.html", 19, Kind::OtherCase, "Images/Logo.GIF", "images/logo.gif"},
            {"index.html", 20, Kind::LocalDiskLink, "file:///C:/Users/me/site/index.html", ""},
            {"index.html", 21, Kind::LocalDiskLink, "C:\\site\\index.html", ""},
            {"index.html", 22, Kind::LocalDiskLink, "\\\\server\\share\\index.html", ""},
            {"index.html", 23, Kind::BrokenLink, "missing.html", "missing.html"},
            {"index.html", 24, Kind::BrokenLink, "drafts/secret.html", ".sitedockignore"},
            {"index.html", 25, Kind::BrokenLink, "old.bak", ".sitedockignore"},
            {"index.html", 28, Kind::BrokenLink, "../outside.html", ""},
            {"index.html", 29, Kind::BrokenLink, "nodir/", "nodir/"},
            {"index.html", 32, Kind::BrokenLink, "images/gone.png", ""},
            {"index.html", 35, Kind::UnescapedLink, "a%zzb.html", "a%25zzb.html"},
            {"index.html", 35, Kind::BrokenLink, "a%zzb.html", "a%zzb.html"},
            // The same name in another Unicode form (decomposed: e and a combining accent).
            {"index.html", 40, Kind::OtherCase, "cafe\u0301.html", "caf\u00e9.html"},
            {"docs/guide.htm", 5, Kind::BrokenLink, "guide.htm", ""}, // read against its base
            {"docs/sub/deep.html", 3, Kind::BrokenLink, "../../../../etc/passwd", ""},
            {"css/main.css", 2, Kind::BrokenLink, "missing.css", "css/missing.css"},
            {"css/main.css", 6, Kind::BrokenLink, "../images/none.png", "images/none.png"},
            // Bytes that are not UTF-8 (a style sheet saved as GB18030) are shown as %XX.
            {"css/gbk.css", 1, Kind::BrokenLink, "../%B1%EA%D6%BE.png", "%B1%EA%D6%BE.png"},
            {"gbk.html", 2, Kind::WrongEncoding, "", ""},
            {"gb2312.html", 5, Kind::BrokenLink, "图片/没有.png", "图片/没有.png"},
            // Without the public address only its relative links are judged.
            {"own.html", 13, Kind::BrokenLink, "on-site.html", ""},
            {"own.html", 14, Kind::BrokenLink, "old-folder/", ""},
        });
}

TEST(SiteCheckTest, TheSiteListingAndTheOwnPublicAddressAreJudgedAsTheSite) {
    SiteCheckOptions options = FixtureOptions();
    // With both the address and the login name given, /张三/ is known as the root of the site, so
    // links from "/" and links with the full address can be judged.
    options.publicSite = {"http://home.example.test", "张三"};
    // Says that the set of site files below is a real listing.
    options.bSiteListed = true;
    // An ignored file stays on the site: publishing neither sends nor deletes it.
    options.setSiteFiles = {"on-site.html", "old-folder/page.html", "missing.html", "old.bak"};
    const SiteCheckReport report = CheckSite(options);
    EXPECT_TRUE(report.bComplete);
    ExpectReport(report,
                 {
                     {"own.html", 4, Kind::UnpublishedOwnLink,
                      "http://home.example.test/张三/drafts/secret.html", ".sitedockignore"},
                     {"own.html", 5, Kind::UnpublishedOwnLink,
                      "http://home.example.test/张三/gone.html", "gone.html"},
                     {"own.html", 7, Kind::OtherCase,
                      "http://home.example.test/张三/IMAGES/logo.gif", "images/logo.gif"},
                     {"own.html", 10, Kind::BrokenLink, "/李四/page.html", ""},
                     {"own.html", 11, Kind::BrokenLink, "/张三/nothing.html", "nothing.html"},
                     {"own.html", 16, Kind::MissingFragment,
                      "http://home.example.test/张三/about%20us.html#nowhere", "about us.html"},
                 },
                 {"own.html"});
    // Listed on the site now; and a link from "/" outside the site is judged.
    auto reported = [&report](int line) {
        return std::any_of(
            report.arrProblems.begin(), report.arrProblems.end(),
            [line](const CheckProblem& p) { return p.strFile == "index.html" && p.nLine == line; });
    };
    EXPECT_FALSE(reported(23));
    EXPECT_FALSE(reported(25));
    EXPECT_TRUE(reported(37));
    // What deleting a file only the site holds would break.
    ASSERT_EQ(report.mapLinksToSiteFiles.count("missing.html"), 1u);
    const std::vector<LinkToSiteFile>& links = report.mapLinksToSiteFiles.at("missing.html");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].strFile, "index.html");
    EXPECT_EQ(links[0].nLine, 23);
    EXPECT_EQ(links[0].strLink, "missing.html");
    // The map is for files that only the site holds. This image is linked too, but it is also in
    // the local folder.
    EXPECT_EQ(report.mapLinksToSiteFiles.count("images/logo.gif"), 0u) << "a local file";
}

TEST(SiteCheckTest, WithoutTheLoginNameLinksFromTheRootAndTheOwnAddressAreNotJudged) {
    SiteCheckOptions options = FixtureOptions();
    // Without a login name the folder of the site below the host is unknown. The two relative
    // links are therefore the only ones of own.html that can still be called broken.
    options.publicSite = {"home.example.test", ""};
    ExpectReport(CheckSite(options),
                 {
                     {"own.html", 13, Kind::BrokenLink, "on-site.html", ""},
                     {"own.html", 14, Kind::BrokenLink, "old-folder/", ""},
                 },
                 {"own.html"});
}

namespace {

// Puts one file of a test site on the disk. A failed ASSERT leaves only this helper: the test is
// marked as failed but runs on, and later failures may merely follow from the first.
void WriteFile(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::string error;
    // The parent folders have to exist before the write, as for "docs/index.html" in a new folder.
    ASSERT_TRUE(MakeFolderPath(LocalFolderOf(JoinLocalPath(folder, name)), true, error)) << error;
    ASSERT_TRUE(ReplaceFileContents(JoinLocalPath(folder, name), bytes, error)) << error;
}

} // namespace

TEST(SiteCheckTest, BelowAFolderOfTheSiteLinksLeaveTheTargetForTheRestOfTheSite) {
    const CTempFolder folder;
    std::string root = folder.Path();
    // Both spellings of the root are built, because a report repeats a link as the page wrote it
    // and the expected rows must match it to the letter.
    std::replace(root.begin(), root.end(), '\\', '/');
    std::string backslashed = root;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    WriteFile(folder.Path(), "a.html", "<p>a</p>");
    // One link to a line, so the number shown in a link is also its line in the report.
    WriteFile(folder.Path(), "index.html",
              "<a href=\"/张三/pub/a.html\">1</a>\n"
              "<a href=\"/张三/other/x.html\">2</a>\n"
              "<a href=\"../x.html\">3</a>\n"
              "<a href=\"../../x.html\">4</a>\n"
              "<a href=\"" +
                  root +
                  "/a.html\">5</a>\n"
                  "<a href=\"" +
                  backslashed +
                  "\\a.html\">6</a>\n"
                  "<a href=\"/C:/site/a.html\">7</a>\n"
                  "<a href=\"http://home.example.test/张三/pub/A.HTML\">8</a>\n"
                  "<a href=\"http://home.example.test/张三/other/\">9</a>\n");
    SiteCheckOptions options;
    options.strLocalRoot = folder.Path();
    // The local folder stands for /张三/pub/ and not for the whole site. A link that leaves pub/ but
    // stays below /张三/ leads to files this check has no knowledge of.
    options.strTarget = "pub/";
    options.publicSite = {"home.example.test/", "张三"};
    const SiteCheckReport report = CheckSite(options);
    EXPECT_TRUE(report.bComplete);
    // Link 3 leads to /张三/x.html, outside the target but inside the site, and is left alone like
    // links 2 and 9. Link 4 climbs one step further to /x.html, which is outside the site, and is
    // broken. Link 1 finds a.html and gives no row.
    ExpectReport(report, {
                             {"index.html", 4, Kind::BrokenLink, "../../x.html", ""},
                             {"index.html", 5, Kind::LocalDiskLink, root + "/a.html", ""},
                             {"index.html", 6, Kind::LocalDiskLink, backslashed + "\\a.html", ""},
                             {"index.html", 7, Kind::LocalDiskLink, "/C:/site/a.html", ""},
                             {"index.html", 8, Kind::OtherCase,
                              "http://home.example.test/张三/pub/A.HTML", "a.html"},
                         });
}

TEST(SiteCheckTest, WhatCannotBeReadIsSaidAndTheReportIsIncomplete) {
    const CTempFolder folder;
    WriteFile(folder.Path(), "index.html",
              "<a href=\"nowhere.html\">x</a>\n<a href=\"unread/x.html\">x</a>");
    WriteFile(folder.Path(), "big.htm", "<a href=\"nowhere.html\">x</a>");
    SiteCheckOptions options;
    options.strLocalRoot = folder.Path();
    // Reads the real folder and then alters the result, which brings about three kinds of
    // unreadable content without needing large files or special permissions.
    options.fnReadLocalTree = [](const std::string& root, LocalTree& tree, std::string& error,
                                 const LocalTreeFilter& filter) {
        if (!ReadLocalTree(root, tree, error, filter))
            return false;
        for (LocalFile& file : tree.arrFiles)
            if (file.strRelative == "big.htm")
                file.nSize = 17u << 20; // larger than a hand-written page gets
        // Listed but not on the disk, like a file deleted between the listing and the reading.
        tree.arrFiles.push_back({"vanished.html", 10});
        tree.arrIncomplete.push_back("unread/"); // what it holds is not known
        return true;
    };
    const SiteCheckReport report = CheckSite(options);
    EXPECT_FALSE(report.bComplete);
    // Stops the test before the indexed reads below if a message is missing.
    ASSERT_EQ(report.arrMessages.size(), 2u);
    EXPECT_NE(report.arrMessages[0].find("big.htm"), std::string::npos) << report.arrMessages[0];
    EXPECT_NE(report.arrMessages[1].find("vanished.html"), std::string::npos)
        << report.arrMessages[1];
    ExpectReport(report, {{"index.html", 1, Kind::BrokenLink, "nowhere.html", ""}});

    // Asked between files: the first answer stops it.
    int nAsked = 0;
    // The first call answers false and the second true, so the check may get through one page at
    // most before it stops.
    const SiteCheckReport aborted = CheckSite(options, [&nAsked] { return ++nAsked > 1; });
    EXPECT_FALSE(aborted.bComplete);
    EXPECT_LE(aborted.nPages, 1);

    options.strLocalRoot = JoinLocalPath(folder.Path(), "not-there");
    // The plain reader is enough here, since the folder itself does not exist.
    options.fnReadLocalTree = ReadLocalTree;
    const SiteCheckReport missing = CheckSite(options);
    EXPECT_FALSE(missing.bComplete);
    ASSERT_EQ(missing.arrMessages.size(), 1u);
    // An unreadable root must not make links look broken; the single message tells what happened.
    EXPECT_TRUE(missing.arrProblems.empty());
}

TEST(SiteCheckTest, ABaseAddressOfTheOwnSiteIsFollowedOnlyWhereTheSitesRootIsKnown) {
    const CTempFolder folder;
    // The base points at the root of the site, so "docs/index.html" finds this very file. Read
    // against the page's own folder it would lead to docs/docs/index.html and be reported.
    WriteFile(folder.Path(), "docs/index.html",
              "<base href=\"http://home.example.test/%E5%BC%A0%E4%B8%89/\">\n"
              "<a href=\"docs/index.html\">1</a> <a href=\"x.html\">2</a>\n");
    WriteFile(folder.Path(), "other.html",
              "<base href=\"http://home.example.test/李四/\">\n<a href=\"x.html\">x</a>\n");
    WriteFile(folder.Path(), "disk.html",
              "<base href=\"file:///C:/site/\">\n<a href=\"x.html\">x</a>\n");
    SiteCheckOptions options;
    options.strLocalRoot = folder.Path();
    options.publicSite = {"http://home.example.test", "张三"};
    // other.html gives no row, because its base leads to another folder of the same host. In
    // disk.html the base itself is the problem, and the link after it is not reported a second
    // time.
    ExpectReport(CheckSite(options),
                 {
                     {"disk.html", 1, Kind::LocalDiskLink, "file:///C:/site/", ""},
                     {"docs/index.html", 2, Kind::BrokenLink, "x.html", "x.html"},
                 });
    options.publicSite.strLoginName.clear();
    ExpectReport(CheckSite(options),
                 {{"disk.html", 1, Kind::LocalDiskLink, "file:///C:/site/", ""}});
}

TEST(SiteCheckTest, AByteOrderMarkIsReadAsTheBrowserReadsIt) {
    const CTempFolder folder;
    // A UTF-8 mark before GBK bytes: the browser takes UTF-8 and shows garbage.
    WriteFile(folder.Path(), "marked.html",
              "\xEF\xBB\xBF<!DOCTYPE html>\n<meta charset=\"gbk\">\n<p>\xD6\xD0\xCE\xC4</p>\n"
              "<a href=\"gone.html\">x</a>");
    // A UTF-8 mark before UTF-8: fine, and its links are read.
    WriteFile(
        folder.Path(), "fine.html",
        "\xEF\xBB\xBF<a href=\"#here\" id=\"here\">\xE4\xB8\xAD</a>\n<a href=\"gone.html\">x</a>");
    // UTF-16 is not read at all, and that is said.
    WriteFile(folder.Path(), "wide.html", std::string("\xFF\xFE<\0a\0>\0", 8));
    SiteCheckOptions options;
    options.strLocalRoot = folder.Path();
    const SiteCheckReport report = CheckSite(options);
    ExpectReport(report, {{"fine.html", 2, Kind::BrokenLink, "gone.html", ""},
                          {"marked.html", 1, Kind::WrongEncoding, "", "BOM"},
                          {"marked.html", 4, Kind::BrokenLink, "gone.html", ""}});
    // A page that was left unread gives a message and an incomplete report, not a problem.
    ASSERT_EQ(report.arrMessages.size(), 1u);
    EXPECT_NE(report.arrMessages[0].find("wide.html"), std::string::npos) << report.arrMessages[0];
    EXPECT_FALSE(report.bComplete);
}

TEST(SiteCheckTest, AStyleSheetIsReadInItsOwnCharsetOrInThatOfAPageUsingIt) {
    const CTempFolder folder;
    WriteFile(folder.Path(), "图片/标志.png", "PNG");
    // The same name as the file above in GBK bytes. A sheet that holds it finds the file only if
    // it is decoded with the right charset.
    const std::string gbName = "\xCD\xBC\xC6\xAC/\xB1\xEA\xD6\xBE.png"; // 图片/标志.png
    // Its own rule says GBK.
    WriteFile(folder.Path(), "ruled.css",
              "@charset \"gbk\";\na { background: url(" + gbName + ") }");
    // No rule of its own, and not UTF-8: the GBK page that uses it decides.
    WriteFile(folder.Path(), "used.css", "a { background: url(" + gbName + ") }");
    // Links both used.css and utf8.css from one GBK page, so the page's charset must help the
    // first and leave the second alone.
    WriteFile(folder.Path(), "index.html",
              "<meta charset=\"gbk\"><link rel=\"stylesheet\" href=\"used.css\">"
              "<link rel=\"stylesheet\" href=\"utf8.css\">");
    // UTF-8 bytes stay UTF-8 whatever the page says.
    WriteFile(folder.Path(), "utf8.css",
              "a { background: url(图片/标志.png) }\nb { background: url(图片/没有.png) }");
    // Used by no page and of no rule: taken as UTF-8, and its bytes shown as they are.
    WriteFile(folder.Path(), "alone.css", "a { background: url(" + gbName + ") }");
    SiteCheckOptions options;
    options.strLocalRoot = folder.Path();
    const SiteCheckReport report = CheckSite(options);
    EXPECT_TRUE(report.bComplete);
    // The missing rows matter as much as the two listed: ruled.css and used.css have none, so
    // their names were decoded and found. alone.css holds the same bytes with nothing to name
    // their charset, so its link is broken and shown as %XX. In utf8.css the first address is
    // found and the second is really missing.
    ExpectReport(report, {{"alone.css", 1, Kind::BrokenLink, "%CD%BC%C6%AC/%B1%EA%D6%BE.png", ""},
                          {"utf8.css", 2, Kind::BrokenLink, "图片/没有.png", ""}});
}
