// The context menu of local items, against the desktop's real data: two
// applications registered in the session's own data folder, the trash there,
// the clipboard of the test's X server, and a file manager on its D-Bus.
#include "LocalTestSupport.h"

#include "ui/LocalFileList.h"
#include "ui/QueueFileSink.h"
#include "ui/ShellItemMenu.h"
#include "ui/ShellTreeBar.h"

#include <gio/gio.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// These ids name the .desktop files, the start scripts and the launch records, and are what
// OpenWithId compares with, so one spelling has to serve for all.
const char* const kViewer = "sitedock-test-viewer.desktop";
const char* const kEditor = "sitedock-test-editor.desktop";

fs::path DataHome() {
    return fs::path(g_get_user_data_dir());
}
// For the viewer this gives "launched-sitedock-test-viewer.desktop.txt".
fs::path LaunchRecord(const std::string& app) {
    return DataHome() / ("launched-" + app + ".txt");
}

// A file that is not there gives an empty string, which Launched relies on while an application
// has not written its record yet.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Two applications of the session's own: a viewer, the default for plain
// text, and an editor for plain text and PNG. Each writes down the files it
// was started with. Made before the desktop's application list is first read.
class CDesktopAppsEnvironment : public testing::Environment {
public:
    void SetUp() override {
        fs::path apps = DataHome() / "applications";
        fs::create_directories(apps);
        for (auto [pszId, pszTypes] :
             {std::pair{kViewer, "text/plain;"}, std::pair{kEditor, "text/plain;image/png;"}}) {
            fs::path script = DataHome() / (std::string(pszId) + ".sh");
            // The script appends a "--" line and then one line per argument, so a start with three
            // files adds four lines, and two starts can be told apart in one record.
            WriteTextFile(script,
                          "#!/bin/sh\n{ echo --; for f in \"$@\"; do echo \"$f\"; done; } >> '" +
                              LaunchRecord(pszId).string() + "'\n");
            // A desktop entry's Exec has to name something that can be executed, and a newly
            // written file is not.
            fs::permissions(script, fs::perms::owner_all);
            // %F stands for the whole list of files, so several files arrive in a single start;
            // with %f there would be one start for each file.
            WriteTextFile(apps / pszId, std::string("[Desktop Entry]\nType=Application\nName=") +
                                            pszId + "\nExec=" + script.string() +
                                            " %F\nIcon=text-x-generic\nMimeType=" + pszTypes +
                                            "\n");
        }
        // What the desktop's update-desktop-database would have made of them.
        WriteTextFile(apps / "mimeinfo.cache", std::string("[MIME Cache]\ntext/plain=") + kViewer +
                                                   ";" + kEditor + ";\nimage/png=" + kEditor +
                                                   ";\n");
        // Only plain text gets an explicit default. PNG has none, and the editor is the only
        // application registered here for it, so Open is expected to fall back on the editor.
        WriteTextFile(fs::path(g_get_user_config_dir()) / "mimeapps.list",
                      std::string("[Default Applications]\ntext/plain=") + kViewer + "\n");
    }
};
// Runs during static initialization, so the environment is known before the first test starts.
// GoogleTest takes ownership of the object, so nothing here deletes it.
testing::Environment* const g_pDesktopApps =
    testing::AddGlobalTestEnvironment(new CDesktopAppsEnvironment);

// org.freedesktop.FileManager1 on the session bus, writing down each call.
class CFakeFileManager {
public:
    CFakeFileManager() {
        static const char* const kXml =
            "<node><interface name='org.freedesktop.FileManager1'>"
            "<method name='ShowFolders'><arg type='as'/><arg type='s'/></method>"
            "<method name='ShowItems'><arg type='as'/><arg type='s'/></method>"
            "<method name='ShowItemProperties'><arg type='as'/><arg type='s'/></method>"
            "</interface></node>";
        static const GDBusInterfaceVTable kVTable = {
            &CFakeFileManager::OnCall, nullptr, nullptr, {}};
        m_pInfo = g_dbus_node_info_new_for_xml(kXml, nullptr);
        m_pBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // Without a session bus both ids stay 0 and m_bOwned stays false. The tests assert
        // m_bOwned, and the destructor skips what was never set up.
        if (!m_pBus)
            return;
        // The object is registered before the name is asked for, so a caller that sees the name on
        // the bus also finds something to answer it.
        m_nObject = g_dbus_connection_register_object(m_pBus, "/org/freedesktop/FileManager1",
                                                      m_pInfo->interfaces[0], &kVTable, this,
                                                      nullptr, nullptr);
        m_nName = g_bus_own_name_on_connection(
            m_pBus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer p) {
                static_cast<CFakeFileManager*>(p)->m_bOwned = true;
            },
            nullptr, this, nullptr);
        // The name is granted by a callback from the main loop, so events must run here before the
        // constructor can return with m_bOwned set.
        PumpUntil([this] { return m_bOwned; });
    }
    ~CFakeFileManager() {
        // Gives the name up first, then the object behind it, and pumps events while this
        // reference to the connection is still held. The name must not linger: the first test
        // expects the file manager items to be disabled when nobody owns it.
        if (m_nName)
            g_bus_unown_name(m_nName);
        if (m_nObject)
            g_dbus_connection_unregister_object(m_pBus, m_nObject);
        PumpEvents(20);
        if (m_pBus)
            g_object_unref(m_pBus);
        g_dbus_node_info_unref(m_pInfo);
    }

    bool m_bOwned = false;
    std::vector<std::string> m_arrCalls; // "Method uri uri..."

private:
    static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* pszMethod, GVariant* pArgs, GDBusMethodInvocation* pCall,
                       gpointer pSelf) {
        std::string call = pszMethod;
        GVariantIter* pUris = nullptr;
        const gchar* pszStartup = nullptr;
        // "as" creates an iterator that has to be freed below, while "&s" only borrows a pointer
        // into pArgs, so pszStartup is not freed.
        g_variant_get(pArgs, "(as&s)", &pUris, &pszStartup);
        const gchar* pszUri = nullptr;
        while (g_variant_iter_loop(pUris, "&s", &pszUri))
            call += std::string(" ") + pszUri;
        g_variant_iter_free(pUris);
        static_cast<CFakeFileManager*>(pSelf)->m_arrCalls.push_back(call);
        // An empty reply completes the call; a caller that waits for an answer would otherwise sit
        // there until its timeout.
        g_dbus_method_invocation_return_value(pCall, nullptr);
    }

    GDBusNodeInfo* m_pInfo = nullptr;
    GDBusConnection* m_pBus = nullptr;
    guint m_nObject = 0;
    guint m_nName = 0;
};

// One menu entry as plain data, so that a whole stretch of a menu can be compared with == in a
// single check.
struct MenuLine {
    int nId;
    std::string strLabel;
    bool bEnabled;
    bool operator==(const MenuLine&) const = default;
};

// Flattens the top level of a menu in order. A separator becomes {0, "-", true}, whatever id the
// toolkit gave it; a submenu appears only as the item that opens it.
std::vector<MenuLine> Lines(wxMenu& menu) {
    std::vector<MenuLine> lines;
    for (wxMenuItem* pItem : menu.GetMenuItems()) {
        if (pItem->IsSeparator())
            lines.push_back({0, "-", true});
        else
            lines.push_back(
                {pItem->GetId(), pItem->GetItemLabel().utf8_string(), pItem->IsEnabled()});
    }
    return lines;
}

class ShellItemMenuTest : public CLocalTest {
protected:
    void SetUp() override {
        CLocalTest::SetUp();
        // The scripts append and the data folder is shared by the tests, so a record left from an
        // earlier test would spoil the line counts in Launched.
        for (const char* pszApp : {kViewer, kEditor})
            fs::remove(LaunchRecord(pszApp));
        WriteTextFile(m_pathRoot / "one.txt", "1");
        WriteTextFile(m_pathRoot / "two words.txt", "2");
        WriteTextFile(m_pathRoot / "three.png", "3");
        // Tests refer to these by index: 0 and 1 are plain text, 2 is a PNG by its name. This is
        // not the order in which the list shows them.
        m_arrThree = {Root() + "/one.txt", Root() + "/two words.txt", Root() + "/three.png"};
        m_menu.m_fnShowMessage = [this](const wxString& text) {
            m_arrMessages.push_back(text.utf8_string());
        };
    }
    void TearDown() override {
        // The bar goes before the base class takes down its own state. Tests that never opened one
        // are fine, as CloseBar returns at once without a frame.
        CloseBar();
        CLocalTest::TearDown();
    }
    // Turns an application id into the menu id of its "open with" entry: the second application
    // has ID_OPEN_WITH_FIRST + 1. Gives -1 if it is not offered. The position depends on the
    // current items, so ask again after each BuildMenu.
    int OpenWithId(const char* pszApp) {
        const auto& apps = m_menu.GetOpenWithApps();
        for (size_t i = 0; i < apps.size(); ++i) {
            if (apps[i].strId == pszApp)
                return CShellItemMenu::ID_OPEN_WITH_FIRST + static_cast<int>(i);
        }
        return -1;
    }
    // Applications start in processes of their own, so this waits until the record holds nExpected
    // lines. The count covers everything since SetUp, not just the latest start. If the time runs
    // out it still returns what is there, and the caller's comparison then shows the difference.
    std::vector<std::string> Launched(const char* pszApp, size_t nExpected) {
        PumpUntil([&] {
            std::string text = ReadText(LaunchRecord(pszApp));
            return size_t(std::count(text.begin(), text.end(), '\n')) >= nExpected;
        });
        std::vector<std::string> lines;
        std::istringstream text(ReadText(LaunchRecord(pszApp)));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

    CShellItemMenu m_menu;
    std::vector<std::string> m_arrThree;
};

TEST_F(ShellItemMenuTest, TheMenuForOneFileAndForThreeFiles) {
    using M = CShellItemMenu;
    m_menu.SetItems({Root() + "/one.txt"});
    std::unique_ptr<wxMenu> pMenu = m_menu.BuildMenu();
    std::vector<MenuLine> lines = Lines(*pMenu);
    // Open, the "open with" submenu, and the eight entries of `rest`. The size is asserted first
    // because the lines below index into the vector.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], (MenuLine{M::ID_OPEN, "打开(&O)", true}));
    EXPECT_EQ(lines[1].strLabel, "打开方式(&H)");
    const std::vector<MenuLine> rest = {
        {0, "-", true},
        {M::ID_COPY, "复制(&C)", true},
        {M::ID_COPY_PATH, "复制路径(&A)", true},
        {0, "-", true},
        {M::ID_TRASH, "移到回收站(&T)", true},
        {0, "-", true},
        // No file manager on this bus, nor a folder application.
        {M::ID_SHOW_IN_FILE_MANAGER, "在文件管理器中显示(&F)", false},
        {M::ID_PROPERTIES, "属性(&R)", false},
    };
    EXPECT_EQ(std::vector<MenuLine>(lines.begin() + 2, lines.end()), rest);
    // Both applications registered for plain text, each with its icon.
    EXPECT_GE(OpenWithId(kViewer), 0);
    EXPECT_GE(OpenWithId(kEditor), 0);
    // Position 1 is the "open with" entry, whose id is not checked; its submenu is owned by pMenu.
    wxMenu* pOpenWith = pMenu->FindItemByPosition(1)->GetSubMenu();
    ASSERT_NE(pOpenWith, nullptr);
    EXPECT_TRUE(pOpenWith->FindItem(OpenWithId(kEditor))->GetBitmap().IsOk());

    // For the three, only what handles every one of their types.
    m_menu.SetItems(m_arrThree);
    // Assigning destroys the previous menu, so pOpenWith must not be used from here on. The viewer
    // drops out because it does not handle image/png.
    pMenu = m_menu.BuildMenu();
    EXPECT_EQ(OpenWithId(kViewer), -1);
    EXPECT_GE(OpenWithId(kEditor), 0);
    EXPECT_EQ(Lines(*pMenu).size(), 10u);

    // With a file manager on the bus it can show them and their properties.
    CFakeFileManager fileManager;
    ASSERT_TRUE(fileManager.m_bOwned);
    // Built again, since the two entries are judged on a menu made after the name was taken on the
    // bus.
    pMenu = m_menu.BuildMenu();
    EXPECT_TRUE(pMenu->IsEnabled(M::ID_SHOW_IN_FILE_MANAGER));
    EXPECT_TRUE(pMenu->IsEnabled(M::ID_PROPERTIES));
}

TEST_F(ShellItemMenuTest, OpenAndOpenWithActOnAllThree) {
    // Each start writes "--", then the files it was given.
    m_menu.SetItems(m_arrThree);
    // The menu itself is thrown away: these tests choose a command by handing its id to Invoke,
    // without any click.
    m_menu.BuildMenu();
    m_menu.Invoke(OpenWithId(kEditor));
    EXPECT_EQ(Launched(kEditor, 4),
              (std::vector<std::string>{"--", m_arrThree[0], m_arrThree[1], m_arrThree[2]}));

    // Open: each with its type's default, one start per application; a type
    // nothing is registered for is told.
    WriteTextFile(m_pathRoot / "data.xyz", std::string("\0\x01\x02\xff", 4));
    // The fourth file holds bytes that do not read as text, the first of them zero, so its content
    // does not lead to the plain text applications.
    m_menu.SetItems({m_arrThree[0], m_arrThree[1], m_arrThree[2], Root() + "/data.xyz"});
    m_menu.BuildMenu();
    m_menu.Invoke(CShellItemMenu::ID_OPEN);
    // One start with both text files: "--" and two paths make 3 lines.
    EXPECT_EQ(Launched(kViewer, 3), (std::vector<std::string>{"--", m_arrThree[0], m_arrThree[1]}));
    // The record still holds the 4 lines of the first start; Open adds "--" and the PNG, which
    // makes 6.
    EXPECT_EQ(Launched(kEditor, 6), (std::vector<std::string>{"--", m_arrThree[0], m_arrThree[1],
                                                              m_arrThree[2], "--", m_arrThree[2]}));
    ASSERT_EQ(m_arrMessages.size(), 1u);
    EXPECT_NE(m_arrMessages[0].find("data.xyz"), std::string::npos) << m_arrMessages[0];
    EXPECT_NE(m_arrMessages[0].find("没有与这种文件关联的应用程序"), std::string::npos);
}

TEST_F(ShellItemMenuTest, MoveToTrashTakesAllThreeIntoTheSessionsTrash) {
    m_menu.SetItems(m_arrThree);
    m_menu.BuildMenu();
    m_menu.Invoke(CShellItemMenu::ID_TRASH);
    // The streamed front() is evaluated only when the check fails, and then the list is not empty.
    EXPECT_TRUE(m_arrMessages.empty()) << m_arrMessages.front();
    for (const std::string& path : m_arrThree) {
        std::string name = fs::path(path).filename().string();
        EXPECT_FALSE(fs::exists(path)) << path;
        // The home trash keeps the file in "files" and a note of its origin in "info", under the
        // same name with ".trashinfo" added.
        EXPECT_TRUE(fs::exists(DataHome() / "Trash" / "files" / name)) << name;
        EXPECT_TRUE(fs::exists(DataHome() / "Trash" / "info" / (name + ".trashinfo"))) << name;
        // A name already taken in the trash would have to be changed for the next file, and checks
        // by plain name would miss it, so the entries are taken out again.
        fs::remove(DataHome() / "Trash" / "files" / name);
        fs::remove(DataHome() / "Trash" / "info" / (name + ".trashinfo"));
    }
    // What is no longer there is told, not passed over.
    m_menu.Invoke(CShellItemMenu::ID_TRASH);
    // The menu still holds the same three items, now gone from disk. They give one message
    // together, not one each.
    ASSERT_EQ(m_arrMessages.size(), 1u);
    EXPECT_NE(m_arrMessages[0].find("two words.txt"), std::string::npos);
}

// ".." in a shift-click selection: the commands act on the files chosen, never on
// the folder that holds them.
TEST_F(ShellItemMenuTest, TheParentFolderIsNeverAnItem) {
    // Has to be written before StartBar, since the bar picks its start folder from the settings as
    // it is made.
    Config().Write(CLocalFileList::kLastVisitFolderKey, wxString::FromUTF8(Root()));
    ASSERT_NE(StartBar(wxSize(640, 360)), nullptr);
    CLocalFileList& list = *m_pBar->m_wndList;
    list.UnselectAll();
    for (const char* pszName : {"..", "one.txt"})
        list.SelectRow(FindRow(m_pBar, pszName));
    // Both rows are selected, but the paths leave ".." out.
    EXPECT_EQ(list.GetSelectedPaths(), (std::vector<std::string>{m_arrThree[0]}));
    list.UnselectAll();
    list.SelectRow(FindRow(m_pBar, ".."));
    EXPECT_TRUE(list.GetSelectedPaths().empty());

    // Handed a parent along with its files all the same, the menu leaves it out.
    const std::string parent = fs::path(Root()).parent_path().string();
    // The parent folder holds the whole test tree, so trashing it would take Root() along.
    // Afterwards Root() and the file that was not chosen must still be there, and only one.txt
    // gone.
    m_menu.SetItems({parent, m_arrThree[0]});
    m_menu.BuildMenu();
    m_menu.Invoke(CShellItemMenu::ID_TRASH);
    EXPECT_TRUE(fs::exists(Root())) << Root();
    EXPECT_FALSE(fs::exists(m_arrThree[0]));
    EXPECT_TRUE(fs::exists(m_arrThree[1]));
}

TEST_F(ShellItemMenuTest, CopyPutsFileAddressesOnTheClipboardAndCopyPathThePaths) {
    m_menu.SetItems({m_arrThree[0], m_arrThree[1]});
    m_menu.BuildMenu();
    m_menu.Invoke(CShellItemMenu::ID_COPY);
    // Addresses are percent-encoded: the space in "two words.txt" becomes %20.
    std::string uri0 = "file://" + Root() + "/one.txt",
                uri1 = "file://" + Root() + "/two%20words.txt";
    // Fetches the raw bytes of one clipboard format, so separators and endings are compared
    // exactly. If the clipboard cannot be opened or lacks the format, the result is "(nothing)",
    // which matches no expected text.
    auto read = [](const char* pszFormat) {
        wxClipboardLocker lock;
        wxCustomDataObject data{wxDataFormat(pszFormat)};
        if (!lock || !wxTheClipboard->GetData(data))
            return std::string("(nothing)");
        return std::string(static_cast<const char*>(data.GetData()), data.GetSize());
    };
    // Here the line breaks stand between the parts, with none at the end; in text/uri-list below,
    // each address ends with its own CR LF.
    EXPECT_EQ(read("x-special/gnome-copied-files"), "copy\n" + uri0 + "\n" + uri1);
    EXPECT_EQ(read("text/uri-list"), uri0 + "\r\n" + uri1 + "\r\n");

    m_menu.Invoke(CShellItemMenu::ID_COPY_PATH);
    wxTextDataObject text;
    {
        // The block closes the clipboard again as soon as the text is read.
        wxClipboardLocker lock;
        // wxClipboardLocker offers only operator!, so success has to be asked for as "not failed".
        ASSERT_FALSE(!lock);
        ASSERT_TRUE(wxTheClipboard->GetData(text));
    }
    EXPECT_EQ(text.GetText().utf8_string(), m_arrThree[0] + "\n" + m_arrThree[1]);
}

TEST_F(ShellItemMenuTest, TheFileManagerShowsTheItemsAndTheirProperties) {
    CFakeFileManager fileManager;
    ASSERT_TRUE(fileManager.m_bOwned);
    m_menu.SetItems(m_arrThree);
    m_menu.BuildMenu();
    m_menu.Invoke(CShellItemMenu::ID_SHOW_IN_FILE_MANAGER);
    m_menu.Invoke(CShellItemMenu::ID_PROPERTIES);
    // The calls arrive through the main loop, so both are waited for before their order is
    // checked.
    ASSERT_TRUE(PumpUntil([&] { return fileManager.m_arrCalls.size() == 2; }));
    // Each address starts with a space, so the text can follow directly after the method name, as
    // OnCall writes it.
    std::string uris = " file://" + Root() + "/one.txt file://" + Root() +
                       "/two%20words.txt file://" + Root() + "/three.png";
    EXPECT_EQ(fileManager.m_arrCalls[0], "ShowItems" + uris);
    EXPECT_EQ(fileManager.m_arrCalls[1], "ShowItemProperties" + uris);
    EXPECT_TRUE(m_arrMessages.empty());
}

// The real menu, opened by a right-click on the list: while it is up the list
// still follows the disk; Escape closes it and carries out nothing; the
// program's own first item queues the selected files in one call.
TEST_F(ShellItemMenuTest, RightClickMenuKeepsTheListAliveEscapeDoesNothingQueueQueues) {
    Config().Write(CLocalFileList::kLastVisitFolderKey, wxString::FromUTF8(Root()));
    ASSERT_NE(StartBar(wxSize(640, 360)), nullptr);
    CLocalFileList& list = *m_pBar->m_wndList;
    struct CSink : IQueueFileSink {
        void QueueFiles(const std::vector<std::string>& paths) override {
            m_arrCalls.push_back(paths);
        }
        std::vector<std::vector<std::string>> m_arrCalls;
    } sink;
    m_pBar->SetQueueFileSink(&sink);
    list.UnselectAll();
    for (const char* pszName : {"one.txt", "two words.txt", "three.png"})
        list.SelectRow(FindRow(m_pBar, pszName));

    bool bMenuUp = false;
    // Together with the close handler this tells the timer and the waits whether the menu is up.
    // Skip passes the event on to other handlers.
    list.Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        bMenuUp = true;
        event.Skip();
    });
    list.Bind(wxEVT_MENU_CLOSE, [&](wxMenuEvent& event) {
        bMenuUp = false;
        event.Skip();
    });
    // An ASSERT in a lambda leaves only the lambda. If the pointer never reaches the row, the test
    // goes on and fails at the wait that follows.
    auto rightClickOn = [&](const char* pszName) {
        ASSERT_TRUE(PointAtRow(list, FindRow(m_pBar, pszName)));
        wxUIActionSimulator sim;
        sim.MouseClick(wxMOUSE_BTN_RIGHT);
    };

    // Steps run from a timer, inside the menu's own loop (a simulator is made
    // only there: two at a time wait on each other).
    int nStep = 0;
    bool bRowSeenWhileUp = false;
    wxTimer timer;
    // nStep drives the script: 0 writes a file, 1 waits for its row, 2 means Escape was sent. The
    // test body sets 3 for the second menu; 30 means Down was sent, 4 that Return was sent. Ticks
    // with no menu up do nothing, so keys are sent only while bMenuUp is set.
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!bMenuUp)
            return;
        wxUIActionSimulator sim;
        if (nStep == 0) {
            WriteTextFile(m_pathRoot / "while-open.txt");
            nStep = 1;
        } else if (nStep == 1 && FindRow(m_pBar, "while-open.txt") >= 0) {
            // The row can only have come from the list following the disk while the menu was open,
            // as this branch runs with bMenuUp set.
            bRowSeenWhileUp = true;
            nStep = 2;
            sim.Char(WXK_ESCAPE);
        } else if (nStep == 3) {
            // The first item (queue the selection), on the next tick chosen.
            nStep = 30;
            sim.Char(WXK_DOWN);
        } else if (nStep == 30) {
            nStep = 4;
            sim.Char(WXK_RETURN);
        }
    });
    timer.Start(50);

    rightClickOn("one.txt");
    // Waits for the close as well as the step: Escape is sent when nStep becomes 2, but the menu
    // goes away a little later.
    ASSERT_TRUE(PumpUntil([&] { return nStep == 2 && !bMenuUp; }, 10000)) << "step " << nStep;
    EXPECT_TRUE(bRowSeenWhileUp);
    // Leaves time for a wrongly started command to show its effect before checking that nothing
    // happened.
    PumpEvents(200);
    for (const std::string& path : m_arrThree)
        EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists(LaunchRecord(kViewer)));
    EXPECT_TRUE(sink.m_arrCalls.empty());

    // Set while no menu is up, so the first tick in the next menu goes straight to the Down key.
    nStep = 3;
    // Adds ".." to the three selected rows. The right-click lands on a row that is already
    // selected, and the queue must still receive files only.
    list.SelectRow(FindRow(m_pBar, ".."));
    rightClickOn("two words.txt");
    ASSERT_TRUE(
        PumpUntil([&] { return nStep == 4 && !bMenuUp && !sink.m_arrCalls.empty(); }, 10000))
        << "step " << nStep;
    // Stopped before the results are compared. The list sorts the names as one.txt, three.png, two
    // words.txt, so the expected indexes below run 0, 2, 1.
    timer.Stop();
    // Files only, in list order, in one call.
    EXPECT_EQ(sink.m_arrCalls, (std::vector<std::vector<std::string>>{
                                   {m_arrThree[0], m_arrThree[2], m_arrThree[1]}}));
}

} // namespace
