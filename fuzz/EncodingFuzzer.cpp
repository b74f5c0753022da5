// Any page: a declaration is one the page holds, a converted page is UTF-8
// with its line ends where they were, and a problem is only ever found
// against a declaration. A style sheet converted is UTF-8 with its lines kept.
#include "ops/check/PageEncoding.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

std::string LineEnds(const std::string& text) {
    std::string ends;
    for (char c : text)
        if (c == '\r' || c == '\n')
            ends += c;
    return ends;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384)
        return 0;
    const std::string page(reinterpret_cast<const char*>(data), size);
    const PageEncoding encoding = ReadPageEncoding(page);
    const bool bUtf16Mark = page.rfind("\xFF\xFE", 0) == 0 || page.rfind("\xFE\xFF", 0) == 0;
    const bool bUtf8Mark = page.rfind("\xEF\xBB\xBF", 0) == 0;
    if (encoding.bUtf16 != bUtf16Mark)
        std::abort();
    if (!encoding.strProblem.empty() && encoding.strDeclared.empty())
        std::abort();
    if (encoding.strDeclared != Lower(encoding.strDeclared))
        std::abort();
    if (bUtf16Mark || bUtf8Mark) {
        if (encoding.nLine != 0 || encoding.bConverted)
            std::abort();
    } else if (!encoding.strDeclared.empty()) {
        // A <meta> in the first 4096 bytes names it.
        const std::string head = Lower(page.substr(0, 4096));
        if (encoding.nLine < 1 || head.find(encoding.strDeclared) == std::string::npos)
            std::abort();
    } else if (encoding.nLine != 0) {
        std::abort();
    }
    if (encoding.bConverted == encoding.strConverted.empty())
        std::abort();
    if (encoding.bConverted &&
        (!IsUtf8(encoding.strConverted) || LineEnds(encoding.strConverted) != LineEnds(page)))
        std::abort();

    // The same bytes as a style sheet, in each charset a page could lend it;
    // behind a byte order mark they are the sheet's own, whatever they hold.
    for (const char* pageCharset : {"", "gbk", "windows-1252", "utf-8"}) {
        std::string sheet;
        if (StyleSheetAsUtf8(page, pageCharset, sheet) &&
            ((!bUtf8Mark && !IsUtf8(sheet)) || LineEnds(sheet) != LineEnds(page)))
            std::abort();
    }
    return 0;
}
