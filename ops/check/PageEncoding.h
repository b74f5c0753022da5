#pragma once

#include <string>
#include <string_view>

// What a page says its bytes are in, and whether they are.
struct PageEncoding {
    // The charset as the page declares it (a byte order mark, <meta charset>
    // or <meta http-equiv="Content-Type" content="...; charset=...">), lower
    // case; empty when it declares none.
    std::string strDeclared;
    int nLine = 0; // 1-based line of the declaration; 0 for a byte order mark or none
    // UTF-8, in the user's language: how the bytes contradict the declaration
    // ("声明为 utf-8，但内容不是 UTF-8，看起来是 GB18030（GBK）编码"); empty when they agree or
    // nothing is declared.
    std::string strProblem;
    // The page as UTF-8 for the HTML parser, line ends where they were, when
    // its bytes are in another charset the program reads (the GB family,
    // ISO-8859-1, windows-1252) and not all ASCII; else empty and the bytes
    // are used as they are.
    std::string strConverted;
    bool bConverted = false;
    // A UTF-16 byte order mark ("utf-16le", "utf-16be"): the page is not in a
    // byte charset, and nothing here reads it.
    bool bUtf16 = false;
};

// Looks for the declaration in the page's head, as a browser's prescan does,
// and checks the bytes against it.
PageEncoding ReadPageEncoding(std::string_view bytes);

// A style sheet's text as UTF-8 for the scanner, in `converted`; false when
// its bytes are used as they are. Its byte order mark, else its @charset rule
// decide, as in a browser; without either, `pageCharset` (the declared
// charset of a page that uses it) is taken only where the bytes cannot be
// UTF-8, so that no link is judged by a guess that adds problems.
bool StyleSheetAsUtf8(std::string_view bytes, const std::string& pageCharset,
                      std::string& converted);
