// The Shell Tree Bar and its local list on folders the tests make: start
// folder, location box, columns, navigation, queueing, and following changes
// on disk. Keys and clicks go through the X server where it matters.
#include "LocalTestSupport.h"

#include "ui/LocalFileList.h"
#include "ui/LocalFolderChangeHandler.h"
#include "ui/QueueFileSink.h"
#include "ui/ShellTreeBar.h"
#include "ui/UploadFolderDlg.h"
#include "ui/UploadQueueModel.h"
#include "ui/UploadQueueView.h"

#include <wx/app.h>
#include <wx/dataobj.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;

namespace {

class CRecordingSink : public IQueueFileSink {
public:
    void QueueFiles(const std::vector<std::string>& localPaths) override {
        m_arrCalls.push_back(localPaths);
    }
    std::vector<std::vector<std::string>> m_arrCalls;
};

class ShellTreeBarTest : public CLocalTest {
protected:
    void TearDown() override {
        CloseBar();
        CLocalTest::TearDown();
    }
    CLocalFileList& List() { return *m_pBar->m_wndList; }
    void StartIn(const std::string& folder) {
        Config().Write(CLocalFileList::kLastVisitFolderKey, wxString::FromUTF8(folder));
        ASSERT_NE(StartBar(), nullptr);
        ASSERT_EQ(List().GetFolder(), folder);
    }
    // A key typed on the keyboard into the focused window.
    void TypeKey(wxWindow* pTarget, int nKey, int nModifiers = wxMOD_NONE) {
        pTarget->SetFocus();
        PumpUntil(
            [pTarget] {
                return wxWindow::FindFocus() && (wxWindow::FindFocus() == pTarget ||
                                                 pTarget->IsDescendant(wxWindow::FindFocus()));
            },
            1000);
        // The key's release comes after its press has been handled, wherever
        // it went: wait for it, then for what the handlers left to be done later.
        struct CReleaseSeen : wxEventFilter {
            bool bSeen = false;
            int FilterEvent(wxEvent& event) override {
                if (event.GetEventType() == wxEVT_KEY_UP)
                    bSeen = true;
                return Event_Skip;
            }
        } release;
        wxEvtHandler::AddFilter(&release);
        wxUIActionSimulator sim;
        sim.Char(nKey, nModifiers);
        EXPECT_TRUE(PumpUntil([&release] { return release.bSeen; }, 10000))
            << "the key never reached the window";
        wxEvtHandler::RemoveFilter(&release);
        wxTheApp->ProcessPendingEvents();
    }
    // Selects the rows; the focus goes to the last one.
    void Select(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            ASSERT_GE(FindRow(m_pBar, name), 0) << name;
            List().SetFocusedRow(FindRow(m_pBar, name));
        }
        List().UnselectAll();
        for (const std::string& name : names)
            List().SelectRow(FindRow(m_pBar, name));
    }
    std::string Location() { return m_pBar->m_wndLocation->GetValue().utf8_string(); }
    bool WaitForRow(const std::string& name, bool bPresent = true) {
        return PumpUntil([&] { return (FindRow(m_pBar, name) >= 0) == bPresent; });
    }
    // A choice in the location box, as the box reports it.
    void Choose(int nEntry) {
        wxComboBox* pBox = m_pBar->m_wndLocation;
        pBox->SetSelection(nEntry);
        wxCommandEvent event(wxEVT_COMBOBOX, pBox->GetId());
        event.SetEventObject(pBox);
        event.SetInt(nEntry);
        event.SetString(pBox->GetString(nEntry));
        pBox->GetEventHandler()->ProcessEvent(event);
    }
};

TEST_F(ShellTreeBarTest, StartsInTheLastVisitedFolderWithTheMountsAndSpecialFolders) {
    fs::create_directories(m_pathRoot / "sub");
    StartIn(Root() + "/sub");
    EXPECT_EQ(Location(), Root() + "/sub");

    wxComboBox* pBox = m_pBar->m_wndLocation;
    const auto& mounts = m_pBar->GetMountEntries();
    ASSERT_FALSE(mounts.empty());
    ASSERT_EQ(pBox->GetCount(), mounts.size() + 2);
    EXPECT_EQ(pBox->GetString(0), "/");
    EXPECT_EQ(pBox->GetString(mounts.size()).utf8_string(), CShellTreeBar::kDocumentsEntry);
    EXPECT_EQ(pBox->GetString(mounts.size() + 1).utf8_string(), CShellTreeBar::kNetworkEntry);
    EXPECT_EQ(m_pBar->m_wndList->GetId(), CShellTreeBar::kListId);
    EXPECT_EQ(pBox->GetId(), CShellTreeBar::kLocationId);
}

TEST_F(ShellTreeBarTest, WithoutAStoredFolderItStartsInTheCurrentFolder) {
    fs::path previous = fs::current_path();
    fs::current_path(m_pathRoot);
    ASSERT_NE(StartBar(), nullptr);
    fs::current_path(previous);
    EXPECT_EQ(List().GetFolder(), Root());
    EXPECT_EQ(Location(), Root());
}

TEST_F(ShellTreeBarTest, ColumnsAndTheTextsOfEachKindOfRow) {
    fs::create_directories(m_pathRoot / "folder");
    WriteTextFile(m_pathRoot / "notes.xyz", std::string(1234, 'n'));
    WriteTextFile(m_pathRoot / ".hidden");
    StartIn(Root());

    const char* headings[] = {"本地文件名", "大小", "类型", "修改日期"};
    const int widths[] = {120, 60, 120, 120};
    // The four, then the filler that keeps them at their own widths.
    ASSERT_EQ(List().GetColumnCount(), 5u);
    for (unsigned i = 0; i < 4; ++i) {
        wxDataViewColumn* pColumn = List().GetColumn(i);
        EXPECT_EQ(pColumn->GetTitle().utf8_string(), headings[i]);
        EXPECT_EQ(pColumn->GetAlignment(), wxALIGN_LEFT);
        // At least the classic width, and more where the heading needs it.
        EXPECT_GE(pColumn->GetWidth(), widths[i]);
        EXPECT_GT(pColumn->GetWidth(), List().GetTextExtent(pColumn->GetTitle()).x);
    }
    EXPECT_EQ(List().GetColumn(4)->GetTitle(), "");
    EXPECT_TRUE(List().GetModel()->IsVirtualListModel());

    ASSERT_EQ(List().GetItemCount(), 4);
    EXPECT_EQ(RowTexts(m_pBar, 0), (std::vector<std::string>{"..", "", "文件夹", ""}));
    std::vector<std::string> folder = RowTexts(m_pBar, FindRow(m_pBar, "folder"));
    EXPECT_EQ(folder[1], "");
    EXPECT_FALSE(folder[2].empty());
    EXPECT_FALSE(folder[3].empty());
    std::vector<std::string> file = RowTexts(m_pBar, FindRow(m_pBar, "notes.xyz"));
    EXPECT_EQ(file[1], "1,234");
    EXPECT_EQ(file[2], "XYZ File");
    EXPECT_EQ(file[3],
              FormatLocalTime(List().GetEntries()[FindRow(m_pBar, "notes.xyz")].lastWriteTime));
    EXPECT_GE(FindRow(m_pBar, ".hidden"), 0) << "hidden files are listed";
    // A date and time and a size of tens of megabytes are not cut.
    EXPECT_GT(List().GetColumn(3)->GetWidth(), List().GetTextExtent(wxString::FromUTF8(file[3])).x);
    EXPECT_GT(List().GetColumn(1)->GetWidth(), List().GetTextExtent("20,971,520").x);

    // Every folder, ".." too, has the one folder icon; files the icon of their type.
    int nFolderIcon = GetSystemIconIndex("/any", kFileAttributeDirectory);
    auto icon = [&](long nRow) {
        return GetSystemIconIndex(List().GetFullPath(nRow), List().GetEntries()[nRow].attributes);
    };
    EXPECT_EQ(icon(0), nFolderIcon);
    EXPECT_EQ(icon(FindRow(m_pBar, "folder")), nFolderIcon);
    EXPECT_NE(icon(FindRow(m_pBar, "notes.xyz")), nFolderIcon);
}

TEST_F(ShellTreeBarTest, DoubleClickEnterBackspaceAndTab) {
    fs::create_directories(m_pathRoot / "sub" / "inner");
    WriteTextFile(m_pathRoot / "sub" / "file.txt");
    WriteTextFile(m_pathRoot / "sub" / "other.txt");
    StartIn(Root());
    CRecordingSink sink;
    m_pBar->SetQueueFileSink(&sink);

    // Double-click a folder, with the mouse: its path goes into the location
    // box, the list shows it.
    ASSERT_TRUE(PointAtRow(List(), FindRow(m_pBar, "sub")));
    wxUIActionSimulator sim;
    sim.MouseDblClick();
    EXPECT_TRUE(PumpUntil([&] { return List().GetFolder() == Root() + "/sub"; }));
    EXPECT_EQ(Location(), Root() + "/sub");

    // Enter on files queues the selected files at once, and opens nothing;
    // on a folder it opens it, the box left alone.
    Select({"file.txt", "other.txt"});
    TypeKey(&List(), WXK_RETURN);
    EXPECT_EQ(List().GetFolder(), Root() + "/sub");
    EXPECT_EQ(sink.m_arrCalls, (std::vector<std::vector<std::string>>{
                                   {Root() + "/sub/file.txt", Root() + "/sub/other.txt"}}));
    sink.m_arrCalls.clear();
    Select({"inner"});
    TypeKey(&List(), WXK_RETURN);
    EXPECT_EQ(List().GetFolder(), Root() + "/sub/inner");
    EXPECT_EQ(Location(), Root() + "/sub");

    // Backspace goes up.
    TypeKey(&List(), WXK_BACK);
    EXPECT_EQ(List().GetFolder(), Root() + "/sub");
    EXPECT_EQ(Location(), Root() + "/sub");

    // Double-click a file: its path in the box, and it is queued, once.
    List().ActivateItem(FindRow(m_pBar, "file.txt"));
    EXPECT_EQ(Location(), Root() + "/sub/file.txt");
    EXPECT_EQ(sink.m_arrCalls, (std::vector<std::vector<std::string>>{{Root() + "/sub/file.txt"}}));
    EXPECT_EQ(List().GetFolder(), Root() + "/sub");

    // A folder that went since the list was read is queued as a file.
    fs::remove(m_pathRoot / "sub" / "inner");
    List().ActivateItem(FindRow(m_pBar, "inner"));
    ASSERT_EQ(sink.m_arrCalls.size(), 2u);
    EXPECT_EQ(sink.m_arrCalls[1], (std::vector<std::string>{Root() + "/sub/inner"}));

    // Tab, either way, goes to the location box.
    for (int nModifiers : {int(wxMOD_NONE), int(wxMOD_SHIFT)}) {
        TypeKey(&List(), WXK_TAB, nModifiers);
        wxWindow* pFocus = wxWindow::FindFocus();
        EXPECT_TRUE(pFocus == m_pBar->m_wndLocation ||
                    (pFocus && m_pBar->m_wndLocation->IsDescendant(pFocus)))
            << "modifiers " << nModifiers;
    }
}

TEST_F(ShellTreeBarTest, TheRootAndTheTrailingSlashRule) {
    fs::create_directories(m_pathRoot / "sub");
    // Below "/" something is always being written, and a change below the
    // shown folder shows its folder: only "/" itself is watched here.
    FolderChangeWatcher& watcher = GetLocalFolderWatcher();
    size_t nBudget = watcher.GetFolderBudget();
    watcher.SetFolderBudget(1);
    struct Restore {
        FolderChangeWatcher& watcher;
        size_t nBudget;
        ~Restore() { watcher.SetFolderBudget(nBudget); }
    } restore{watcher, nBudget};
    StartIn(Root());

    ASSERT_TRUE(List().OnOpenFolder("/"));
    EXPECT_EQ(List().GetFolder(), "/");
    EXPECT_EQ(List().GetFullPath(FindRow(m_pBar, "..")), "");
    EXPECT_EQ(List().GetFullPath(FindRow(m_pBar, "tmp")), "/tmp");
    // Backspace and ".." lead nowhere from the root; a double-click on ".."
    // empties the box and changes nothing else.
    size_t nCount = List().GetEntries().size();
    TypeKey(&List(), WXK_BACK);
    EXPECT_EQ(List().GetFolder(), "/");
    List().ActivateItem(FindRow(m_pBar, ".."));
    EXPECT_EQ(Location(), "");
    EXPECT_EQ(List().GetFolder(), "/");
    EXPECT_EQ(List().GetEntries().size(), nCount);

    // One trailing "/" goes, only one.
    ASSERT_TRUE(List().OnOpenFolder(Root() + "/sub/"));
    EXPECT_EQ(List().GetFolder(), Root() + "/sub");
    ASSERT_TRUE(List().OnOpenFolder(Root() + "/sub//"));
    EXPECT_EQ(List().GetFolder(), Root() + "/sub/");
    EXPECT_EQ(List().GetFullPath(FindRow(m_pBar, "..")), Root() + "/sub");

    // What cannot be read changes nothing.
    int nReads = List().m_nReadCount;
    for (std::string path : {Root() + "/missing", std::string()})
        EXPECT_FALSE(List().OnOpenFolder(path)) << path;
    EXPECT_EQ(List().GetFolder(), Root() + "/sub/");
    EXPECT_EQ(List().m_nReadCount, nReads);
}

TEST_F(ShellTreeBarTest, LocationBoxEntriesTypedPathsAndBothMessages) {
    fs::create_directories(m_pathRoot / "typed");
    StartIn(Root());
    const size_t nMounts = m_pBar->GetMountEntries().size();

    Choose(0);
    EXPECT_EQ(List().GetFolder(), "/");
    EXPECT_TRUE(m_arrBarMessages.empty());

    // The documents folder is the home folder where the desktop names none.
    Choose(static_cast<int>(nMounts));
    EXPECT_EQ(List().GetFolder(), DropTrailingSlash(wxGetHomeDir().utf8_string()));
    EXPECT_EQ(Location(), CShellTreeBar::kDocumentsEntry);
    EXPECT_TRUE(m_arrBarMessages.empty());

    // No network locations are mounted in a test session, and no file manager
    // browses the network: the bar says that, not that a disk is not ready.
    std::string strBefore = List().GetFolder();
    Choose(static_cast<int>(nMounts + 1));
    EXPECT_EQ(m_arrBarMessages, (std::vector<std::string>{CShellTreeBar::kNoNetworkMessage}));
    EXPECT_EQ(List().GetFolder(), strBefore);
    EXPECT_EQ(Location(), CShellTreeBar::kNetworkEntry);

    // A typed path and Enter, on the keyboard.
    wxComboBox* pBox = m_pBar->m_wndLocation;
    pBox->SetFocus();
    pBox->SetValue(wxString::FromUTF8(Root() + "/typed"));
    TypeKey(pBox, WXK_RETURN);
    EXPECT_EQ(List().GetFolder(), Root() + "/typed");
    ASSERT_EQ(m_arrBarMessages.size(), 1u);

    pBox->SetValue(wxString::FromUTF8(Root() + "/no such folder"));
    TypeKey(pBox, WXK_RETURN);
    ASSERT_EQ(m_arrBarMessages.size(), 2u);
    EXPECT_EQ(m_arrBarMessages[1], CShellTreeBar::kBadPathMessage);
    EXPECT_EQ(List().GetFolder(), Root() + "/typed");
}

TEST_F(ShellTreeBarTest, NetworkNeighbourhoodShowsTheMountedNetworkLocations) {
    const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(pszRuntime, nullptr);
    fs::path mounts = fs::path(pszRuntime) / "gvfs";
    fs::create_directories(mounts / "smb-share:server=nas,share=web");
    StartIn(Root());
    Choose(static_cast<int>(m_pBar->GetMountEntries().size() + 1));
    EXPECT_TRUE(m_arrBarMessages.empty());
    EXPECT_EQ(List().GetFolder(), mounts.string());
    EXPECT_GE(FindRow(m_pBar, "smb-share:server=nas,share=web"), 0);
    EXPECT_EQ(Location(), CShellTreeBar::kNetworkEntry);
    fs::remove_all(mounts);
}

TEST_F(ShellTreeBarTest, ATypedOrPastedFilePathOpensItsFolderWithTheFileSelected) {
    fs::create_directories(m_pathRoot / "site" / "images");
    for (const char* name : {"a.htm", "index.htm", "z.css"})
        WriteTextFile(m_pathRoot / "site" / name);
    StartIn(Root());
    wxComboBox* pBox = m_pBar->m_wndLocation;
    struct Case {
        std::string strTyped;
        std::string strName;
    };
    const Case cases[] = {
        {Root() + "/site/index.htm", "index.htm"},
        {"file://" + Root() + "/site/z.css", "z.css"},
        // A file manager's address is percent-encoded.
        {"file://" + Root() + "/site/%61.htm", "a.htm"},
    };
    for (const Case& c : cases) {
        pBox->SetValue(wxString::FromUTF8(c.strTyped));
        TypeKey(pBox, WXK_RETURN);
        EXPECT_TRUE(m_arrBarMessages.empty()) << c.strTyped;
        EXPECT_EQ(List().GetFolder(), Root() + "/site") << c.strTyped;
        long nRow = FindRow(m_pBar, c.strName);
        ASSERT_GE(nRow, 0) << c.strTyped;
        EXPECT_EQ(List().GetSelectedItemsCount(), 1) << c.strTyped;
        EXPECT_TRUE(List().IsRowSelected(nRow)) << c.strTyped;
    }
    // A file that is not there is still a wrong path.
    pBox->SetValue(wxString::FromUTF8(Root() + "/site/gone.htm"));
    TypeKey(pBox, WXK_RETURN);
    EXPECT_EQ(m_arrBarMessages, (std::vector<std::string>{CShellTreeBar::kBadPathMessage}));
}

TEST_F(ShellTreeBarTest, TheBoxStaysOnTopAndTheListBelowIt) {
    StartIn(Root());
    for (wxSize size : {wxSize(600, 300), wxSize(300, 500), wxSize(800, 120)}) {
        m_pBar->SetSize(size);
        ASSERT_TRUE(PumpUntil([&] { return m_pBar->GetClientSize() == size; }, 1000));
        wxRect box = m_pBar->m_wndLocation->GetRect();
        wxRect list = List().GetRect();
        EXPECT_EQ(box.GetPosition(), wxPoint(0, 0));
        EXPECT_EQ(box.width, size.x);
        EXPECT_EQ(list.GetPosition(), wxPoint(0, box.height + 8));
        EXPECT_EQ(list.width, size.x);
        EXPECT_EQ(list.GetBottom() + 1, size.y);
    }
}

TEST_F(ShellTreeBarTest, FolderAndColumnWidthsSurviveARestart) {
    fs::create_directories(m_pathRoot / "kept");
    StartIn(Root());
    ASSERT_TRUE(List().OnOpenFolder(Root() + "/kept"));
    const int widths[] = {200, 70, 90, 150};
    for (int i = 0; i < 4; ++i)
        List().GetColumn(i)->SetWidth(widths[i]);
    // As after a drag of the header: the toolkit has laid the columns out.
    PumpEvents(100);
    CloseBar();
    ReopenConfig();

    EXPECT_EQ(Config().Read(CLocalFileList::kLastVisitFolderKey).utf8_string(), Root() + "/kept");
    ASSERT_NE(StartBar(), nullptr);
    EXPECT_EQ(List().GetFolder(), Root() + "/kept");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(List().GetColumn(i)->GetWidth(), widths[i]) << "column " << i;
}

TEST_F(ShellTreeBarTest, ChangesOnDiskReachTheList) {
    fs::create_directories(m_pathRoot / "sub" / "deep");
    WriteTextFile(m_pathRoot / "grow.txt", "1");
    StartIn(Root());
    ASSERT_TRUE(PumpUntil([] { return !GetLocalFolderWatcher().GetStatus().bSettingUp; }));

    WriteTextFile(m_pathRoot / "new.txt");
    EXPECT_TRUE(WaitForRow("new.txt"));
    WriteTextFile(m_pathRoot / "grow.txt", std::string(2000, 'g'));
    EXPECT_TRUE(
        PumpUntil([&] { return RowTexts(m_pBar, FindRow(m_pBar, "grow.txt"))[1] == "2,000"; }));
    fs::rename(m_pathRoot / "new.txt", m_pathRoot / "renamed.txt");
    EXPECT_TRUE(WaitForRow("renamed.txt"));
    EXPECT_EQ(FindRow(m_pBar, "new.txt"), -1);
    fs::remove(m_pathRoot / "renamed.txt");
    EXPECT_TRUE(WaitForRow("renamed.txt", false));
    EXPECT_EQ(List().GetFolder(), Root());

    // A file saved below the shown folder reads the shown folder again, keeping
    // the selection; the list never moves to another folder by itself.
    List().SelectRow(FindRow(m_pBar, "grow.txt"));
    const int nReads = List().m_nReadCount;
    WriteTextFile(m_pathRoot / "sub" / "deep" / "saved.txt");
    EXPECT_TRUE(PumpUntil([&] { return List().m_nReadCount > nReads; }));
    PumpEvents(3 * CLocalFolderChangeHandler::kMinReadGap.count());
    EXPECT_EQ(List().GetFolder(), Root());
    EXPECT_EQ(FindRow(m_pBar, "saved.txt"), -1);
    EXPECT_EQ(List().GetSelectedPaths(), (std::vector<std::string>{Root() + "/grow.txt"}));
}

// A folder is a row as a file is: made, renamed and removed while shown, it
// comes and goes with nothing written inside it. It is no file to upload.
TEST_F(ShellTreeBarTest, FoldersMadeOnDiskReachTheListAsFilesDo) {
    fs::create_directory(m_pathRoot / "empty");
    StartIn(Root());
    ASSERT_TRUE(PumpUntil([] { return !GetLocalFolderWatcher().GetStatus().bSettingUp; }));
    fs::remove(m_pathRoot / "empty");
    EXPECT_TRUE(WaitForRow("empty", false));
    std::vector<std::string> arrChanged;
    // Taken off as the test ends: the pumping of its tear-down may still deliver changes.
    struct CHook {
        std::function<void(const std::string&)>& fn;
        std::function<void(const std::string&)> before;
        ~CHook() { fn = std::move(before); }
    } hook{List().GetChangeHandler()->m_fnFileChanged, List().GetChangeHandler()->m_fnFileChanged};
    hook.fn = [&](const std::string& path) { arrChanged.push_back(path); };

    fs::create_directory(m_pathRoot / "新 文件夹");
    EXPECT_TRUE(WaitForRow("新 文件夹"));
    fs::rename(m_pathRoot / "新 文件夹", m_pathRoot / "made");
    EXPECT_TRUE(WaitForRow("made"));
    EXPECT_EQ(FindRow(m_pBar, "新 文件夹"), -1);
    WriteTextFile(m_pathRoot / "made" / "in.txt");
    ASSERT_TRUE(PumpUntil([&] { return !arrChanged.empty(); }));
    // Made, then written: told once or twice, but of the file alone.
    for (const std::string& path : arrChanged)
        EXPECT_EQ(path, Root() + "/made/in.txt");
    EXPECT_EQ(List().GetFolder(), Root());
}

TEST_F(ShellTreeBarTest, ABurstOfChangesGivesABoundedNumberOfReads) {
    StartIn(Root());
    Select({".."});
    const int nFiles = 5000;
    int nReadsBefore = List().m_nReadCount;
    std::atomic<bool> bDone{false};
    std::thread writer([&] {
        for (int i = 0; i < nFiles; ++i)
            WriteTextFile(m_pathRoot / ("f" + std::to_string(i) + ".txt"), "burst");
        bDone = true;
    });
    bool bAll =
        PumpUntil([&] { return bDone && List().GetEntries().size() == size_t(nFiles) + 1; }, 60000);
    writer.join();
    ASSERT_TRUE(bAll) << List().GetEntries().size();
    PumpEvents(3 * CLocalFolderChangeHandler::kMinReadGap.count());
    int nReads = List().m_nReadCount - nReadsBefore;
    // 5,000 creations and 10,000 writes: one read per gap at most, not per change.
    EXPECT_GE(nReads, 1);
    EXPECT_LE(nReads, 50);
    EXPECT_EQ(List().GetEntries().size(), size_t(nFiles) + 1);
    // The selection stayed on the name chosen.
    EXPECT_EQ(List().GetSelectedItemsCount(), 1);
    EXPECT_TRUE(List().IsRowSelected(FindRow(m_pBar, "..")));
    RecordProperty("reads", nReads);
}

TEST_F(ShellTreeBarTest, DragOffersTheSelectedItemsAsFileAddresses) {
    WriteTextFile(m_pathRoot / "a b.txt");
    WriteTextFile(m_pathRoot / "文件.txt");
    StartIn(Root());
    Select({"..", "a b.txt", "文件.txt"});
    std::unique_ptr<wxDataObject> pData(List().MakeDragData());
    ASSERT_NE(pData, nullptr);
    wxDataFormat uriList("text/uri-list");
    ASSERT_TRUE(pData->IsSupported(uriList));
    std::string bytes(pData->GetDataSize(uriList), '\0');
    ASSERT_TRUE(pData->GetDataHere(uriList, bytes.data()));
    EXPECT_EQ(bytes, "file://" + Root() + "/a%20b.txt\r\nfile://" + Root() +
                         "/%E6%96%87%E4%BB%B6.txt\r\n");
    // What a drop target of the toolkit makes of it.
    wxFileDataObject files;
    ASSERT_TRUE(files.SetData(files.GetFormat(), bytes.size(), bytes.data()));
    ASSERT_EQ(files.GetFilenames().size(), 2u);
    EXPECT_EQ(files.GetFilenames()[1].utf8_string(), Root() + "/文件.txt");

    Select({".."});
    EXPECT_EQ(List().MakeDragData(), nullptr);
}

TEST_F(ShellTreeBarTest, ScreenshotOfTheBarShowingAFolder) {
    fs::create_directories(m_pathRoot / "images");
    fs::create_directories(m_pathRoot / "!old");
    WriteTextFile(m_pathRoot / "index.html", std::string(2048, 'h'));
    WriteTextFile(m_pathRoot / "style.css", std::string(512, 'c'));
    WriteTextFile(m_pathRoot / "photo.png", std::string(123456, 'p'));
    WriteTextFile(m_pathRoot / "notes.txt", "n");
    WriteTextFile(m_pathRoot / "data.xyz", "d");
    StartIn(Root());
    PumpEvents(300);
    wxRect rect = m_pBarFrame->GetScreenRect();
    std::string command = "import -window root -crop " + std::to_string(rect.width) + "x" +
                          std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" +
                          std::to_string(rect.y) + " '" SITEDOCK_LOCAL_SCREENSHOT "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    // The picture is of the bar, and it shows the rows: text where a row is,
    // nothing in the empty space below the last one.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    ASSERT_TRUE(image.LoadFile(SITEDOCK_LOCAL_SCREENSHOT, wxBITMAP_TYPE_PNG));
    EXPECT_EQ(image.GetSize(), rect.GetSize());
    auto darkPixels = [&](const wxRect& area) {
        int nDark = 0;
        const wxRect inside = area.Intersect(wxRect(image.GetSize()));
        for (int y = inside.GetTop(); y <= inside.GetBottom(); ++y)
            for (int x = inside.GetLeft(); x <= inside.GetRight(); ++x)
                nDark += image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 300;
        return nDark;
    };
    auto inPicture = [&](long nItem) {
        wxRect row = List().GetRowNameRect(nItem);
        return wxRect(List().GetMainWindow()->ClientToScreen(row.GetTopLeft()) - rect.GetTopLeft(),
                      row.GetSize());
    };
    for (const char* pszName : {"index.html", "!old", "photo.png"})
        EXPECT_GT(darkPixels(inPicture(FindRow(m_pBar, pszName))), 10) << pszName;
    wxRect below = inPicture(List().GetItemCount() - 1);
    below.Offset(0, below.height * 2);
    ASSERT_LT(below.GetBottom(), image.GetHeight()) << "the bar is too short to show space below";
    EXPECT_EQ(darkPixels(below), 0);
}

} // namespace

namespace {

class LocalDragTest : public CLocalTest {};

// A real drag with the mouse, from the local list onto the main window's
// upload queue; the frame then asks once for the remote folder.
TEST_F(LocalDragTest, FilesDraggedOntoTheUploadQueueAreQueued) {
    WriteTextFile(m_pathRoot / "drag1.txt", "1");
    WriteTextFile(m_pathRoot / "drag2.txt", "2");
    Config().Write(CLocalFileList::kLastVisitFolderKey, wxString::FromUTF8(Root()));
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    CLocalFileList& list = *pFrame->m_wndShellTreeBar->m_wndList;
    ASSERT_EQ(list.GetFolder(), Root());
    list.UnselectAll();
    for (const char* pszName : {"drag1.txt", "drag2.txt"})
        list.SelectRow(FindRow(pFrame->m_wndShellTreeBar, pszName));

    bool bDragging = false;
    list.Bind(wxEVT_DATAVIEW_ITEM_BEGIN_DRAG, [&](wxDataViewEvent& event) {
        bDragging = true;
        event.Skip();
    });
    wxWindow* pQueue = pFrame->m_wndView->m_wndQueue->GetMainWindow();
    wxPoint target = pQueue->ClientToScreen(
        wxPoint(pQueue->GetClientSize().x / 2, pQueue->GetClientSize().y / 2));
    // Inside the drag's own loop: over the queue in a few steps, then let go.
    int nStep = 0;
    bool bAnswered = false;
    wxTimer timer;
    // (A simulator is made only inside the drag: two at a time wait on each other.)
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (bDragging && nStep < 6) {
            wxPoint from = wxGetMousePosition();
            wxUIActionSimulator().MouseMove(from + (target - from) / (6 - nStep));
            ++nStep;
        } else if (bDragging && nStep == 6) {
            wxUIActionSimulator().MouseUp();
            ++nStep;
        }
        if (auto* pDialog = FindTopLevel<CUploadFolderDlg>(); pDialog && pDialog->IsModal()) {
            ClickButton(pDialog, wxID_OK);
            bAnswered = true;
        }
    });
    timer.Start(40);

    ASSERT_TRUE(PointAtRow(list, FindRow(pFrame->m_wndShellTreeBar, "drag1.txt")));
    wxUIActionSimulator sim;
    sim.MouseDown();
    for (int i = 1; i <= 4 && !bDragging; ++i) {
        sim.MouseMove(wxGetMousePosition() + wxPoint(0, 3));
        PumpEvents(40);
    }
    const auto& rows = pFrame->m_wndView->GetModel()->Rows();
    EXPECT_TRUE(PumpUntil([&] { return rows.size() == 2; }, 10000)) << "step " << nStep;
    timer.Stop();
    if (!bDragging || nStep < 7)
        sim.MouseUp();
    EXPECT_TRUE(bAnswered) << "one folder choice for the drop";
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].strLocalPath, Root() + "/drag1.txt");
    EXPECT_EQ(rows[1].strLocalPath, Root() + "/drag2.txt");
    CloseFrame(pFrame);
}

} // namespace
