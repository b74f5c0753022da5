// A type's description in a language the environment does not give, read
// from the desktop's type files: here a type folder of the test's own.
#include "platform/desktop/DesktopFileTypes.h"
#include "tests/support/TempFolder.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

TEST(DesktopFileTypes, ADescriptionComesInTheLanguageAsked) {
    CTempFolder temp("sitedock-mime");
    // Before anything asks GLib where the user's data is: it keeps the first answer.
    ::setenv("XDG_DATA_HOME", temp.Path().c_str(), 1);
    if (std::string(g_get_user_data_dir()) != temp.Path())
        GTEST_SKIP() << "GLib took its data folder before the test";
    std::filesystem::create_directories(temp.Path() + "/mime/text");
    std::ofstream(temp.Path() + "/mime/text/x-sitedock.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<mime-type xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\" "
           "type=\"text/x-sitedock\">\n"
           "  <comment>Sitedock page</comment>\n"
           "  <comment xml:lang=\"de\">Sitedock-Seite &amp; mehr</comment>\n"
           "  <comment xml:lang=\"zh\">Sitedock 页</comment>\n"
           "  <comment xml:lang=\"zh_CN\">Sitedock 网页</comment>\n"
           "</mime-type>\n";
    const struct {
        const char *pszType, *pszLanguage, *pszDescription;
    } cases[] = {
        {"text/x-sitedock", "zh_CN", "Sitedock 网页"},
        {"text/x-sitedock", "zh_CN.UTF-8", "Sitedock 网页"},
        {"text/x-sitedock", "zh_TW", "Sitedock 页"}, // the language without its country
        {"text/x-sitedock", "en_US", "Sitedock page"},
        {"text/x-sitedock", "de_DE", "Sitedock-Seite & mehr"},
        {"text/x-sitedock", "fr", ""},
        {"text/x-sitedock", "", ""},
        {"text/../mime/text/x-sitedock", "zh_CN", ""}, // a type names no other file
        {"text/x-none", "zh_CN", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContentTypeDescriptionIn(c.pszType, c.pszLanguage), c.pszDescription)
            << c.pszType << " " << c.pszLanguage;
}
