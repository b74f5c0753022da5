// The local side on Windows: folders read with the system's own search and
// held with backslashes and drive roots as "C:", the shell's icons, and the
// tree watch, against real folders of Wine's drive C.
#include "ops/KeepUpToDate.h"
#include "platform/desktop/FolderChangeWatcher.h"
#include "ui/LocalFolderListing.h"
#include "ui/SystemImageLists.h"
#include "ui/Translation.h"

#include <gtest/gtest.h>
#include <wx/stockitem.h>
#include <wx/translation.h>

#include <windows.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The detour through `std::u8string` makes the path decode the bytes as UTF-8. Built from the
// plain `std::string`, it would read them in the system's code page on Windows and garble a name
// such as "中文.txt".
fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// The way back from `PathOf`: `u8string()` gives UTF-8 whatever the code page is, so the result
// compares byte for byte with the UTF-8 literals in the tests.
std::string TextOf(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A fresh folder under the temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder() {
        // The process id keeps two test runs apart, the counter two folders within one run.
        m_path = fs::temp_directory_path() /
                 ("sitedock-local-" + std::to_string(::GetCurrentProcessId()) + "-" +
                  std::to_string(s_nCount++));
        // Ids come round again, so a folder left by an earlier process of the same id is cleared
        // first. Otherwise a test that counts entries could see its files.
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~TempFolder() {
        // With an `error_code` the removal reports failure instead of throwing, which a destructor
        // must not do. In the watch tests the watcher is declared after the folder and so is gone
        // before this runs.
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    std::string Path() const { return TextOf(m_path); }
    void Write(const std::string& rel, const std::string& bytes) const {
        // The stream is a temporary, flushed and closed at the end of this statement, so the file
        // is complete when `Write` returns. Binary mode keeps line ends as given, so the size on
        // disk is `bytes.size()`.
        std::ofstream(m_path / PathOf(rel), std::ios::binary) << bytes;
    }

private:
    static inline int s_nCount = 0;
    fs::path m_path;
};

// The toolkit's Chinese catalog ships beside the program (share/locale in the
// build, locale\ once installed) and gives the stock buttons their texts.
TEST(WindowsTranslations, TheToolkitsStockButtonsReadInChinese) {
    LoadTranslations("zh_CN");
    // With the key in the catalog's own form: "确认(&O)".
    EXPECT_EQ(wxGetStockLabel(wxID_OK).utf8_string().rfind("确认", 0), 0u)
        << wxGetStockLabel(wxID_OK);
    EXPECT_EQ(wxGetStockLabel(wxID_CANCEL).utf8_string().rfind("取消", 0), 0u)
        << wxGetStockLabel(wxID_CANCEL);
    // The translations are global to the process. They are taken away again so that the tests
    // after this one don't run with the Chinese catalog.
    wxTranslations::Set(nullptr);
}

TEST(WindowsLocalPaths, BackslashesAndDriveRootsAsThePartsHoldThem) {
    struct Case {
        const char* pszPath;
        const char* pszDropped;
        const char* pszParent;
    } cases[] = {
        {"C:\\", "C:", ""},                         // a drive root loses its backslash
        {"C:", "C:", ""},                           // and leads nowhere
        {"C:\\Work\\\\", "C:\\Work\\", "C:\\Work"}, // only one backslash goes
        {"C:\\Work\\site", "C:\\Work\\site", "C:\\Work"},
        {"D:\\a", "D:\\a", "D:"},
        {"\\\\server\\share\\", "\\\\server\\share", "\\\\server"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DropTrailingSlash(c.pszPath), c.pszDropped) << c.pszPath;
        // The parent is taken of the shortened path, as the callers hold it: "C:\" becomes "C:",
        // whose parent is empty, while "C:\Work\\" keeps one backslash and so leads to "C:\Work",
        // not to "C:".
        EXPECT_EQ(ParentOfFolder(DropTrailingSlash(c.pszPath)), c.pszParent) << c.pszPath;
    }
    // The backslash has to be added after a bare drive too: "C:index.htm" would mean a file in
    // that drive's current folder, not in its root.
    EXPECT_EQ(JoinLocalPath("C:", "index.htm"), "C:\\index.htm");
    EXPECT_EQ(JoinLocalPath("C:\\Work", "index.htm"), "C:\\Work\\index.htm");
    EXPECT_EQ(FolderOfPath("C:\\Work\\index.htm"), "C:\\Work");
    // The type's fallback looks at the name after the last backslash only.
    EXPECT_EQ(FileTypeFallbackText("C:\\site.old\\notes"), "File");
    EXPECT_EQ(FileTypeFallbackText("C:\\site\\data.xyz"), "XYZ File");
    // A name that ends in a dot has an empty extension, so only the space and the word are left of
    // "XYZ File".
    EXPECT_EQ(FileTypeFallbackText("C:\\site\\report."), " File");
}

TEST(WindowsKeepUpToDate, BackslashSubFoldersBecomeTheSitesSlashFolders) {
    CKeepUpToDate keep;
    // The local root "C:\site" stands for "www/" on the site. What follows the root in a changed
    // path is what gets appended, with its backslashes turned: "images\" gives "www/images/".
    keep.TurnOn("C:\\site", CRemoteFolder::FromText("www/"));
    const auto t0 = CKeepUpToDate::Clock::now();
    keep.Changed("C:\\site\\images\\logo.gif", t0);
    keep.Changed("C:\\site\\index.htm", t0);
    // As plain text this path also begins with "C:\site". It is left out only if the match ends at
    // a whole folder name.
    keep.Changed("C:\\site2\\other.htm", t0); // not in the kept folder
    std::vector<std::string> unnamed;
    // Every change came at `t0`, so at `t0 + kQuiet` exactly the quiet time has passed, and the
    // files must already count as quiet at that limit.
    std::vector<CKeepUpToDate::File> files = keep.TakeQuiet(
        t0 + CKeepUpToDate::kQuiet, [](const std::string&) { return false; }, unnamed);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].strLocalPath, "C:\\site\\images\\logo.gif");
    EXPECT_EQ(files[0].folder.FolderPart(), "www/images/");
    EXPECT_EQ(files[1].strLocalPath, "C:\\site\\index.htm");
    EXPECT_EQ(files[1].folder.FolderPart(), "www/");
    EXPECT_TRUE(unnamed.empty());
}

TEST(WindowsLocalFolder, ListsEveryEntryWithItsUtf8NameSizeDateAndAttributes) {
    TempFolder folder;
    folder.Write("中文.txt", std::string(1234, 'x'));
    folder.Write("hidden.htm", "h");
    fs::create_directory(PathOf(folder.Path() + "\\images"));
    ::SetFileAttributesW((PathOf(folder.Path()) / L"hidden.htm").c_str(), FILE_ATTRIBUTE_HIDDEN);

    std::vector<LocalEntry> entries;
    // A minute's slack, so that a file time slightly behind this clock still passes.
    const auto tBefore = std::chrono::system_clock::now() - std::chrono::minutes(1);
    ASSERT_TRUE(ReadLocalFolder(folder.Path(), entries));
    // The three entries made above and "..". The read puts ".." first, before any sorting. After
    // the sort "images" is still at index 1, since both are folders and '.' comes before 'i'.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "..");
    EXPECT_TRUE(entries[0].IsFolder());
    SortLocalEntries(entries);
    ASSERT_EQ(entries[1].name, "images");
    EXPECT_TRUE(entries[1].IsFolder());
    // These point into `entries`, so the vector must not be sorted or resized once they are set.
    const LocalEntry* pText = nullptr;
    const LocalEntry* pHidden = nullptr;
    for (const LocalEntry& entry : entries) {
        if (entry.name == "中文.txt")
            pText = &entry;
        if (entry.name == "hidden.htm")
            pHidden = &entry;
    }
    ASSERT_TRUE(pText);
    ASSERT_TRUE(pHidden) << "a hidden file is listed like any other";
    EXPECT_EQ(pText->size, 1234u);
    EXPECT_FALSE(pText->IsFolder());
    EXPECT_TRUE(pHidden->attributes & FILE_ATTRIBUTE_HIDDEN);
    const int64_t tEarliest =
        std::chrono::duration_cast<std::chrono::seconds>(tBefore.time_since_epoch()).count();
    EXPECT_GE(pText->lastWriteTime, tEarliest);
    // The window runs from 60 seconds before now to 3540 seconds after it. A time left in a zone
    // one hour off, either way, falls outside, so this also checks that the time is UTC seconds
    // since 1970.
    EXPECT_LE(pText->lastWriteTime, tEarliest + 3600);
    EXPECT_FALSE(FormatLocalTime(pText->lastWriteTime).empty());
}

TEST(WindowsLocalFolder, ADriveRootIsReadWithoutItsBackslashAndAMissingFolderChangesNothing) {
    std::vector<LocalEntry> entries;
    // To Windows a bare "C:" means the drive's current folder, so the reader has to turn it into
    // the root itself. ".." is expected even here, where `ParentOfFolder` finds no parent.
    ASSERT_TRUE(ReadLocalFolder("C:", entries));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].name, "..");

    std::vector<LocalEntry> kept = entries;
    // The vector goes in still filled. A reader that cleared it before finding out that the folder
    // can't be read would fail the size check below.
    EXPECT_FALSE(ReadLocalFolder("C:\\no such folder here", entries));
    EXPECT_FALSE(ReadLocalFolder("", entries));
    EXPECT_EQ(entries.size(), kept.size());
}

TEST(WindowsLocalFolder, FoldersComeFirstAndDotDotSortsAsAnyFolder) {
    std::vector<LocalEntry> entries = {
        {kFileAttributeDirectory, 0, 0, ".."},   {kFileAttributeNormal, 0, 0, "a.htm"},
        {kFileAttributeDirectory, 0, 0, "zeta"}, {kFileAttributeNormal, 0, 0, "!first.htm"},
        {kFileAttributeDirectory, 0, 0, "!old"}, {kFileAttributeDirectory, 0, 0, "Beta"},
    };
    SortLocalEntries(entries);
    std::vector<std::string> names;
    for (const LocalEntry& entry : entries)
        names.push_back(entry.name);
    // The folders are sorted among themselves, then the files. ".." gets no place of its own: '!'
    // (0x21) is below '.' (0x2E), so "!old" comes ahead of it, yet "!first.htm" stays behind every
    // folder.
    EXPECT_EQ(names,
              (std::vector<std::string>{"!old", "..", "Beta", "zeta", "!first.htm", "a.htm"}));
}

TEST(WindowsShellIcons, OneIconForEveryFolderAndOnePerExtension) {
    CSystemImageLists lists;
    ASSERT_NE(GetSystemImageList(1), nullptr) << "the shell gave no system image list";
    const int nFolder = GetSystemIconIndex("C:\\windows", kFileAttributeDirectory);
    // This path does not exist, so the same index shows that the attribute passed in decides, not
    // a look at the disk.
    EXPECT_EQ(GetSystemIconIndex("C:\\no\\such\\folder", kFileAttributeDirectory), nFolder);
    // Only the extension counts: the files need not exist.
    EXPECT_EQ(GetSystemIconIndex("C:\\a\\one.TXT", 0), GetSystemIconIndex("D:\\two.txt", 0));
    EXPECT_GE(GetSystemIconIndex("C:\\a\\page.htm", 0), 0);
}

bool RunsUnderWine() {
    // ntdll is loaded in every process, so asking for its handle is enough and nothing needs
    // freeing. Wine's ntdll exports this function, the one of Windows does not.
    HMODULE hNtdll = ::GetModuleHandleW(L"ntdll.dll");
    return hNtdll && ::GetProcAddress(hNtdll, "wine_get_version");
}

// Runs what the watcher posts when the test pumps, as the UI thread would.
class PumpedWatcher : public FolderChangeHandler {
public:
    PumpedWatcher()
        : m_watcher([this](std::function<void()> fn) {
              // The lock lets the watcher post from another thread than the one that pumps.
              // Nothing runs here; the function waits in the queue for `Pump`.
              std::lock_guard<std::mutex> lock(m_mutex);
              m_posted.push_back(std::move(fn));
          }) {}

    void OnAdded(const std::string& path) override { m_arrSeen.push_back("added " + path); }
    void OnRemoved(const std::string& path) override { m_arrSeen.push_back("removed " + path); }
    void OnModified(const std::string& path) override { m_arrSeen.push_back("modified " + path); }
    void OnNameChanged(const std::string& oldPath, const std::string& newPath) override {
        m_arrSeen.push_back("renamed " + oldPath + " -> " + newPath);
    }

    // Pumps until `seen` is among the changes, for at most two seconds.
    bool WaitFor(const std::string& seen) {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < tEnd) {
            Pump();
            if (Saw(seen))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void Pump() {
        std::deque<std::function<void()>> posted;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The queue is taken in one swap and run after the lock is released. A function that
            // posts again would otherwise block on the mutex this thread holds; what it posts
            // waits for the next `Pump`.
            posted.swap(m_posted);
        }
        for (auto& fn : posted)
            fn();
    }
    bool Saw(const std::string& seen) const {
        return std::find(m_arrSeen.begin(), m_arrSeen.end(), seen) != m_arrSeen.end();
    }

    FolderChangeWatcher m_watcher;
    std::vector<std::string> m_arrSeen;

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_posted;
};

TEST(WindowsFolderWatch, ReportsFullBackslashPathsAnywhereInTheTreeAndARenameAsOne) {
    TempFolder folder;
    fs::create_directory(PathOf(folder.Path() + "\\early"));
    PumpedWatcher watch;
    // `StartWatch` returns 0 on success. The last argument asks for the sub-folders too, on which
    // the "sub" checks below rest.
    ASSERT_EQ(watch.m_watcher.StartWatch(
                  folder.Path(), kNotifyChangeFileName | kNotifyChangeLastWrite, &watch, true),
              0);
    // Wine 8 follows only the sub-folders made after the watch began; Windows all.
    if (!RunsUnderWine()) {
        folder.Write("early\\x.htm", "x");
        EXPECT_TRUE(watch.WaitFor("added " + folder.Path() + "\\early\\x.htm"));
    }
    fs::create_directory(PathOf(folder.Path() + "\\sub"));
    // Gives the watch time to take in the new folder before a file appears in it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    folder.Write("sub\\new.htm", "x");
    EXPECT_TRUE(watch.WaitFor("added " + folder.Path() + "\\sub\\new.htm"))
        << ::testing::PrintToString(watch.m_arrSeen);
    // Both names lie in the same folder, and the change must arrive as one "renamed" entry with
    // both full paths; a removal and an addition would not satisfy the wait.
    fs::rename(PathOf(folder.Path() + "\\sub\\new.htm"), PathOf(folder.Path() + "\\sub\\old.htm"));
    EXPECT_TRUE(watch.WaitFor("renamed " + folder.Path() + "\\sub\\new.htm -> " + folder.Path() +
                              "\\sub\\old.htm"))
        << ::testing::PrintToString(watch.m_arrSeen);
    folder.Write("文件.txt", "y");
    EXPECT_TRUE(watch.WaitFor("added " + folder.Path() + "\\文件.txt"))
        << ::testing::PrintToString(watch.m_arrSeen);
}

TEST(WindowsFolderWatch, NothingArrivesAfterAStopAndAStopAndStartInOneTurnLosesNothing) {
    TempFolder folder;
    PumpedWatcher watch;
    const uint32_t filter = kNotifyChangeFileName | kNotifyChangeLastWrite;
    ASSERT_EQ(watch.m_watcher.StartWatch(folder.Path(), filter, &watch, true), 0);

    // Stopped and started again before the event loop turns: a change in
    // between still arrives.
    watch.m_watcher.StopAllWatches();
    folder.Write("between.htm", "x");
    // Time for the change to be noticed while stopped. `Pump` is not called here, so whatever was
    // posted is still queued when the watch starts again.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(watch.m_watcher.StartWatch(folder.Path(), filter, &watch, true), 0);
    EXPECT_TRUE(watch.WaitFor("added " + folder.Path() + "\\between.htm"))
        << ::testing::PrintToString(watch.m_arrSeen);

    watch.m_watcher.StopAllWatches();
    folder.Write("after.htm", "x");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The first call runs what is queued, the second what those functions posted in turn. Only
    // then does the absence of "after.htm" show that the stop held.
    watch.Pump();
    watch.Pump();
    EXPECT_FALSE(watch.Saw("added " + folder.Path() + "\\after.htm"));
    EXPECT_FALSE(watch.m_watcher.GetStatus().bWatching);

    // A folder that isn't there is refused at once with a nonzero result, not with a watch that
    // stays silent.
    EXPECT_NE(watch.m_watcher.StartWatch(folder.Path() + "\\missing", filter, &watch, true), 0);
}

} // namespace
