// Style sheets are written by hand and read by a tokenizer that forgives a
// lot: an address is only what a browser would load, with its escapes undone,
// and nothing hidden in a comment, a string or a longer name counts.
#include "ops/check/CssScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Expected {
    std::string url;
    int line;
    bool import = false;
    bool bad = false;
};

std::string Describe(const std::vector<CssReference>& references) {
    std::string text;
    for (const CssReference& r : references)
        text += "[" + r.strUrl + " @" + std::to_string(r.nLine) + (r.bImport ? " import" : "") +
                (r.bBad ? " bad" : "") + "]";
    return text;
}

TEST(CssScanner, FindsWhatABrowserLoads) {
    const struct {
        std::string css;
        std::vector<Expected> expected;
    } cases[] = {
        // The three spellings of an address, any case of "url".
        {"a{background:url(a.png)}", {{"a.png", 1}}},
        {"a{background:URL( \"b c.png\" )}", {{"b c.png", 1}}},
        {"a{background:Url('d.png')}", {{"d.png", 1}}},
        {"a{b:url(   e.png\t\n)}", {{"e.png", 1}}},
        {"a{b:url()}", {{"", 1}}},
        // Escapes: hex with its one optional space, or any other character.
        {"a{b:url(\\66 oo\\).png)}", {{"foo).png", 1}}},
        {"a{b:url(\\E4B8AD.png)}", {{"\xEF\xBF\xBD.png", 1}}},
        {"a{b:url(\\4E2D\\6587.gif)}", {{"\xE4\xB8\xAD\xE6\x96\x87.gif", 1}}},
        {"a{b:url('x\\'y\\\n.png')}", {{"x'y.png", 1}}},
        {"a{b:url(\\0 \\110000 \\D800.png)}", {{"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.png", 1}}},
        // An escaped name is still url(.
        {"a{b:u\\72l(f.png)}", {{"f.png", 1}}},
        {"a{b:\\75 rl(f.png)}", {{"f.png", 1}}},
        // Non-ASCII is written as it is.
        {"a{b:url(图片/标志.png)}", {{"图片/标志.png", 1}}},
        // @import in both forms, with comments between; a plain string is no address.
        {"@import \"base.css\";\n@IMPORT url(print.css) print;",
         {{"base.css", 1, true}, {"print.css", 2, true}}},
        {"@import/* c */'x.css';", {{"x.css", 1, true}}},
        {"@import\n  \"y.css\";", {{"y.css", 2, true}}},
        {"a{content:\"url(no.png)\"} b{font-family:'x'}", {}},
        {"@importx 'a.css'; @media 'b.css'; @import; 'c.css'", {}},
        // Comments hide addresses and can end a file unterminated.
        {"/* url(no.png) */a{b:url(yes.png)}/* url(", {{"yes.png", 1}}},
        {"/**/url(a)/*/url(b)*/url(c)", {{"a", 1}, {"c", 1}}},
        // Names that merely hold "url", hashes and at-keywords are no url(.
        {"a{b:myurl(x) c:-url(x) d:2url(x) e:#url(x) f:@url(x) g:url_(x) h:uurl(x)}", {}},
        {"a{b:x-url(y)}", {}},
        {"a{b:.url(x) c:+url(y) d:1.url(z)}", {{"x", 1}, {"y", 1}, {"z", 1}}},
        {"<!--url(a)-->url(b)", {{"a", 1}, {"b", 1}}},
        // A bad url: a space, quote or '(' in an unquoted body ends at ')'.
        {"a{b:url(a b.png) c:url(ok.png)}", {{"a b.png", 1, false, true}, {"ok.png", 1}}},
        {"a{b:url(a\"b) c:url(a(b) d:url(ok)}",
         {{"a\"b", 1, false, true}, {"a(b", 1, false, true}, {"ok", 1}}},
        {"a{b:url(a\\)b c) url(ok)}", {{"a\\)b c", 1, false, true}, {"ok", 1}}},
        {"a{b:url(a\\\nb) url(ok)}", {{"a\\\nb", 1, false, true}, {"ok", 2}}},
        // A string cut by a line end is bad; scanning goes on on the next line.
        {"a{b:url('a.png\n) c:url(ok)}", {{"a.png", 1, false, true}, {"ok", 2}}},
        {"@import 'a.css\nurl(ok)", {{"a.css", 1, true, true}, {"ok", 2}}},
        {"a{content:'x\n url(ok)}", {{"ok", 2}}},
        // What the end of the text cuts short still counts.
        {"a{b:url(end.png", {{"end.png", 1}}},
        {"a{b:url('end.png", {{"end.png", 1}}},
        {"a{b:url(end.png  ", {{"end.png", 1}}},
        {"a{b:url(", {{"", 1}}},
        {"a{b:url(x\\", {{"x\xEF\xBF\xBD", 1}}},
        {"a{b:url(x y", {{"x y", 1, false, true}}},
    };
    for (const auto& c : cases) {
        std::vector<CssReference> expected;
        for (const Expected& e : c.expected) {
            CssReference r;
            r.strUrl = e.url;
            r.nLine = e.line;
            r.bImport = e.import;
            r.bBad = e.bad;
            expected.push_back(r);
        }
        EXPECT_EQ(Describe(ScanCssReferences(c.css)), Describe(expected)) << c.css;
    }
}

TEST(CssScanner, CountsLinesOnEveryLineEnd) {
    // LF, CR LF, CR and FF each end one line, in strings, comments and
    // escapes too; a CR LF split by an escape's optional space is one end.
    const std::string css = "url(a)\nurl(b)\r\nurl(c)\rurl(d)\furl(e)\n\r\n"
                            "/*\r\n*/'\\\r\n'url(f\\41\r\n)url(g)";
    const auto references = ScanCssReferences(css);
    ASSERT_EQ(references.size(), 7u) << Describe(references);
    const int lines[] = {1, 2, 3, 4, 5, 9, 10};
    for (size_t i = 0; i < references.size(); ++i)
        EXPECT_EQ(references[i].nLine, lines[i]) << references[i].strUrl;
    EXPECT_EQ(references[5].strUrl, "fA");
}

TEST(CssScanner, LongRunsScanInOnePass) {
    // Unterminated comments, strings and bad urls, and long names, repeated:
    // a scan that looked back would take minutes here.
    std::string css;
    for (int i = 0; i < 20000; ++i)
        css += "url(a b url(\\\\";
    css += ")url(ok)";
    auto references = ScanCssReferences(css);
    ASSERT_EQ(references.size(), 2u);
    EXPECT_TRUE(references[0].bBad);
    EXPECT_EQ(references[1].strUrl, "ok");
    std::string names(200000, 'u');
    names += "rl(x)";
    EXPECT_TRUE(ScanCssReferences(names).empty());
    EXPECT_TRUE(ScanCssReferences(std::string(200000, '/') + "*").empty());
}

} // namespace
