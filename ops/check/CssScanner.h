#pragma once

#include <string>
#include <string_view>
#include <vector>

// One address a style sheet refers to: url(...) anywhere, or @import "...".
struct CssReference {
    std::string strUrl; // as a browser reads it: quotes and CSS escapes undone, outer spaces cut
    int nLine = 1;      // 1-based within the text scanned
    bool bImport = false;
    // A url() a browser drops (a space, quote or '(' inside an unquoted one)
    // or a string cut short by a line end; strUrl holds it as written.
    bool bBad = false;
};

// The references of a style sheet, a <style> element's text or a style=""
// value, in the order they appear. Comments and other strings are skipped as
// a browser's tokenizer skips them; unterminated ones end at the end of the
// text. Linear in the text's length.
std::vector<CssReference> ScanCssReferences(std::string_view css);
