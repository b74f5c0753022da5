// The ignore rules: the built-in ones, and the .gitignore syntax of a
// .sitedockignore, case by case as git reads them.
#include "ops/sync/IgnoreRules.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

TEST(IgnoreRulesTest, BuiltInRulesKeepEditorSystemAndVersionControlFilesOff) {
    const CIgnoreRules rules;
    const struct {
        const char* path;
        bool bFolder, bIgnored;
    } cases[] = {
        {"index.htm~", false, true},
        {"sub/.index.htm.swp", false, true},
        {"#index.htm#", false, true},
        {".DS_Store", false, true},
        {"img/Thumbs.db", false, true},
        {"img/thumbs.db", false, true},
        {"desktop.ini", false, true},
        {"图片 一/Desktop.ini", false, true},
        {"desktop.ini.htm", false, false},
        {".htaccess", false, false}, // hidden by its name, but the list decides
        {".well-known", true, false},
        {".git", true, true},
        {"sub/.svn", true, true},
        {".git/config", false, true},
        {".sitedockignore", false, true},
        {"index.htm", false, false},
        {"a#b.htm", false, false},
        {".git", false, false}, // a file of that name is not the folder
        {"git/x", false, false},
        {".swp", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rules.Ignores(c.path, c.bFolder), c.bIgnored) << c.path;
}

TEST(IgnoreRulesTest, TheIgnoreFileReadsAsGitReadsAGitignore) {
    CIgnoreRules rules;
    rules.AddLines("# a comment\n"
                   "\n"
                   "*.psd\n"
                   "!keep.psd\n"
                   "drafts/\n"
                   "/top.txt\n"
                   "doc/*.txt\n"
                   "**/cache\n"
                   "build/**\n"
                   "a/**/z.htm\n"
                   "\\#literal\n"
                   "trailing   \n"
                   "?.tmp\n"
                   "[ab]x.htm\n"
                   "old/\n"
                   "!old/keep.htm\n"
                   "crlf.htm\r\n");
    const struct {
        const char* path;
        bool bFolder, bIgnored;
    } cases[] = {
        {"art/a.psd", false, true},
        {"art/keep.psd", false, false}, // negated later
        {"drafts", true, true},
        {"drafts/x.htm", false, true}, // inside an ignored folder
        {"drafts", false, false},      // "/" at the end: folders only
        {"top.txt", false, true},
        {"sub/top.txt", false, false}, // anchored to the root
        {"doc/a.txt", false, true},
        {"doc/sub/a.txt", false, false}, // "*" stays within a name
        {"x/y/cache", true, true},
        {"cache", false, true},
        {"build/a/b.htm", false, true},
        {"build", true, false}, // "build/**" is what is inside
        {"a/z.htm", false, true},
        {"a/b/c/z.htm", false, true},
        {"ab/z.htm", false, false},
        {"#literal", false, true},
        {"trailing", false, true},
        {"x.tmp", false, true},
        {"xy.tmp", false, false},
        {"ax.htm", false, true},
        {"cx.htm", false, false},
        {"old/keep.htm", false, true}, // a folder ignored is not re-entered
        {"crlf.htm", false, true},
        {"# a comment", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rules.Ignores(c.path, c.bFolder), c.bIgnored) << c.path;
}

TEST(IgnoreRulesTest, PatternsMatchWithoutBlowingUp) {
    EXPECT_TRUE(MatchIgnorePattern("[!a-c]*", "d.htm"));
    EXPECT_FALSE(MatchIgnorePattern("[!a-c]*", "b.htm"));
    EXPECT_TRUE(MatchIgnorePattern("[a", "[a")); // an open set stands for itself
    EXPECT_FALSE(MatchIgnorePattern("a?b", "a/b"));
    // Many stars against a long name that does not match: answered at once.
    EXPECT_FALSE(MatchIgnorePattern(std::string(40, '*') + "x", std::string(4000, 'a')));
    EXPECT_FALSE(MatchIgnorePattern("**/**/**/**/**/x", std::string(200, '/') + "y"));
}

// As Notepad saves it: a byte order mark before the first rule, CR LF ends,
// and blanks that are trimmed or kept as git trims them.
TEST(IgnoreRulesTest, TheIgnoreFileReadsAsAnEditorSavesIt) {
    CTempFolder temp("sitedock 忽略 test");
    {
        std::ofstream out(std::filesystem::u8path(temp.Path()) / ".sitedockignore",
                          std::ios::binary);
        out << "\xEF\xBB\xBF"
               "secret.txt\r\n"
               "草稿/  \r\n"
               "kept\\ \r\n"
               "slash\\\\  \r\n"
               "tab\t\r\n"
               "   \r\n"
               "last.htm";
    }
    std::string problem;
    const CIgnoreRules rules = LoadIgnoreRules(temp.Path(), problem);
    ASSERT_EQ(problem, "");
    const struct {
        const char* path;
        bool bFolder, bIgnored;
    } cases[] = {
        {"secret.txt", false, true},
        {"草稿", true, true},
        {"草稿/a.htm", false, true},
        {"kept ", false, true}, // an escaped blank stays
        {"kept", false, false},
        {"slash\\", false, true}, // an escaped backslash does not keep
                                  // the blanks after it
        {"tab\t", false, true},   // git trims blanks only
        {"last.htm", false, true},
        {"index.htm", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rules.Ignores(c.path, c.bFolder), c.bIgnored) << c.path;
}
