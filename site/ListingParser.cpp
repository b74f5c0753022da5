// The service has no listing protocol: a folder's files are read out of the
// site manager page meant for a browser. Any marker may be missing from a page
// (an error page, an expired session, a changed design), so every search is
// checked and the parser never reads outside the page.
#include "site/ListingParser.h"
#include "platform/PercentEncoding.h"
#include "site/ByteSizeFormat.h"
#include "site/HtmlTag.h"
#include "site/SiteManager.h"

#include <string.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::string_view kCheckboxMark = "input type=\"checkbox\"";
constexpr size_t npos = std::string::npos;

thread_local size_t t_nSearchedBytes = 0;

// Every search runs over a range [from, to) of the page, so that none can run
// past the row it is in; each counts the bytes it looked at.
size_t Counted(size_t at, size_t from, size_t to, size_t length) {
    t_nSearchedBytes += (at == npos ? to : std::min(to, at + length)) - from;
    return at;
}

// Inlined, so that each search compares with its literal marker directly.
[[gnu::always_inline]] inline size_t Find(std::string_view page, std::string_view needle,
                                          size_t from, size_t to = npos) {
    to = std::min(to, page.size());
    if (from >= to)
        return npos;
    size_t at = page.substr(0, to).find(needle, from);
    return Counted(at, from, to, needle.size());
}

// The markers searched over the whole page start with bytes ('f', 'h') found
// many times on every row, on which a first-byte scan keeps stopping; memmem
// skips ahead by pairs of bytes.
size_t FindFar(std::string_view page, std::string_view needle, size_t from, size_t to) {
    to = std::min(to, page.size());
    if (from >= to)
        return npos;
#ifdef _WIN32
    // The Windows C library has no memmem.
    size_t at = page.substr(0, to).find(needle, from);
#else
    const void* hit = ::memmem(page.data() + from, to - from, needle.data(), needle.size());
    size_t at =
        hit == nullptr ? npos : static_cast<size_t>(static_cast<const char*>(hit) - page.data());
#endif
    return Counted(at, from, to, needle.size());
}

[[gnu::always_inline]] inline size_t Find(std::string_view page, char c, size_t from,
                                          size_t to = npos) {
    to = std::min(to, page.size());
    if (from >= to)
        return npos;
    return Counted(page.substr(0, to).find(c, from), from, to, 1);
}

// The last `needle` that lies wholly inside [from, to).
[[gnu::always_inline]] inline size_t FindLast(std::string_view page, std::string_view needle,
                                              size_t from, size_t to) {
    to = std::min(to, page.size());
    if (from >= to)
        return npos;
    size_t at = page.substr(from, to - from).rfind(needle);
    t_nSearchedBytes += at == npos ? to - from : to - from - at;
    return at == npos ? npos : from + at;
}

constexpr std::string_view kDeleteFunction = "function delfunc";
// Folder links may be absolute or relative to the page, so the page's own name
// is what is looked for; the tag around it says whether it is a link.
constexpr std::string_view kSiteManagerPage = "siteManager.jsp?";
constexpr std::string_view kMembersFolder = "/MembersA/";

// Where in a link's address the site manager page is named, or npos: the page
// itself, not a page whose name only ends the same.
size_t SiteManagerPageIn(std::string_view address) {
    size_t at = address.find(kSiteManagerPage);
    return at != npos && (at == 0 || address[at - 1] == '/') ? at : npos;
}

// The delete script and the folder links are searched for over the whole page,
// a piece at a time right behind the row scan, so that a page larger than the
// cache is read from memory once, not three times.
class CPageMarks {
public:
    static constexpr size_t kPiece = 256 * 1024;

    // Searches every position before `to` that was not searched yet.
    void SearchThrough(std::string_view page, size_t to) {
        to = std::min(to, page.size());
        if (to <= m_nSearched)
            return;
        if (m_nDeleteFunction == npos)
            m_nDeleteFunction =
                FindFar(page, kDeleteFunction, m_nSearched, Upto(page, to, kDeleteFunction));
        size_t linksEnd = Upto(page, to, kSiteManagerPage);
        for (size_t at = FindFar(page, kSiteManagerPage, m_nNextLink, linksEnd); at != npos;
             at = FindFar(page, kSiteManagerPage, m_nNextLink, linksEnd))
            TakeLink(page, at);
        m_nNextLink = std::max(m_nNextLink, to);
        m_nSearched = to;
    }
    size_t Searched() const { return m_nSearched; }
    size_t DeleteFunction() const { return m_nDeleteFunction; }
    bool SiteManagerLink() const { return m_bSiteManagerLink; }
    // The addresses of the tags' links to site manager pages, as written.
    const std::vector<std::string_view>& Links() const { return m_arrLinks; }

private:
    // Where a marker that starts before `to` ends.
    static size_t Upto(std::string_view page, size_t to, std::string_view marker) {
        return std::min(page.size(), to + marker.size() - 1);
    }

    // The page's name at `at` is a link when it lies in an attribute of the tag
    // around it; that tag is read once, and the search goes on after it.
    void TakeLink(std::string_view page, size_t at) {
        if (at >= kMembersFolder.size() &&
            page.substr(at - kMembersFolder.size(), kMembersFolder.size()) == kMembersFolder)
            m_bSiteManagerLink = true;
        m_nNextLink = at + kSiteManagerPage.size();
        // No '<' lies between the last one before `at` and `at`: whatever was
        // not read as a tag around `at` needs no second look for a later name.
        size_t open = FindLast(page, "<", m_nTagsRead, at);
        m_nTagsRead = at;
        size_t end = open == npos ? npos : ReadHtmlTag(page, open, page.size(), m_tag);
        if (end == npos || end <= at)
            return;
        t_nSearchedBytes += end - open;
        m_nTagsRead = end;
        m_nNextLink = std::max(m_nNextLink, end);
        if (!m_tag.bEnded)
            return;
        for (const HtmlTag::Attribute& attribute : m_tag.attributes)
            if (EqualsIgnoringCase(attribute.name, "href") &&
                SiteManagerPageIn(attribute.value) != npos) {
                m_arrLinks.push_back(attribute.value);
                m_bSiteManagerLink = true;
            }
    }

    size_t m_nSearched = 0;
    size_t m_nDeleteFunction = npos;
    size_t m_nNextLink = 0; // where the next look for the page's name starts
    size_t m_nTagsRead = 0; // no tag before this is read again
    bool m_bSiteManagerLink = false;
    HtmlTag m_tag;
    std::vector<std::string_view> m_arrLinks;
};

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

// The page links to the site manager page of every folder of the site; those
// links name the folders the folder box offers ("images/", "a/b/").
std::vector<std::string> FoldersOf(const std::vector<std::string_view>& links) {
    std::vector<std::string> folders;
    std::unordered_set<std::string> known;
    for (std::string_view written : links) {
        std::string link = DecodeAmpersands(written);
        link.erase(0, SiteManagerPageIn(link));
        if (link.find("action=") != npos)
            continue;
        size_t path = link.find("&path=");
        if (path == npos)
            path = link.find("?path=");
        if (path == npos)
            continue;
        size_t valueEnd = link.find_first_of("&#", path + 6);
        std::string folder = PercentDecode(
            std::string_view(link).substr(path + 6, valueEnd == npos ? npos : valueEnd - path - 6));
        folder.erase(0, folder.find_first_not_of('/'));
        if (folder.empty())
            continue;
        if (folder.back() != '/')
            folder += '/';
        // A site with many folders links to each of them: keep the check linear.
        if (known.insert(folder).second)
            folders.push_back(folder);
    }
    return folders;
}

} // namespace

std::string ListedNameOf(const std::string& spelled) {
    std::string name;
    name.reserve(spelled.size());
    for (size_t i = 0; i < spelled.size();) {
        if (spelled.compare(i, 6, "&quot;") == 0) {
            name += '"';
            i += 6;
        } else if (spelled.compare(i, 4, "&gt;") == 0) {
            name += '>';
            i += 4;
        } else {
            name += spelled[i++];
        }
    }
    return name;
}

size_t ListingSearchedBytes() {
    return t_nSearchedBytes;
}

namespace {

// How the page writes a name in a checkbox value (see RemoteEntry).
std::string CheckboxSpelling(const std::string& name) {
    std::string spelled;
    for (char c : name)
        spelled += c == '"'   ? std::string("&quot;")
                   : c == '>' ? std::string("&gt;")
                              : std::string(1, c);
    return spelled;
}

// A reference of the row's name cell read as a browser reads it, or false.
bool ReadReference(std::string_view text, size_t& i, std::string& out) {
    static const struct {
        std::string_view spelled;
        char c;
    } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    for (const auto& named : kNamed)
        if (text.compare(i, named.spelled.size(), named.spelled) == 0) {
            out += named.c;
            i += named.spelled.size();
            return true;
        }
    return false;
}

// The text of the cell after the checkbox's, its tags left out and its
// references read; false when the row has no such cell before `rowEnd`.
bool NameCellText(std::string_view page, size_t from, size_t rowEnd, std::string& text) {
    size_t cell = Find(page, "<td", from, rowEnd);
    size_t open = cell == npos ? npos : Find(page, '>', cell, rowEnd);
    size_t end = open == npos ? npos : Find(page, "</td>", open, rowEnd);
    if (end == npos)
        return false;
    const std::string_view inner = page.substr(open + 1, end - open - 1);
    text.clear();
    for (size_t i = 0; i < inner.size();) {
        if (inner[i] == '<') {
            const size_t close = inner.find('>', i);
            if (close == npos)
                return false;
            i = close + 1;
        } else if (inner[i] != '&' || !ReadReference(inner, i, text)) {
            text += inner[i++];
        }
    }
    return true;
}

// The name a checkbox value with a reference in it stands for. The value
// alone cannot tell "a&gt;" from "a>", but the name cell writes every '&'
// as "&amp;": its text is taken when the value spells it (a folder's may end
// in '/'), else the value's references are read.
std::string NameOfSpelled(std::string_view page, const std::string& spelled, size_t after,
                          size_t rowEnd) {
    std::string text;
    if (NameCellText(page, after, rowEnd, text)) {
        if (CheckboxSpelling(text) == spelled)
            return text;
        if (!text.empty() && text.back() == '/') {
            text.pop_back();
            if (CheckboxSpelling(text) == spelled)
                return text;
        }
    }
    return ListedNameOf(spelled);
}

} // namespace

ListingPage ReadListingPage(std::string_view page) {
    t_nSearchedBytes = 0;
    ListingPage listing;
    CPageMarks marks;
    size_t mark = Find(page, kCheckboxMark, 0);
    while (mark != npos) {
        ++listing.nRows;
        if (mark >= marks.Searched() + CPageMarks::kPiece)
            marks.SearchThrough(page, mark);
        // A row runs from its checkbox to the next one (the last row to the end
        // of the page); no search of the row looks beyond it.
        size_t nextMark = Find(page, kCheckboxMark, mark + kCheckboxMark.size());
        size_t rowLimit = nextMark == npos ? page.size() : nextMark;
        size_t tagEnd = Find(page, '>', mark, rowLimit);
        if (tagEnd == npos) {
            mark = nextMark; // a tag that never ends names nothing
            continue;
        }
        std::string name;
        size_t value = Find(page, "value =", mark, tagEnd);
        if (value != npos && value + 8 <= tagEnd)
            name = StripQuotes(page.substr(value + 8, tagEnd - value - 8));

        // The size is the row's last cell: the last "<td " before the next row,
        // or before the end of the table for the last row.
        size_t after = tagEnd + 1;
        size_t rowEnd = nextMark != npos ? Find(page, "<tr", after, rowLimit)
                                         : Find(page, "</table>", after, rowLimit);
        if (nextMark == npos)
            listing.bTableEndsAfterRows = rowEnd != npos;
        if (rowEnd == npos)
            rowEnd = rowLimit;
        std::string_view sizeText;
        size_t cell = FindLast(page, "<td ", after, rowEnd);
        if (cell != npos) {
            size_t open = Find(page, '>', cell, rowEnd);
            size_t cellEnd = open == npos ? npos : Find(page, "</td>", open, rowEnd);
            if (cellEnd != npos)
                sizeText = page.substr(open + 1, cellEnd - open - 1);
        }

        // A row without a name could not be acted on, and an empty name sent
        // back to the service would name the folder itself.
        if (!name.empty()) {
            std::string read =
                name.find('&') == npos ? std::string() : NameOfSpelled(page, name, after, rowEnd);
            if (read.empty() || read == name)
                listing.arrEntries.push_back({std::move(name), FormatByteSize(ReadSize(sizeText))});
            else
                listing.arrEntries.push_back(
                    {std::move(read), FormatByteSize(ReadSize(sizeText)), std::move(name)});
        }
        mark = nextMark;
    }

    // The delete link, as the page's own script assembles it:
    // document.location = '<prefix>' + folder + '&filename=' + name + '<tail>';
    marks.SearchThrough(page, page.size());
    size_t function = marks.DeleteFunction();
    size_t location = function == npos ? npos : Find(page, "document.location", function);
    listing.bDeleteScript = location != npos;
    size_t start = location == npos ? npos : Find(page, '/', location);
    size_t quote = start == npos ? npos : Find(page, '\'', start);
    size_t semicolon = start == npos ? npos : Find(page, ';', start);
    if (quote != npos && semicolon != npos) {
        listing.strDeletePrefix = std::string(page.substr(start, quote - start));
        size_t plus = FindLast(page, "+", start, semicolon);
        size_t amp = plus == npos ? npos : Find(page, '&', plus, semicolon);
        size_t last = FindLast(page, "'", start, semicolon);
        if (amp != npos && last != npos && last > amp)
            listing.strDeleteSuffix = std::string(page.substr(amp, last - amp));
    }
    listing.bSiteManagerLink = marks.SiteManagerLink();
    listing.arrFolders = FoldersOf(marks.Links());
    return listing;
}

ListingVerdict JudgeListing(const ListingPage& page) {
    if (page.nRows > 0)
        return page.bTableEndsAfterRows ? ListingVerdict::Listing : ListingVerdict::Incomplete;
    return page.bDeleteScript || page.bSiteManagerLink ? ListingVerdict::Listing
                                                       : ListingVerdict::NotAListing;
}

void CSiteManager::ParseListing(const std::string& html) {
    Adopt(ReadListingPage(html));
}

void CSiteManager::Adopt(ListingPage&& page) {
    m_arrEntries = std::move(page.arrEntries);
    m_strDeletePrefix = std::move(page.strDeletePrefix);
    m_strDeleteSuffix = std::move(page.strDeleteSuffix);
    m_arrFolders = std::move(page.arrFolders);
    m_bFolderMarks = page.bDeleteScript;
}
