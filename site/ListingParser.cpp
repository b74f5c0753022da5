// The service has no listing protocol: a folder's files are read out of the
// site manager page meant for a browser. Any marker may be missing from a page
// (an error page, an expired session, a changed design), so every search is
// checked and the parser never reads outside the page.
#include "site/ByteSizeFormat.h"
#include "site/SiteManager.h"

#include <cctype>
#include <cstdint>

namespace {

constexpr std::string_view kCheckboxMark = "input type=\"checkbox\"";
constexpr size_t npos = std::string::npos;

std::string StripQuotes(std::string_view text) {
    size_t begin = text.find_first_not_of('"');
    if (begin == npos)
        return std::string();
    size_t end = text.find_last_not_of('"');
    return std::string(text.substr(begin, end - begin + 1));
}

// A decimal number with optional leading blanks and sign; no digits give 0.
// Shown as an unsigned count, as the service's cell would be read.
uint64_t ReadSize(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    uint64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        if (value < (uint64_t{1} << 50))
            value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (negative)
        return static_cast<uint32_t>(-static_cast<int64_t>(value));
    return value;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        int hi, lo;
        if (text[i] == '%' && i + 2 < text.size() && (hi = HexValue(text[i + 1])) >= 0 && (lo = HexValue(text[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

void CSiteManager::ParseListing(const std::string& html) {
    const std::string_view page(html);
    size_t scan = 0;
    for (;;) {
        size_t mark = page.find(kCheckboxMark, scan);
        if (mark == npos)
            break;
        size_t tagEnd = page.find('>', mark);
        if (tagEnd == npos)
            break; // an unfinished tag ends the table
        std::string_view tag = page.substr(mark, tagEnd - mark);

        std::string name;
        size_t value = tag.find("value =");
        if (value != npos && value + 8 <= tag.size())
            name = StripQuotes(tag.substr(value + 8));

        // The size is the row's last cell: the last "<td " before the next row,
        // or before the end of the table for the last row.
        size_t after = tagEnd + 1;
        size_t nextMark = page.find(kCheckboxMark, after);
        size_t rowEnd = nextMark != npos ? page.find("<tr", after) : page.find("</table>", after);
        if (rowEnd == npos)
            rowEnd = nextMark != npos ? nextMark : page.size();
        std::string_view sizeText;
        size_t cellEnd = npos;
        size_t cell = page.rfind("<td ", rowEnd);
        if (cell != npos && cell >= after) {
            size_t open = page.find('>', cell);
            if (open != npos)
                cellEnd = page.find("</td>", open);
            if (cellEnd != npos)
                sizeText = page.substr(open + 1, cellEnd - open - 1);
        }

        // A row without a name could not be acted on, and an empty name sent
        // back to the service would name the folder itself.
        if (!name.empty())
            m_arrEntries.push_back({name, FormatByteSize(ReadSize(sizeText))});
        scan = cellEnd != npos && cellEnd > tagEnd ? cellEnd : after;
    }

    // The delete link, as the page's own script assembles it:
    // document.location = '<prefix>' + folder + '&filename=' + name + '<tail>';
    m_strDeletePrefix.clear();
    m_strDeleteSuffix.clear();
    size_t function = page.find("function delfunc");
    size_t location = function == npos ? npos : page.find("document.location", function);
    size_t start = location == npos ? npos : page.find('/', location);
    size_t quote = start == npos ? npos : page.find('\'', start);
    size_t semicolon = start == npos ? npos : page.find(';', start);
    if (quote != npos && semicolon != npos) {
        m_strDeletePrefix = std::string(page.substr(start, quote - start));
        std::string_view statement = page.substr(start, semicolon - start);
        size_t plus = statement.rfind('+');
        size_t amp = plus == npos ? npos : statement.find('&', plus);
        size_t last = statement.rfind('\'');
        if (amp != npos && last != npos && last > amp)
            m_strDeleteSuffix = std::string(statement.substr(amp, last - amp));
    }
    ParseFolders(html);
}

// The page links to the site manager page of every folder of the site; those
// links name the folders the folder box offers ("images/", "a/b/").
void CSiteManager::ParseFolders(const std::string& html) {
    m_arrFolders.clear();
    const std::string_view page(html);
    constexpr std::string_view kLink = "href=\"/MembersA/siteManager.jsp?";
    for (size_t at = page.find(kLink); at != npos; at = page.find(kLink, at + kLink.size())) {
        size_t begin = at + 6;
        size_t end = page.find('"', begin);
        if (end == npos)
            break;
        std::string link(page.substr(begin, end - begin));
        for (size_t amp; (amp = link.find("&amp;")) != npos;)
            link.replace(amp, 5, "&");
        if (link.find("action=") != npos)
            continue;
        size_t path = link.find("&path=");
        if (path == npos)
            path = link.find("?path=");
        if (path == npos)
            continue;
        size_t valueEnd = link.find('&', path + 6);
        std::string folder = PercentDecode(
            std::string_view(link).substr(path + 6, valueEnd == npos ? npos : valueEnd - path - 6));
        while (!folder.empty() && folder.front() == '/')
            folder.erase(folder.begin());
        if (folder.empty())
            continue;
        if (folder.back() != '/')
            folder += '/';
        bool known = false;
        for (const std::string& f : m_arrFolders)
            known = known || f == folder;
        if (!known)
            m_arrFolders.push_back(folder);
    }
}
