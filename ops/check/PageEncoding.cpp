/*
 * Finds out which charset a page declares, tests whether its bytes fit, and converts GB and
 * Windows-1252 text to UTF-8. ReadPageEncoding looks for a byte order mark first, then has
 * FindMetaCharset search the tags, and picks a test by the group CharsetOf puts the label in. A
 * problem is a translated sentence, and an empty one means none was found. StyleSheetAsUtf8 does
 * the same conversion for a style sheet, falling back on the charset of the page.
 */
#include "ops/check/PageEncoding.h"

#include "ops/check/Utf8Text.h"
#include "platform/TextCodec.h"
#include "platform/Translation.h"
#include "site/HtmlTag.h"

#include <algorithm>

namespace {

constexpr size_t npos = std::string_view::npos;

// A browser looks this far for a declaration before it starts parsing.
constexpr size_t kPrescanLength = 4096;

// The groups that are treated alike. Other is a label not in the lists of CharsetOf; such a page
// is neither tested nor converted.
enum class Charset { Utf8, Gb, Latin, Other };

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The labels browsers take for the charsets read here. A <meta> naming
// UTF-16 is read as UTF-8: the bytes that carry it cannot be UTF-16.
Charset CharsetOf(const std::string& label) {
    // The match is exact, so the label must be lower case and without blanks: "GBK" would come out
    // as Other.
    static constexpr std::string_view kUtf8[] = {"utf-8",  "utf8",     "unicode-1-1-utf-8",
                                                 "utf-16", "utf-16le", "utf-16be"};
    static constexpr std::string_view kGb[] = {
        "gb2312",   "gbk",     "x-gbk",      "gb18030",         "chinese",
        "csgb2312", "gb_2312", "gb_2312-80", "csiso58gb231280", "iso-ir-58"};
    static constexpr std::string_view kLatin[] = {
        "iso-8859-1",    "latin1",      "us-ascii",   "ascii",
        "windows-1252",  "cp1252",      "x-cp1252",   "iso8859-1",
        "iso_8859-1",    "iso88591",    "l1",         "cp819",
        "ibm819",        "csisolatin1", "iso-ir-100", "iso_8859-1:1987",
        "ansi_x3.4-1968"};
    auto in = [&](auto& labels) {
        return std::find(std::begin(labels), std::end(labels), label) != std::end(labels);
    };
    if (in(kUtf8))
        return Charset::Utf8;
    if (in(kGb))
        return Charset::Gb;
    if (in(kLatin))
        return Charset::Latin;
    return Charset::Other;
}

// The charset named in a Content-Type value: "text/html; charset=gbk",
// quoted or not.
std::string_view CharsetInContent(std::string_view content) {
    // A "charset" without "=" behind it does not end the search: in "charsetx; charset=gbk" the
    // first hit fails at "x" and the second gives "gbk".
    for (size_t at = 0;;) {
        size_t found = npos;
        for (size_t i = at; i + 7 <= content.size(); ++i)
            if (EqualsIgnoringCase(content.substr(i, 7), "charset")) {
                found = i;
                break;
            }
        if (found == npos)
            return {};
        at = found + 7;
        while (at < content.size() && IsSpace(content[at]))
            ++at;
        if (at >= content.size() || content[at] != '=')
            continue;
        ++at;
        while (at < content.size() && IsSpace(content[at]))
            ++at;
        if (at < content.size() && (content[at] == '"' || content[at] == '\'')) {
            size_t close = content.find(content[at], at + 1);
            if (close == npos)
                return {};
            return content.substr(at + 1, close - at - 1);
        }
        size_t end = at;
        while (end < content.size() && !IsSpace(content[end]) && content[end] != ';')
            ++end;
        return content.substr(at, end - at);
    }
}

struct Declaration {
    std::string strLabel; // lower case, outer spaces cut
    size_t at = npos;     // where its tag starts
};

// The first <meta> that names a charset, before <body> and within the first
// 4096 bytes of the page, tags and comments skipped as a browser's prescan skips
// them.
Declaration FindMetaCharset(std::string_view page, size_t from) {
    const size_t limit = std::min(page.size(), kPrescanLength);
    const std::string_view head = page.substr(0, limit);
    HtmlTag tag;
    // `from` lets the caller step over a byte order mark. Offsets in `head` are offsets in `page`
    // too, so `at` can be returned as it is.
    for (size_t at = head.find('<', from); at != npos; at = head.find('<', at)) {
        if (head.substr(at, 4) == "<!--") {
            // "<!-->" is a whole comment: its dashes may be the opening ones.
            size_t end = head.find("-->", at + 2);
            if (end == npos)
                break;
            at = end + 3;
            continue;
        }
        size_t end = ReadHtmlTag(head, at, limit, tag);
        if (end == npos) {
            // An end tag, "<!", "<?": up to its '>'. Anything else is text.
            const char next = at + 1 < limit ? head[at + 1] : '\0';
            if (next == '/' || next == '!' || next == '?') {
                end = head.find('>', at + 1);
                if (end == npos)
                    break;
                at = end + 1;
            } else {
                // Step past this "<", or the next find would stop at it for ever.
                ++at;
            }
            continue;
        }
        if (!tag.bEnded || EqualsIgnoringCase(tag.name, "body"))
            break;
        if (EqualsIgnoringCase(tag.name, "meta")) {
            std::string_view label;
            // A charset attribute decides alone: if it is blank, the http-equiv form of the same
            // tag is not tried. A blank label does not end the search; the next meta tag gets its
            // turn.
            if (const HtmlTag::Attribute* charset = tag.Find("charset")) {
                label = charset->value;
            } else {
                const HtmlTag::Attribute* equiv = tag.Find("http-equiv");
                const HtmlTag::Attribute* content = tag.Find("content");
                if (equiv != nullptr && content != nullptr &&
                    EqualsIgnoringCase(Trim(equiv->value), "content-type"))
                    label = CharsetInContent(content->value);
            }
            label = Trim(label);
            if (!label.empty())
                return {Lower(label), at};
        }
        at = end;
    }
    return {};
}

int LineAt(std::string_view text, size_t at) {
    int line = 1;
    for (size_t i = 0; i < at && i < text.size(); ++i)
        if (text[i] == '\n' ? i == 0 || text[i - 1] != '\r' : text[i] == '\r')
            ++line;
    return line;
}

bool HoldsNonAscii(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Whether the bytes decode as GB18030 the way a browser decodes them: one
// byte, a pair, or four bytes in the ranges that map to a code point.
bool IsValidGb18030(std::string_view bytes) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (size_t i = 0; i < bytes.size();) {
        const unsigned b1 = byte(i);
        if (b1 <= 0x80) { // 0x80 is the euro sign
            ++i;
            continue;
        }
        if (b1 == 0xFF || i + 1 >= bytes.size())
            return false;
        const unsigned b2 = byte(i + 1);
        // A digit as second byte marks the four-byte form. The second byte of a pair starts at
        // 0x40, so the two forms cannot be confused.
        if (b2 >= 0x30 && b2 <= 0x39) {
            if (i + 3 >= bytes.size())
                return false;
            const unsigned b3 = byte(i + 2), b4 = byte(i + 3);
            if (b3 < 0x81 || b3 > 0xFE || b4 < 0x30 || b4 > 0x39)
                return false;
            // The four bytes as one running number, the last three having 10, 126 and 10 values.
            // 84 31 A4 39 gives 39419, the end of the lower range, so 84 31 A5 30 with 39420 is
            // refused; 90 30 81 30 gives 15 * 10 * 126 * 10 = 189000, where the upper range
            // starts.
            const unsigned long pointer =
                (((b1 - 0x81) * 10ul + (b2 - 0x30)) * 126ul + (b3 - 0x81)) * 10ul + (b4 - 0x30);
            if (pointer > 39419 && (pointer < 189000 || pointer > 1237575))
                return false;
            i += 4;
            continue;
        }
        if (b2 < 0x40 || b2 == 0x7F || b2 == 0xFF)
            return false;
        i += 2;
    }
    return true;
}

// Cannot fail, as each byte stands for one character. 0x80 to 0x9F go through kHigh, so 0x80
// becomes U+20AC, the euro sign; from 0xA0 up the byte is the code point itself, so 0xE9 is
// U+00E9.
std::string Windows1252ToUtf8(std::string_view bytes) {
    // 0x80-0x9F; the five holes keep their C1 code points, as browsers do.
    static constexpr unsigned short kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out += c;
        else
            AppendUtf8(out, b < 0xA0 ? kHigh[b - 0x80] : b);
    }
    return out;
}

// Declared UTF-8 by a <meta> naming `label`.
std::string Utf8MetaProblem(std::string_view bytes, const std::string& label) {
    // UTF-8 is tried before GB18030, since the same bytes can fit both: C3 A9 is one UTF-8
    // character and also passes as a GB pair.
    if (IsValidUtf8(bytes))
        return {};
    return IsValidGb18030(bytes)
               ? TranslateWith("声明为 %1，但内容不是 UTF-8，看起来是 GB18030（GBK）编码", {label})
               : TranslateWith("声明为 %1，但内容不是有效的 UTF-8", {label});
}

// Declared UTF-8 by a byte order mark; `meta` is the other charset a <meta>
// names beside it, if any.
std::string Utf8MarkProblem(std::string_view body, const std::string& meta) {
    if (IsValidUtf8(body))
        return {};
    const bool bGb = IsValidGb18030(body);
    if (!meta.empty())
        return bGb ? TranslateWith("文件开头有 UTF-8 的字节顺序标记（BOM），浏览器按 UTF-8 读取，"
                                   "不理会 <meta> 声明的 %1，但内容看起来是 GB18030（GBK）编码",
                                   {meta})
                   : TranslateWith("文件开头有 UTF-8 的字节顺序标记（BOM），浏览器按 UTF-8 读取，"
                                   "不理会 <meta> 声明的 %1，但内容不是有效的 UTF-8",
                                   {meta});
    return bGb ? Translate(
                     "文件开头有 UTF-8 的字节顺序标记（BOM），但内容看起来是 GB18030（GBK）编码")
               : Translate("文件开头有 UTF-8 的字节顺序标记（BOM），但内容不是有效的 UTF-8");
}

} // namespace

PageEncoding ReadPageEncoding(std::string_view bytes) {
    PageEncoding result;
    auto startsWith = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    // substr clips at the end of the text, so a page shorter than the mark just does not match. A
    // UTF-16 page goes back with only the declared charset and the flag set, neither tested nor
    // converted.
    if (startsWith("\xFF\xFE") || startsWith("\xFE\xFF")) {
        result.strDeclared = bytes[0] == '\xFF' ? "utf-16le" : "utf-16be";
        result.bUtf16 = true;
        return result;
    }
    const bool bMark = startsWith("\xEF\xBB\xBF");
    const size_t bodyStart = bMark ? 3 : 0;
    // Searched even when there is a mark, so that Utf8MarkProblem can name a meta tag that
    // contradicts it.
    const Declaration meta = FindMetaCharset(bytes, bodyStart);
    if (bMark) {
        // The mark wins over any <meta>, in every browser.
        result.strDeclared = "utf-8";
        const std::string other =
            meta.at != npos && CharsetOf(meta.strLabel) != Charset::Utf8 ? meta.strLabel : "";
        result.strProblem = Utf8MarkProblem(bytes.substr(bodyStart), other);
        return result;
    }
    if (meta.at == npos)
        return result;
    result.strDeclared = meta.strLabel;
    result.nLine = LineAt(bytes, meta.at);
    const std::string& label = meta.strLabel;
    switch (CharsetOf(label)) {
    case Charset::Utf8:
        result.strProblem = Utf8MetaProblem(bytes, label);
        break;
    case Charset::Gb:
    case Charset::Latin:
        if (!HoldsNonAscii(bytes))
            break; // the same bytes in every one of these charsets
        // Non-ASCII text that is valid UTF-8 is reported and left unconverted, as the bytes are
        // UTF-8 already.
        if (IsValidUtf8(bytes)) {
            result.strProblem =
                TranslateWith("声明为 %1，但内容是 UTF-8 编码，网页上会显示成乱码", {label});
            break;
        }
        // Invalid GB text is reported and still converted, so bConverted is set either way. Latin
        // text needs no test, because each byte is a character.
        if (CharsetOf(label) == Charset::Gb) {
            if (!IsValidGb18030(bytes))
                result.strProblem =
                    TranslateWith("声明为 %1，但内容不是有效的 GB18030（GBK）编码", {label});
            result.strConverted = ServiceToUtf8(std::string(bytes));
        } else {
            result.strConverted = Windows1252ToUtf8(bytes);
        }
        result.bConverted = true;
        break;
    case Charset::Other:
        break;
    }
    return result;
}

// True when `converted` holds the text to use; on false it is untouched and the caller goes on
// with `bytes`. The charset comes from the mark, then the rule at the top, then the bytes
// themselves if they are valid UTF-8, and last from the page.
bool StyleSheetAsUtf8(std::string_view bytes, const std::string& pageCharset,
                      std::string& converted) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        converted = std::string(bytes.substr(3));
        return true;
    }
    if (!HoldsNonAscii(bytes))
        return false;
    // The rule counts only when spelled exactly so, at the very start.
    std::string label;
    constexpr std::string_view kRule = "@charset \"";
    // In @charset "GBK"; the closing quote is at 13, behind the 10 characters of kRule, which
    // gives "gbk". Without the ";" right after the quote the rule does not count.
    if (bytes.substr(0, kRule.size()) == kRule) {
        const size_t end = bytes.find('"', kRule.size());
        if (end != npos && bytes.substr(end, 2) == "\";")
            label = Lower(bytes.substr(kRule.size(), end - kRule.size()));
    }
    // Valid UTF-8 outranks the charset of the page but not a rule in the sheet itself, which skips
    // this test.
    if (label.empty()) {
        if (IsValidUtf8(bytes))
            return false;
        label = Lower(Trim(pageCharset));
    }
    switch (CharsetOf(label)) {
    case Charset::Gb:
        converted = ServiceToUtf8(std::string(bytes));
        return true;
    case Charset::Latin:
        converted = Windows1252ToUtf8(bytes);
        return true;
    case Charset::Utf8:
    case Charset::Other:
        break;
    }
    return false;
}
