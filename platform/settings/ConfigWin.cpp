// The Windows side of the settings: the user's registry branch,
// HKEY_CURRENT_USER\Software\Sitedock, which only that user can read.
#include "platform/settings/Config.h"

std::string SitedockConfigPath() {
    return "HKEY_CURRENT_USER\\Software\\Sitedock";
}

std::unique_ptr<CSitedockConfig> OpenSitedockConfig(std::string* pstrError) {
    if (pstrError)
        pstrError->clear();
    auto config = std::make_unique<wxRegConfig>("Sitedock", wxEmptyString, wxEmptyString,
                                                wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    // Values are data: a '%' in a name or an address must stay as typed.
    config->SetExpandEnvVars(false);
    return config;
}
