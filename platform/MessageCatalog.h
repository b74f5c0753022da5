#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A compiled message catalog (a .mo file as msgfmt writes it, either byte
// order), for systems without gettext. The program's texts have no contexts.
class CMessageCatalog {
public:
    CMessageCatalog() = default;
    // The lookup points into the catalog's own bytes.
    CMessageCatalog(const CMessageCatalog&) = delete;
    CMessageCatalog& operator=(const CMessageCatalog&) = delete;
    CMessageCatalog(CMessageCatalog&&) = default;
    CMessageCatalog& operator=(CMessageCatalog&&) = default;

    // Takes the catalog from its bytes. A file that is not a whole, well-formed
    // catalog gives false and leaves an empty one: nothing is half read.
    bool Parse(std::vector<char> bytes);
    // Reads the file at the UTF-8 path; false as for Parse, or when it cannot be read.
    bool Load(const std::string& utf8Path);

    // The translation of the text, or null when the catalog has none (an
    // entry with an empty translation counts as none).
    const char* Find(std::string_view text) const;
    // The form of a text with plural forms for the count n, by the rule of
    // the catalogs shipped (one form for 1, another for every other count);
    // null as for Find.
    const char* FindPlural(std::string_view text, unsigned long n) const;
    bool IsEmpty() const { return m_mapTranslations.empty(); }

private:
    std::vector<char> m_bytes;
    std::unordered_map<std::string_view, std::string_view> m_mapTranslations;
};
