// Text between the program and Windows: what the system hands over in its code
// pages, and its error sentences.
#include "platform/FileAccess.h"
#include "platform/WideText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <string>

namespace {

std::string TempPath(const char* name) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    return WideToUtf8(folder, length) + "sitedock-" + std::to_string(::GetCurrentProcessId()) +
           "-" + name;
}

TEST(SystemText, CodePageTextBecomesUtf8AndUtf8StaysAsItIs) {
    const struct {
        std::string given;
        std::string expected;
    } cases[] = {
        {"\xCD\xF8\xD5\xBE\xC3\xDC\xC2\xEB", "网站密码"}, // code page 936
        {"网站密码", "网站密码"},                         // UTF-8 already
        {"plain-ascii", "plain-ascii"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.given;
        EXPECT_TRUE(SystemTextToUtf8(text, 936)) << c.expected;
        EXPECT_EQ(text, c.expected);
    }
    // A lead byte with nothing after it reads in neither.
    std::string broken = "\xCD";
    EXPECT_FALSE(SystemTextToUtf8(broken, 936));
    EXPECT_EQ(broken, "\xCD");
}

TEST(SystemText, FileErrorsSayWhatWindowsSaid) {
    const std::string locked = TempPath("locked.htm");
    std::wstring wide;
    ASSERT_TRUE(Utf8ToWide(locked, wide));
    // Held open by "another program", sharing nothing.
    HANDLE holder = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_LT(OpenFileForReading(locked), 0);
    const std::string sharing = ErrnoText(errno);
    std::string bytes;
    EXPECT_FALSE(ReadWholeFile(locked, bytes));
    EXPECT_EQ(ErrnoText(errno), sharing);
    ::CloseHandle(holder);
    ::DeleteFileW(wide.c_str());
    EXPECT_EQ(sharing, SystemErrorText(ERROR_SHARING_VIOLATION));
    EXPECT_NE(sharing, SystemErrorText(ERROR_ACCESS_DENIED));

    EXPECT_LT(OpenFileForReading(TempPath("没有.htm")), 0);
    EXPECT_EQ(ErrnoText(errno), SystemErrorText(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ErrnoText(ENOSPC), SystemErrorText(ERROR_DISK_FULL));
}

} // namespace

namespace {

// Whose a private folder is: this process runs, an id no process has does not.
TEST(SystemText, AProcessIsRunningByItsId) {
    EXPECT_TRUE(IsProcessRunning(ThisProcessId()));
    EXPECT_FALSE(IsProcessRunning(2147483646));
    EXPECT_FALSE(IsProcessRunning(0));
}

} // namespace
