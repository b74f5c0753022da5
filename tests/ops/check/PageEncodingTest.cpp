// Garbled Chinese on a public site mostly comes from a page saved in one
// charset that names another. The declaration is found as a browser finds it
// and the bytes are judged by what a visitor would see.
#include "ops/check/PageEncoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// "中文网页" in both charsets.
const std::string kUtf8Text = "\xE4\xB8\xAD\xE6\x96\x87\xE7\xBD\x91\xE9\xA1\xB5";
const std::string kGbText = "\xD6\xD0\xCE\xC4\xCD\xF8\xD2\xB3";
const std::string kBom = "\xEF\xBB\xBF";

std::string Page(const std::string& head, const std::string& body) {
    return "<!DOCTYPE html>\n<html>\n<head>\n" + head + "\n<title>t</title>\n</head>\n<body>\n<p>" +
           body + "</p>\n</body>\n</html>\n";
}

TEST(PageEncoding, JudgesTheBytesByTheirDeclaration) {
    const std::string gbMeta = "<meta charset=\"gb2312\">";
    const std::string httpEquiv =
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">";
    const std::string httpEquivUpper =
        "<META HTTP-EQUIV=content-type CONTENT='text/html;CHARSET = \"GBK\"'>";
    const std::string charsetTwice =
        "<meta http-equiv=content-type content=\"text/html; charsetx; charset=gbk\">";
    const struct {
        std::string page;
        std::string declared;
        int line;
        std::string problem;
        std::optional<std::string> converted; // the page for the parser, when converted
    } cases[] = {
        // Declared UTF-8.
        {Page("<meta charset=\"utf-8\">", kUtf8Text), "utf-8", 4, "", std::nullopt},
        {Page("<meta charset=\"utf-8\">", kGbText), "utf-8", 4,
         "声明为 utf-8，但内容不是 UTF-8，看起来是 GB18030（GBK）编码", std::nullopt},
        {Page("<meta charset=UTF8>", "\xFF\xFE"), "utf8", 4, "声明为 utf8，但内容不是有效的 UTF-8",
         std::nullopt},
        // A <meta> naming UTF-16 in a page of bytes is read as UTF-8.
        {Page("<meta charset=utf-16>", kGbText), "utf-16", 4,
         "声明为 utf-16，但内容不是 UTF-8，看起来是 GB18030（GBK）编码", std::nullopt},
        // Declared in the GB family: converted for the parser.
        {Page(gbMeta, kGbText), "gb2312", 4, "", Page(gbMeta, kUtf8Text)},
        {Page("<META CHARSET=GBK>", kGbText), "gbk", 4, "", Page("<META CHARSET=GBK>", kUtf8Text)},
        {Page("<meta charset='x-gbk'>", kGbText), "x-gbk", 4, "",
         Page("<meta charset='x-gbk'>", kUtf8Text)},
        {Page(gbMeta, kUtf8Text), "gb2312", 4,
         "声明为 gb2312，但内容是 UTF-8 编码，网页上会显示成乱码", std::nullopt},
        {Page(gbMeta, kGbText + "\xFF"), "gb2312", 4,
         "声明为 gb2312，但内容不是有效的 GB18030（GBK）编码",
         Page(gbMeta, kUtf8Text + "\xEF\xBF\xBD")},
        {Page(gbMeta, "plain"), "gb2312", 4, "", std::nullopt},
        // Declared Latin-1 and its kin are read as windows-1252.
        {Page("<meta charset=iso-8859-1>", "caf\xE9 \x80 \x93x\x94 \x81"), "iso-8859-1", 4, "",
         Page("<meta charset=iso-8859-1>",
              "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D \xC2\x81")},
        {Page("<meta charset=latin1>", kUtf8Text), "latin1", 4,
         "声明为 latin1，但内容是 UTF-8 编码，网页上会显示成乱码", std::nullopt},
        {Page("<meta charset=us-ascii>", "na\xEFve"), "us-ascii", 4, "",
         Page("<meta charset=us-ascii>", "na\xC3\xAFve")},
        // A charset not read here is neither judged nor converted.
        {Page("<meta charset=big5>", kGbText), "big5", 4, "", std::nullopt},
        // No declaration, or one a browser would not see.
        {Page("", kGbText), "", 0, "", std::nullopt},
        {"<html><body><meta charset=gbk>" + kUtf8Text, "", 0, "", std::nullopt},
        {"<html><!-- a > b <meta charset=gbk> -->" + kUtf8Text, "", 0, "", std::nullopt},
        {"<html>" + std::string(5000, ' ') + "<meta charset=gbk>" + kUtf8Text, "", 0, "",
         std::nullopt},
        {"<p title='<meta charset=gbk>'>" + kUtf8Text, "", 0, "", std::nullopt},
        {"<meta charset=''><meta name=x>" + kUtf8Text, "", 0, "", std::nullopt},
        // The first declaration counts, after comments, end tags and odd markup.
        {"<!--x-->\n<!---->\n<!-->\n<?xml?></x>\n<meta charset=gbk>\n<meta charset=utf-8>" +
             kGbText,
         "gbk", 5, "",
         "<!--x-->\n<!---->\n<!-->\n<?xml?></x>\n<meta charset=gbk>\n<meta charset=utf-8>" +
             kUtf8Text},
        {"<html\n><head><meta\r\n charset = \" GB2312 \"\n/>" + kGbText, "gb2312", 2, "",
         "<html\n><head><meta\r\n charset = \" GB2312 \"\n/>" + kUtf8Text},
        // The http-equiv form, in its spellings.
        {Page(httpEquiv, kGbText), "gb2312", 4, "", Page(httpEquiv, kUtf8Text)},
        {Page(httpEquivUpper, kGbText), "gbk", 4, "", Page(httpEquivUpper, kUtf8Text)},
        {Page("<meta content=\"text/html; charset=utf-8\" http-equiv=\"Content-Type\">", kGbText),
         "utf-8", 4, "声明为 utf-8，但内容不是 UTF-8，看起来是 GB18030（GBK）编码", std::nullopt},
        {Page("<meta http-equiv=refresh content=\"0; charset=gbk\">", kGbText), "", 0, "",
         std::nullopt},
        {Page(charsetTwice, kGbText), "gbk", 4, "", Page(charsetTwice, kUtf8Text)},
        // A byte order mark wins over any <meta>: the meta is what lies then.
        {kBom + Page("", kUtf8Text), "utf-8", 0, "", std::nullopt},
        {kBom + Page(gbMeta, kUtf8Text), "utf-8", 0, "", std::nullopt},
        {kBom + Page("", kGbText), "utf-8", 0,
         "文件开头有 UTF-8 的字节顺序标记（BOM），但内容看起来是 GB18030（GBK）编码", std::nullopt},
        {kBom + Page(gbMeta, kGbText), "utf-8", 0,
         "文件开头有 UTF-8 的字节顺序标记（BOM），浏览器按 UTF-8 读取，不理会 <meta> 声明的 "
         "gb2312，但内容看起来是 GB18030（GBK）编码",
         std::nullopt},
        {kBom + Page("<meta charset=utf-8>", "\xFF"), "utf-8", 0,
         "文件开头有 UTF-8 的字节顺序标记（BOM），但内容不是有效的 UTF-8", std::nullopt},
    };
    for (const auto& c : cases) {
        const PageEncoding encoding = ReadPageEncoding(c.page);
        SCOPED_TRACE(c.page);
        EXPECT_EQ(encoding.strDeclared, c.declared);
        EXPECT_EQ(encoding.nLine, c.line);
        EXPECT_EQ(encoding.strProblem, c.problem);
        EXPECT_FALSE(encoding.bUtf16);
        EXPECT_EQ(encoding.bConverted, c.converted.has_value());
        EXPECT_EQ(encoding.strConverted, c.converted.value_or(""));
    }
}

TEST(PageEncoding, FourByteSequencesAreGb18030WhereTheyMapToACodePoint) {
    // U+0080, U+FFFF, U+10000 and U+10FFFF; then the gaps around them.
    for (const char* sequence :
         {"\x81\x30\x81\x30", "\x84\x31\xA4\x39", "\x90\x30\x81\x30", "\xE3\x32\x9A\x35"})
        EXPECT_EQ(ReadPageEncoding(Page("<meta charset=gb18030>", sequence)).strProblem, "")
            << sequence;
    for (const char* sequence : {"\x84\x31\xA5\x30", "\x8F\x39\xFE\x39", "\xE3\x32\x9A\x36",
                                 "\x81\x30\x81", "\x81\x30\x7F\x30"})
        EXPECT_NE(ReadPageEncoding(Page("<meta charset=gb18030>", sequence)).strProblem, "")
            << sequence;
}

TEST(PageEncoding, ConversionKeepsEveryLineEnd) {
    const std::string page = "<meta charset=gbk>\r\n" + kGbText + "\r" + kGbText + "\n\n<a>";
    const PageEncoding encoding = ReadPageEncoding(page);
    EXPECT_EQ(encoding.strConverted,
              "<meta charset=gbk>\r\n" + kUtf8Text + "\r" + kUtf8Text + "\n\n<a>");
    const std::string latin = "<meta charset=latin1>\r\n\xE9\r\xE9\n";
    EXPECT_EQ(ReadPageEncoding(latin).strConverted,
              "<meta charset=latin1>\r\n\xC3\xA9\r\xC3\xA9\n");
}

TEST(PageEncoding, Utf16ByItsMarkIsNamedAndLeftAlone) {
    for (const auto& [mark, name] : {std::pair{"\xFF\xFE", "utf-16le"}, {"\xFE\xFF", "utf-16be"}}) {
        const PageEncoding encoding =
            ReadPageEncoding(std::string(mark) + "<\0m\0e\0t\0a\0>\0" + kGbText);
        EXPECT_EQ(encoding.strDeclared, name);
        EXPECT_TRUE(encoding.bUtf16);
        EXPECT_EQ(encoding.nLine, 0);
        EXPECT_EQ(encoding.strProblem, "");
        EXPECT_FALSE(encoding.bConverted);
    }
}

} // namespace
