/*
 * Turns a UTF-8 name into a comparison key by decomposing it, removing case differences and
 * decomposing again. The last pass is needed because a case change can leave text that is no
 * longer in decomposed form. Windows maps to lower case and the other systems use full case
 * folding, so compare only keys made by the same build. The key is assigned as the last step,
 * which leaves the caller's string alone on failure.
 */
#include "platform/NameFolding.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/WideText.h"

namespace {

bool Decompose(const std::wstring& text, std::wstring& out) {
    if (text.empty()) {
        out.clear();
        return true;
    }
    // The first call gives only an estimate. If it proves too small, the next call returns the
    // negated new estimate, which is turned positive below for another try.
    int size = ::NormalizeString(NormalizationD, text.c_str(), int(text.size()), nullptr, 0);
    for (int attempt = 0; attempt < 4 && size > 0; ++attempt) {
        out.resize(size_t(size));
        size = ::NormalizeString(NormalizationD, text.c_str(), int(text.size()), out.data(), size);
        if (size > 0) {
            out.resize(size_t(size));
            return true;
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return false;
        size = -size;
    }
    return false;
}

} // namespace

bool FoldName(const std::string& utf8, std::string& key) {
    std::wstring wide, decomposed;
    if (!Utf8ToWide(utf8, wide) || !Decompose(wide, decomposed))
        return false;
    if (!decomposed.empty()) {
        const int size = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, decomposed.c_str(),
                                         int(decomposed.size()), nullptr, 0, nullptr, nullptr, 0);
        std::wstring lower(size_t(size > 0 ? size : 0), L'\0');
        if (size <= 0 ||
            ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, decomposed.c_str(),
                            int(decomposed.size()), lower.data(), size, nullptr, nullptr, 0) <= 0 ||
            !Decompose(lower, decomposed))
            return false;
    }
    key = WideToUtf8(decomposed);
    return true;
}

#else
#include <glib.h>

#include <memory>

namespace {

struct GFreeText {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeText>;

} // namespace

bool FoldName(const std::string& utf8, std::string& key) {
    // Given a length, the validation also refuses a NUL byte, so the calls below that pass -1
    // cannot cut a name short.
    if (!g_utf8_validate(utf8.data(), gssize(utf8.size()), nullptr))
        return false;
    // Caseless matching as Unicode defines it: decompose, fold, decompose again.
    GText first(g_utf8_normalize(utf8.data(), gssize(utf8.size()), G_NORMALIZE_NFD));
    if (!first)
        return false;
    GText folded(g_utf8_casefold(first.get(), -1));
    GText last(folded ? g_utf8_normalize(folded.get(), -1, G_NORMALIZE_NFD) : nullptr);
    if (!last)
        return false;
    key = last.get();
    return true;
}

#endif
