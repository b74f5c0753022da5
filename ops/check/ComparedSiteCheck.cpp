/*
 * Carries a finished folder comparison over into the page check that follows it, then reads that
 * check's report to tell which links deleting one site file would break.
 */
#include "ops/check/ComparedSiteCheck.h"

#include "platform/TextCodec.h"
#include "platform/Translation.h"

SiteCheckOptions CheckOptionsAfterComparison(const CompareOptions& compared,
                                             const FolderComparison& comparison) {
    SiteCheckOptions options;
    options.strLocalRoot = compared.strLocalRoot;
    // The comparison names its target in the service's code page, the check in UTF-8.
    options.strTarget = ServiceToUtf8(compared.strTarget);
    options.publicSite = compared.publicSite;
    // The listed files are handed over only from a complete comparison, since a partial set would
    // lack files the site may hold.
    options.bSiteListed = comparison.bComplete;
    if (options.bSiteListed)
        options.setSiteFiles = comparison.setListedFiles;
    options.fnReadLocalTree = compared.fnReadLocalTree;
    return options;
}

std::string LinksBrokenByDeleting(const SiteCheckReport& check, const std::string& relative) {
    const auto found = check.mapLinksToSiteFiles.find(relative);
    if (found == check.mapLinksToSiteFiles.end() || found->second.empty())
        return {};
    const std::vector<LinkToSiteFile>& links = found->second;
    const LinkToSiteFile& first = links.front();
    if (links.size() == 1)
        return TranslateWith("%1 第 %2 行的链接 %3 指向它，删除之后这个链接就失效了",
                             {first.strFile, std::to_string(first.nLine), first.strLink});
    // Only the first link is quoted, and the count includes it: with three links the text names
    // the first one's page and line and gives 3.
    return TranslatePlural(
        "%1 第 %2 行的链接 %3 等 %4 个链接指向它，删除之后它们就失效了",
        "%1 第 %2 行的链接 %3 等 %4 个链接指向它，删除之后它们就失效了",
        static_cast<unsigned long>(links.size()),
        {first.strFile, std::to_string(first.nLine), first.strLink, std::to_string(links.size())});
}
