#include "ops/check/CssScanner.h"

#include "ops/check/Utf8Text.h"

namespace {

// A forward-only reader of a style sheet. Every loop moves `m_at` on, so the
// whole scan looks at each byte a bounded number of times.
class CCssReader {
public:
    explicit CCssReader(std::string_view css) : m_css(css) {}

    std::vector<CssReference> Scan();

private:
    bool AtEnd() const { return m_at >= m_css.size(); }
    char Peek(size_t ahead = 0) const {
        return m_at + ahead < m_css.size() ? m_css[m_at + ahead] : '\0';
    }
    bool Has(size_t ahead) const { return m_at + ahead < m_css.size(); }

    static bool IsNewline(char c) { return c == '\n' || c == '\r' || c == '\f'; }
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || IsNewline(c); }
    static bool IsNameByte(char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || u >= 0x80 || c == '\0';
    }
    static bool IsNonPrintable(char c) {
        return (c >= '\x01' && c <= '\x08') || c == '\x0B' || (c >= '\x0E' && c <= '\x1F') ||
               c == '\x7F';
    }
    static int HexValue(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
    // A backslash that escapes: one not followed by a line end.
    bool AtValidEscape() const { return Peek() == '\\' && !(Has(1) && IsNewline(Peek(1))); }
    bool AtWord() const {
        return AtValidEscape() || (!AtEnd() && Peek() != '\\' && IsNameByte(Peek()));
    }

    void SkipNewline() {
        if (Peek() == '\r' && Peek(1) == '\n')
            ++m_at;
        ++m_at;
    }
    void SkipSpaces() {
        while (!AtEnd() && IsSpace(Peek()))
            ++m_at;
    }
    // The backslash at m_at has been checked to escape something.
    void ReadEscape(std::string& out);
    // A run of name bytes and escapes, read as its value: "u\72l" is "url".
    std::string ReadWord();
    // The quote is at m_at. False for a string a line end cut short.
    bool ReadString(std::string& out);
    // After "url(": a quoted string or an unquoted address, up to its ')'.
    void ReadUrl(size_t start, bool bImport);
    void SkipBadUrlRest();
    int LineAt(size_t at);
    void Add(std::string url, size_t start, bool bImport, bool bBad);

    std::string_view m_css;
    size_t m_at = 0;
    size_t m_lineCountedTo = 0;
    int m_line = 1;
    std::vector<CssReference> m_references;
};

void CCssReader::ReadEscape(std::string& out) {
    ++m_at; // the backslash
    if (AtEnd()) {
        AppendUtf8(out, 0xFFFD);
        return;
    }
    if (HexValue(Peek()) < 0) {
        if (Peek() == '\0')
            AppendUtf8(out, 0xFFFD);
        else
            out += Peek();
        ++m_at;
        return;
    }
    unsigned long code = 0;
    for (int digits = 0; digits < 6 && !AtEnd() && HexValue(Peek()) >= 0; ++digits, ++m_at)
        code = code * 16 + static_cast<unsigned long>(HexValue(Peek()));
    if (IsNewline(Peek()))
        SkipNewline();
    else if (Peek() == ' ' || Peek() == '\t')
        ++m_at;
    AppendUtf8(out, code);
}

std::string CCssReader::ReadWord() {
    std::string word;
    while (AtWord()) {
        if (Peek() == '\\') {
            ReadEscape(word);
        } else if (Peek() == '\0') {
            AppendUtf8(word, 0xFFFD);
            ++m_at;
        } else {
            word += Peek();
            ++m_at;
        }
    }
    return word;
}

bool CCssReader::ReadString(std::string& out) {
    const char quote = Peek();
    ++m_at;
    while (!AtEnd()) {
        const char c = Peek();
        if (c == quote) {
            ++m_at;
            return true;
        }
        if (IsNewline(c))
            return false; // the line end is left for the next token
        if (c == '\\') {
            if (!Has(1)) {
                ++m_at;
                continue;
            }
            if (IsNewline(Peek(1))) {
                ++m_at;
                SkipNewline(); // a line continued
                continue;
            }
            ReadEscape(out);
            continue;
        }
        if (c == '\0')
            AppendUtf8(out, 0xFFFD);
        else
            out += c;
        ++m_at;
    }
    return true;
}

void CCssReader::SkipBadUrlRest() {
    while (!AtEnd()) {
        if (Peek() == ')') {
            ++m_at;
            return;
        }
        if (AtValidEscape()) {
            std::string ignored;
            ReadEscape(ignored);
        } else {
            ++m_at;
        }
    }
}

void CCssReader::ReadUrl(size_t start, bool bImport) {
    SkipSpaces();
    if (Peek() == '"' || Peek() == '\'') {
        std::string url;
        const bool bGood = ReadString(url);
        Add(std::move(url), start, bImport, !bGood);
        return;
    }
    const size_t bodyStart = m_at;
    std::string url;
    while (!AtEnd()) {
        const char c = Peek();
        if (c == ')') {
            ++m_at;
            break;
        }
        if (IsSpace(c)) {
            SkipSpaces();
            if (AtEnd())
                break;
            if (Peek() == ')') {
                ++m_at;
                break;
            }
        } else if (c == '\\' && AtValidEscape()) {
            ReadEscape(url);
            continue;
        } else if (c == '\0') {
            AppendUtf8(url, 0xFFFD);
            ++m_at;
            continue;
        } else if (c != '"' && c != '\'' && c != '(' && c != '\\' && !IsNonPrintable(c)) {
            url += c;
            ++m_at;
            continue;
        }
        // A space inside, a quote, a '(' or a stray backslash: a browser
        // drops the whole address. It is still given, as written, marked bad.
        SkipBadUrlRest();
        size_t bodyEnd = m_at;
        if (bodyEnd > bodyStart && m_css[bodyEnd - 1] == ')')
            --bodyEnd;
        while (bodyEnd > bodyStart && IsSpace(m_css[bodyEnd - 1]))
            --bodyEnd;
        Add(std::string(m_css.substr(bodyStart, bodyEnd - bodyStart)), start, bImport, true);
        return;
    }
    Add(std::move(url), start, bImport, false);
}

int CCssReader::LineAt(size_t at) {
    for (; m_lineCountedTo < at; ++m_lineCountedTo) {
        const char c = m_css[m_lineCountedTo];
        if (c == '\n' && m_lineCountedTo > 0 && m_css[m_lineCountedTo - 1] == '\r')
            continue;
        if (IsNewline(c))
            ++m_line;
    }
    return m_line;
}

void CCssReader::Add(std::string url, size_t start, bool bImport, bool bBad) {
    CssReference reference;
    reference.strUrl = std::move(url);
    reference.nLine = LineAt(start);
    reference.bImport = bImport;
    reference.bBad = bBad;
    m_references.push_back(std::move(reference));
}

std::vector<CssReference> CCssReader::Scan() {
    // Set by @import, kept over spaces and comments, cleared by anything
    // else: the string or url() that follows it is what it imports.
    bool bImportNext = false;
    while (!AtEnd()) {
        const char c = Peek();
        const size_t start = m_at;
        if (c == '/' && Peek(1) == '*') {
            const size_t end = m_css.find("*/", m_at + 2);
            m_at = end == std::string_view::npos ? m_css.size() : end + 2;
            continue;
        }
        if (IsSpace(c)) {
            ++m_at;
            continue;
        }
        if (c == '"' || c == '\'') {
            std::string text;
            const bool bGood = ReadString(text);
            if (bImportNext)
                Add(std::move(text), start, true, !bGood);
            bImportNext = false;
            continue;
        }
        if (c == '<' && m_css.substr(m_at, 4) == "<!--") {
            m_at += 4;
            bImportNext = false;
            continue;
        }
        if (c == '@' || c == '#') {
            // An at-keyword or a hash takes the name after it: "#url(" and
            // "@url(" are no addresses.
            ++m_at;
            const std::string word = ReadWord();
            bImportNext = c == '@' && word.size() == 6;
            for (size_t i = 0; bImportNext && i < word.size(); ++i)
                bImportNext = (word[i] | 0x20) == "import"[i];
            continue;
        }
        if (AtWord()) {
            // Digits and names run together as one token, so that "myurl("
            // or "2url(" is never taken for "url(".
            const std::string word = ReadWord();
            const bool bUrl = word.size() == 3 && (word[0] | 0x20) == 'u' &&
                              (word[1] | 0x20) == 'r' && (word[2] | 0x20) == 'l' && Peek() == '(';
            if (bUrl) {
                ++m_at;
                ReadUrl(start, bImportNext);
            }
            bImportNext = false;
            continue;
        }
        ++m_at;
        bImportNext = false;
    }
    return std::move(m_references);
}

} // namespace

std::vector<CssReference> ScanCssReferences(std::string_view css) {
    return CCssReader(css).Scan();
}
