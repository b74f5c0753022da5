#include "platform/desktop/SpecialFolders.h"

#include <wx/stdpaths.h>

#include <cstdlib>

std::string GetDocumentsFolder() {
    return wxStandardPaths::Get().GetDocumentsDir().utf8_string();
}

std::string GetNetworkFolder() {
    const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
    if (!pszRuntime || !*pszRuntime)
        return std::string();
    return std::string(pszRuntime) + "/gvfs";
}
