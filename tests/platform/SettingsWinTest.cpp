// The Windows settings: the registry under HKEY_CURRENT_USER\Software\Sitedock,
// and the two passwords protected for the user, never in clear.
#include "platform/settings/Config.h"
#include "platform/settings/PasswordStore.h"
#include "platform/settings/StoredSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <wx/init.h>
#include <wx/msw/registry.h>

namespace {

// Works on the real key of the current user and empties it around each test. Running it under an
// account that uses Sitedock removes that user's settings.
class WindowsSettings : public ::testing::Test {
protected:
    void SetUp() override {
        // Needed although TearDown() deletes too: a run that kept the registry, or was cut short,
        // leaves values behind.
        wxRegKey(wxRegKey::HKCU, "Software\\Sitedock").DeleteSelf();
    }
    void TearDown() override {
        // The Wine wrapper looks into the registry files afterwards.
        if (std::getenv("SITEDOCK_KEEP_REGISTRY") == nullptr)
            wxRegKey(wxRegKey::HKCU, "Software\\Sitedock").DeleteSelf();
    }

    // Reads past the config and the password store, so the tests see the stored form. A missing
    // value gives an empty string.
    static wxString Raw(const char* key) {
        wxRegKey setup(wxRegKey::HKCU, "Software\\Sitedock\\Setup");
        wxString value;
        setup.QueryValue(key, value);
        return value;
    }

    // A member, so wxWidgets is ready before SetUp() and still there in TearDown().
    wxInitializer m_wx;
};

TEST_F(WindowsSettings, LandInTheUsersRegistryWithThePasswordsProtected) {
    StoredSettings settings;
    settings.strLoginName = "ann";
    settings.strLoginPassword = "s3cret-登录";
    settings.nProxyType = 3;
    settings.strProxyAddress = "127.0.0.1";
    settings.nProxyPort = 1080;
    settings.strProxyUser = "pu";
    settings.strProxyPassword = "proxy-pw";
    {
        // The block closes the config before the registry is read directly.
        auto config = OpenSitedockConfig();
        SaveStoredSettings(*config, settings);
    }
    EXPECT_EQ(Raw(kKeyLogUser), "ann");
    for (const char* key : {kKeyLogPass, kKeyProxyPassword}) {
        const std::string stored = Raw(key).utf8_string();
        EXPECT_TRUE(CPasswordStore::IsMarker(stored)) << key << ": " << stored;
        // A session marker would mean the password is lost when the program ends; here it has to
        // last.
        EXPECT_FALSE(CPasswordStore::IsSessionMarker(stored)) << key;
        EXPECT_EQ(stored.find("s3cret"), std::string::npos);
        EXPECT_EQ(stored.find("proxy-pw"), std::string::npos);
    }
    auto config = OpenSitedockConfig();
    StoredSettings read = LoadStoredSettings(*config);
    EXPECT_EQ(read.strLoginPassword, "s3cret-登录");
    EXPECT_EQ(read.strProxyPassword, "proxy-pw");
    EXPECT_EQ(read.nProxyType, 3);
    EXPECT_EQ(read.nProxyPort, 1080u);
}

TEST_F(WindowsSettings, ProtectedValuesOpenOnlyUnderTheirOwnKey) {
    CPasswordStore store(SitedockConfigPath());
    // Starts as true, so the check below sees that Protect() cleared it.
    bool bSessionOnly = true;
    const std::string sealed = store.Protect(kKeyLogPass, "pw", bSessionOnly);
    EXPECT_FALSE(bSessionOnly);
    RevealedPassword read = store.Reveal(kKeyLogPass, sealed);
    EXPECT_EQ(read.state, PasswordState::Read);
    EXPECT_EQ(read.strPassword, "pw");
    // Copied to the other key, or damaged, it opens to nothing, and says so.
    for (const std::string& bad : {sealed, sealed.substr(0, sealed.size() - 2), sealed + "zz"}) {
        // The undamaged value is tried under the wrong key; the shortened and the lengthened one
        // under the right key, so that only the damage can make them fail.
        read = store.Reveal(bad == sealed ? kKeyProxyPassword : kKeyLogPass, bad);
        EXPECT_EQ(read.state, PasswordState::Unreadable);
        EXPECT_EQ(read.strPassword, "");
        EXPECT_FALSE(read.strWhy.empty());
    }
    // A value written in clear by an older version is read as the password.
    read = store.Reveal(kKeyLogPass, "plain");
    EXPECT_EQ(read.state, PasswordState::Read);
    EXPECT_EQ(read.strPassword, "plain");
    // An empty password is stored as empty text, without a marker.
    EXPECT_EQ(store.Protect(kKeyLogPass, "", bSessionOnly), "");
}

} // namespace
