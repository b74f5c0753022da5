// Any style sheet: every reference lies on one of its lines, an address is
// made only of the text's own bytes unless escapes or NULs rewrite them, and
// a sheet scanned after a run of copies of itself gives the same references,
// so nothing it leaves open reaches past the separator and the scan stays
// one pass over long input (the fuzzer's timeout bounds the work).
#include "ops/check/CssScanner.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int LineEnds(const std::string& text) {
    int ends = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\r' || text[i] == '\f' ||
            (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')))
            ++ends;
    return ends;
}

// Ends a comment, a string and a url(), whatever the text left open.
constexpr const char* kSeparator = "\n*/)\n";
constexpr int kCopies = 8;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192)
        return 0;
    const std::string css(reinterpret_cast<const char*>(data), size);
    const std::vector<CssReference> references = ScanCssReferences(css);
    const int lines = LineEnds(css) + 1;
    const bool bRewritten =
        css.find('\\') != std::string::npos || css.find('\0') != std::string::npos;
    for (const CssReference& r : references) {
        if (r.nLine < 1 || r.nLine > lines)
            std::abort();
        // An escape or a NUL gives at most three bytes for each it takes.
        if (r.strUrl.size() > 3 * css.size())
            std::abort();
        if (!bRewritten && css.find(r.strUrl) == std::string::npos)
            std::abort();
    }

    std::string copies;
    for (int i = 0; i < kCopies; ++i)
        copies += css + kSeparator;
    const int shift = LineEnds(copies);
    copies += css;
    const std::vector<CssReference> all = ScanCssReferences(copies);
    if (all.size() != (kCopies + 1) * references.size())
        std::abort();
    const size_t last = kCopies * references.size();
    for (size_t i = 0; i < references.size(); ++i) {
        const CssReference& r = all[last + i];
        if (r.strUrl != references[i].strUrl || r.bImport != references[i].bImport ||
            r.bBad != references[i].bBad || r.nLine != references[i].nLine + shift)
            std::abort();
    }
    return 0;
}
