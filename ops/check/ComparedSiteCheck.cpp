#include "ops/check/ComparedSiteCheck.h"

#include "platform/TextCodec.h"

SiteCheckOptions CheckOptionsAfterComparison(const CompareOptions& compared,
                                             const FolderComparison& comparison,
                                             const SyncPlan* pPlan) {
    SiteCheckOptions options;
    options.strLocalRoot = compared.strLocalRoot;
    // The comparison names its target in the service's code page, the check in UTF-8.
    options.strTarget = ServiceToUtf8(compared.strTarget);
    options.publicSite = compared.publicSite;
    options.bSiteListed = comparison.bComplete;
    if (options.bSiteListed)
        options.setSiteFiles = SiteFilesOf(comparison);
    // A link to a file the run deletes is broken once the run is done.
    if (pPlan)
        for (const SyncAction& action : pPlan->arrActions)
            if (action.kind == SyncActionKind::Delete && action.bSelected)
                options.setSiteFiles.erase(action.item.strRelative);
    options.fnReadLocalTree = compared.fnReadLocalTree;
    return options;
}
