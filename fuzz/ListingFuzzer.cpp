// Any page at all may come back where the site manager page is expected; on
// every one the parser's work stays a small multiple of the page.
#include "site/HtmlTag.h"
#include "site/ListingParser.h"
#include "site/SiteManager.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class CSilentReporter : public ISiteErrorReporter {
public:
    void ReportError(const std::string&) override {}
};

bool IsPartOf(const std::string& piece, const std::string& page) {
    return piece.empty() || page.find(piece) != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CSilentReporter reporter;
    CSiteManager site(reporter);
    const std::string page(reinterpret_cast<const char*>(data), size);
    site.ParseListing(page);
    // A search that runs on past its row makes some shape of page quadratic.
    if (ListingSearchedBytes() > 32 * size + 1024)
        std::abort();
    // The verdict is the parser's own reading of the same page.
    const ListingPage read = ReadListingPage(page);
    if (read.arrEntries.size() != site.m_arrEntries.size() || read.nRows < read.arrEntries.size())
        std::abort();
    if (JudgeListing(read) == ListingVerdict::Incomplete && read.nRows == 0)
        std::abort();
    HoldsLoginForm(page);

    for (const RemoteEntry& entry : site.m_arrEntries) {
        // A nameless entry could not be acted on; a size text is a short formatted number.
        if (entry.strName.empty() || entry.strSize.empty() || entry.strSize.size() > 80)
            std::abort();
        // The page's spelling is a piece of it; the name is that spelling read.
        const std::string& spelled = entry.strSpelled.empty() ? entry.strName : entry.strSpelled;
        if (spelled.find('>') != std::string::npos || !IsPartOf(spelled, page) ||
            ListedNameOf(spelled) != entry.strName)
            std::abort();
    }
    if (!IsPartOf(site.m_strDeletePrefix, page) || !IsPartOf(site.m_strDeleteSuffix, page))
        std::abort();
    if (!site.m_strDeletePrefix.empty() && site.m_strDeletePrefix[0] != '/')
        std::abort();
    if (!site.m_strDeleteSuffix.empty() && site.m_strDeleteSuffix[0] != '&')
        std::abort();
    for (const std::string& folder : site.GetFolders())
        if (folder.empty() || folder.front() == '/' || folder.back() != '/')
            std::abort();
    return 0;
}
