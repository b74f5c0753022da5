// The shell's edit verb as Windows has it: a type's "edit" command gets the
// file, a type with "open" only is opened, a type with nothing is said so.
#include "platform/WideText.h"
#include "platform/desktop/FileEditor.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// A file type of the test's own, whose verb copies the file beside itself:
// the copy tells which verb ran. Classes root: Wine reads its types there.
class CTestFileType {
public:
    CTestFileType(const std::wstring& extension, const std::wstring& verb) : m_ext(extension) {
        m_progId = L"Sitedock.Test" + extension.substr(1);
        SetValue(m_ext, m_progId);
        SetValue(m_progId + L"\\shell\\" + verb + L"\\command",
                 L"cmd.exe /c copy /y \"%1\" \"%1." + verb + L"\"");
    }
    ~CTestFileType() {
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, m_progId.c_str());
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, m_ext.c_str());
    }

private:
    static void SetValue(const std::wstring& key, const std::wstring& value) {
        HKEY hKey = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE,
                                    nullptr, &hKey, nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExW(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         DWORD((value.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(hKey);
    }
    std::wstring m_ext, m_progId;
};

std::wstring TempFolder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    std::wstring path(folder, length);
    path += L"sitedock-edit-" + std::to_wstring(::GetCurrentProcessId()) + L"-网站 文件夹";
    ::CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

std::wstring MakeFile(const std::wstring& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(file, "<p>", 3, &written, nullptr);
    ::CloseHandle(file);
    return path;
}

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The verb's command runs on its own; its copy appears when it has.
bool AppearsWithin(const std::wstring& path, DWORD milliseconds) {
    for (DWORD waited = 0; waited < milliseconds; waited += 50) {
        if (Exists(path))
            return true;
        ::Sleep(50);
    }
    return Exists(path);
}

TEST(FileEditor, TheEditVerbRunsAndATypeWithOpenOnlyIsOpenedWithTheUsersNames) {
    const std::wstring folder = TempFolder();
    const CTestFileType editable(L".sdedit", L"edit");
    const CTestFileType openable(L".sdopen", L"open");

    const std::wstring edited = MakeFile(folder + L"\\首页 一.sdedit");
    bool bNoApplication = true;
    EXPECT_EQ(OpenFileForEditing(WideToUtf8(edited), bNoApplication), "");
    EXPECT_FALSE(bNoApplication);
    EXPECT_TRUE(AppearsWithin(edited + L".edit", 30000)) << "the edit verb did not run";

    const std::wstring opened = MakeFile(folder + L"\\样式 二.sdopen");
    EXPECT_EQ(OpenFileForEditing(WideToUtf8(opened), bNoApplication), "");
    EXPECT_TRUE(AppearsWithin(opened + L".open", 30000)) << "no edit verb: open should run";

    const std::wstring unknown = MakeFile(folder + L"\\没有程序.sdnone");
    const std::string why = OpenFileForEditing(WideToUtf8(unknown), bNoApplication);
    EXPECT_TRUE(bNoApplication) << why;
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(why.find("%1"), std::string::npos) << why;

    for (const std::wstring& file : {edited, edited + L".edit", opened, opened + L".open", unknown})
        ::DeleteFileW(file.c_str());
    ::RemoveDirectoryW(folder.c_str());
}

} // namespace
