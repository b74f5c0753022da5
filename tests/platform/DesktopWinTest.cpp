// The Windows side of the desktop: drives from the system, the shell's
// special folders, and the browser only for a well-formed web address.
#include "platform/desktop/Browser.h"
#include "platform/desktop/MountedFileSystems.h"
#include "platform/desktop/SpecialFolders.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>

namespace {

TEST(WindowsDesktop, DrivesAreLetterColonBackslashInLetterOrder) {
    const std::vector<std::string> drives = ListMountedFileSystems();
    ASSERT_FALSE(drives.empty());
    // The test expects the machine it runs on to have a C: drive.
    EXPECT_NE(std::find(drives.begin(), drives.end(), "C:\\"), drives.end());
    for (const std::string& drive : drives) {
        // The size is asserted first, so the index and the substring below stay within the string.
        // `C:\` is three characters.
        ASSERT_EQ(drive.size(), 3u) << drive;
        EXPECT_TRUE(drive[0] >= 'A' && drive[0] <= 'Z') << drive;
        EXPECT_EQ(drive.substr(1), ":\\");
    }
    EXPECT_TRUE(std::is_sorted(drives.begin(), drives.end()));
}

TEST(WindowsDesktop, SpecialFoldersAreTheShellsOwn) {
    const std::string documents = GetDocumentsFolder();
    ASSERT_FALSE(documents.empty());
    // The string is not empty, so index 1 is at worst its terminator and can be read.
    EXPECT_EQ(documents[1], ':') << documents;
    EXPECT_NE(documents.find('\\'), std::string::npos) << documents;
    // Copying into a u8string marks the bytes as UTF-8. A path made from a plain string would be
    // read in the Windows code page, and a folder name outside ASCII might not be found.
    EXPECT_TRUE(std::filesystem::is_directory(
        std::filesystem::path(std::u8string(documents.begin(), documents.end()))));
    EXPECT_FALSE(GetNetworkFolder().empty());
}

TEST(WindowsDesktop, TheShellIsNeverHandedAnythingButAWebAddress) {
    // No well-formed web address is among the cases, since accepting one would start a browser
    // during the test.
    for (const char* bad : {"file:///C:/Windows/notepad.exe", "C:\\Windows\\notepad.exe",
                            "http://a b", "http://x\"y", "javascript:alert(1)", ""})
        EXPECT_FALSE(OpenInBrowser(bad)) << bad;
}

} // namespace
