#include "ops/check/ComparedSiteCheck.h"

#include "platform/TextCodec.h"

SiteCheckOptions CheckOptionsAfterComparison(const CompareOptions& compared,
                                             const FolderComparison& comparison) {
    SiteCheckOptions options;
    options.strLocalRoot = compared.strLocalRoot;
    // The comparison names its target in the service's code page, the check in UTF-8.
    options.strTarget = ServiceToUtf8(compared.strTarget);
    options.publicSite = compared.publicSite;
    options.bSiteListed = comparison.bComplete;
    if (options.bSiteListed)
        options.setSiteFiles = SiteFilesOf(comparison);
    options.fnReadLocalTree = compared.fnReadLocalTree;
    return options;
}
