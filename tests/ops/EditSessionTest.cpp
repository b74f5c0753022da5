// Editing a site file in a private local copy, against the local emulation:
// each save that changed the bytes is uploaded and proven, and a site copy
// changed by someone else is replaced only once the user said so.
#include "ServedUiThread.h"

#include "ops/SiteSession.h"
#include "ops/sync/ContentHash.h"
#include "platform/FileAccess.h"
#include "platform/TextCodec.h"
#include "platform/settings/StoredSettings.h"
#include "tests/support/EmulatedService.h"
#include "tests/support/RecordingPauseClock.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/ServiceText.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CEditUiThread : public CServedUiThread {
public:
    void OnEditOpened(const EditedFile& file) override { m_arrOpened.push_back(file.nId); }
    bool ReplaceChangedSiteCopy(const EditedFile&, const std::string& why) override {
        m_arrAsked.push_back(why);
        return m_bReplace;
    }
    std::vector<int> m_arrOpened;
    std::vector<std::string> m_arrAsked;
    bool m_bReplace = false;
};

struct EditFixture : ::testing::TestWithParam<PageStyle> {
    CTempFolder temp{"sitedock-edit"};
    fs::path root = fs::path(temp.Path()) / "site";
    std::unique_ptr<CServiceEmulator> service;
    CRecordingReporter reporter;
    CEditUiThread ui;
    CRecordingPauseClock clock;
    CSiteSession session{reporter, ui};

    void SetUp() override {
        fs::create_directories(root / "文档");
        std::ofstream(root / "文档" / "说明 一.txt") << "docs notes";
        service = StartEmulatedService(root, GetParam());
        session.SetPauseClock(clock);
        session.SetUploadRecordPath((fs::path(temp.Path()) / "record.sqlite3").string());
        session.Edits().SetBaseFolder((fs::path(temp.Path()) / "运行 时").string());
        fs::create_directories(fs::path(temp.Path()) / "运行 时");
        StoredSettings settings;
        settings.strLoginName = kEmulatedUser;
        settings.strLoginPassword = kEmulatedPassword;
        settings.strMemberHost = service->HostPort();
        settings.strPublicSiteAddress = "http://" + service->HostPort();
        ASSERT_EQ(session.ApplySettings(settings), "");
    }
    void TearDown() override {
        ui.ServeUntil([this] { return !session.IsBusy(); }, 60s);
        service->Stop();
    }
    void RunToEnd(bool bStarted) {
        ASSERT_TRUE(bStarted);
        ASSERT_TRUE(ui.ServeUntil([this] { return !session.IsBusy(); }));
    }
    const EditedFile& OpenEdit() {
        RunToEnd(session.StartOpenEdit(CRemoteFolder::FromText(Service("文档/")),
                                       Service("说明 一.txt")));
        EXPECT_EQ(ui.m_arrOpened.size(), 1u);
        EXPECT_EQ(session.Edits().Files().size(), 1u);
        return session.Edits().Files().front();
    }
    // Writes the copy as an editor does (a new file renamed over it), then
    // waits until the session takes the save; 0 when it never does.
    int Save(const EditedFile& file, const std::string& bytes) {
        const std::string next = file.strLocalPath + ".part";
        std::ofstream(next, std::ios::binary) << bytes;
        fs::rename(next, file.strLocalPath);
        session.EditSaved(file.strLocalPath);
        int id = 0;
        ui.ServeUntil(
            [&] { return (id = session.TakeEditSave()) != 0 || !session.Edits().HasPending(); },
            10s);
        return id;
    }
    std::vector<LogOutcome> EditLog() const {
        std::vector<LogOutcome> outcomes;
        for (const LogEntry& entry : session.Log().Entries())
            if (entry.kind == LogKind::Edit)
                outcomes.push_back(entry.outcome);
        return outcomes;
    }
};

// Three saves, each a change, are three uploads each proven; the third has the
// second's size, so only the bytes read back can prove it. A save that left the
// bytes as the site has them uploads nothing.
TEST_P(EditFixture, EachSaveOfAnEditIsUploadedWithProof) {
    const EditedFile& file = OpenEdit();
    EXPECT_EQ(ReadFile(fs::u8path(file.strLocalPath)), "docs notes");
    EXPECT_EQ(fs::u8path(file.strLocalPath).filename(), fs::u8path("说明 一.txt"));
    struct stat st;
    ASSERT_EQ(::stat(session.Edits().Root().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const char* const versions[] = {"first edit", "second edit, longer", "third  edit, longer"};
    for (const char* bytes : versions) {
        SCOPED_TRACE(bytes);
        const int id = Save(file, bytes);
        ASSERT_EQ(id, file.nId);
        RunToEnd(session.StartUploadEdit(id));
        EXPECT_EQ(ReadFile(root / "文档" / "说明 一.txt"), bytes);
        EXPECT_EQ(session.Edits().Find(id)->state, EditState::Uploaded)
            << session.Edits().Find(id)->strFailure;
    }
    EXPECT_TRUE(ui.m_arrAsked.empty());
    EXPECT_FALSE(session.Edits().HasUnuploaded());
    EXPECT_EQ(Save(file, versions[2]), 0) << "the same bytes again are no change";
    EXPECT_EQ(EditLog(),
              (std::vector<LogOutcome>{LogOutcome::Opened, LogOutcome::Saved, LogOutcome::Done,
                                       LogOutcome::Saved, LogOutcome::Done, LogOutcome::Saved,
                                       LogOutcome::Done}));

    // The edit's folders go when it ends.
    const std::string privateRoot = session.Edits().Root();
    session.Edits().EndAll();
    EXPECT_FALSE(fs::exists(fs::u8path(privateRoot)));
}

// The site's copy changed after the edit read it: with another size, with the
// same size and other bytes, or gone. The user is asked each time; no keeps
// the site's copy, yes replaces it with proof.
TEST_P(EditFixture, ASiteCopyChangedMeanwhileIsReplacedOnlyWhenTheUserSaysSo) {
    struct Case {
        const char* pszName;
        const char* pszTheirs; // null: the file is deleted on the site
        bool bReplace;
    };
    const Case cases[] = {
        {"other size, kept", "someone else's longer notes", false},
        {"same size, kept", "DOCS NOTES", false},
        {"same size, replaced", "Docs Notes", true},
        {"deleted, replaced", nullptr, true},
    };
    const EditedFile& file = OpenEdit();
    const int id = file.nId;
    std::string known = "docs notes";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const fs::path site = root / "文档" / "说明 一.txt";
        if (c.pszTheirs)
            std::ofstream(site, std::ios::binary) << c.pszTheirs;
        else
            fs::remove(site);
        ui.m_arrAsked.clear();
        ui.m_bReplace = c.bReplace;
        const std::string mine = std::string("mine: ") + c.pszName;
        ASSERT_EQ(Save(file, mine), id);
        RunToEnd(session.StartUploadEdit(id));
        EXPECT_EQ(ui.m_arrAsked.size(), 1u);
        const EditedFile& now = *session.Edits().Find(id);
        if (c.bReplace) {
            EXPECT_EQ(ReadFile(site), mine);
            EXPECT_EQ(now.state, EditState::Uploaded) << now.strFailure;
            EXPECT_EQ(EditLog().end()[-2], LogOutcome::Replace);
            known = mine;
        } else {
            EXPECT_EQ(ReadFile(site), c.pszTheirs) << "their copy stays";
            EXPECT_EQ(now.state, EditState::Changed);
            EXPECT_TRUE(session.Edits().HasUnuploaded());
            EXPECT_EQ(EditLog().back(), LogOutcome::KeptSite);
            // What the site holds now is theirs: put the known bytes back for the next case.
            std::ofstream(site, std::ios::binary) << known;
        }
    }
    EXPECT_TRUE(reporter.m_arrMessages.empty());
}

// An upload whose outcome stayed unknown may have reached the site: its bytes
// there are this edit's own, not someone else's change, and the next save
// goes without the question. Bytes of neither are still asked about.
TEST_P(EditFixture, AnUploadOfUnknownOutcomeIsNoChangeBySomeoneElse) {
    const EditedFile& file = OpenEdit();
    const int id = file.nId;
    const std::string landed = "an upload that landed, unproven";
    std::ofstream(root / "文档" / "说明 一.txt", std::ios::binary) << landed;
    session.Edits().Find(id)->unproven.emplace(landed.size(), HashBytes(landed));
    session.Edits().Find(id)->state = EditState::Unknown;
    ASSERT_EQ(Save(file, "the next save"), id);
    RunToEnd(session.StartUploadEdit(id));
    EXPECT_TRUE(ui.m_arrAsked.empty());
    EXPECT_EQ(ReadFile(root / "文档" / "说明 一.txt"), "the next save");
    EXPECT_EQ(session.Edits().Find(id)->state, EditState::Uploaded);
    EXPECT_FALSE(session.Edits().Find(id)->unproven);
    const std::vector<LogOutcome> log = EditLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), LogOutcome::Done), 2) << "settled, then sent";

    session.Edits().Find(id)->unproven.emplace(landed.size(), HashBytes(landed));
    std::ofstream(root / "文档" / "说明 一.txt", std::ios::binary) << "someone else's";
    ASSERT_EQ(Save(file, "a third save"), id);
    RunToEnd(session.StartUploadEdit(id));
    EXPECT_EQ(ui.m_arrAsked.size(), 1u);
}

// A file the site does not list is not opened, and leaves no private folder behind.
TEST_P(EditFixture, AFileNotListedIsNotOpened) {
    RunToEnd(session.StartOpenEdit(CRemoteFolder::FromText(Service("文档/")), Service("无.txt")));
    EXPECT_TRUE(ui.m_arrOpened.empty());
    EXPECT_TRUE(session.Edits().Files().empty());
    ASSERT_EQ(reporter.m_arrMessages.size(), 1u);
    EXPECT_NE(reporter.m_arrMessages[0].find("无.txt"), std::string::npos);
    ASSERT_FALSE(session.Edits().Root().empty());
    std::vector<std::string> held;
    for (const auto& entry : fs::directory_iterator(fs::u8path(session.Edits().Root())))
        held.push_back(entry.path().filename().string());
    EXPECT_EQ(held, std::vector<std::string>{"owner"}) << "no edit's folder, only whose it is";
    ASSERT_FALSE(EditLog().empty());
    EXPECT_EQ(EditLog().back(), LogOutcome::NotOpened);
}

INSTANTIATE_TEST_SUITE_P(PageStyles, EditFixture, kBothPageStyles, PageStyleTestName);

} // namespace

namespace {

// The copies of a run that was killed are found at the next start and left
// for the user; a run still going, or one that left nothing, is not named,
// and an empty leftover goes.
TEST(EditedFilesTest, CopiesAKilledRunLeftAreNamedAndKept) {
    CTempFolder temp("sitedock-left");
    const fs::path base = fs::path(temp.Path()) / "运行 时";
    const auto root = [&](const std::string& name, const char* owner, bool bCopy) {
        fs::create_directories(base / name / "1");
        if (owner)
            std::ofstream(base / name / "owner") << owner;
        if (bCopy)
            std::ofstream(base / name / "1" / "首页 一.htm") << "<p>saved</p>";
        return (base / name).string();
    };
    // No process has so high an id on either system.
    const std::string killed = root("Sitedock-edit-killed", "2147483646", true);
    const std::string ownerless = root("Sitedock-edit-ownerless", nullptr, true);
    const std::string empty = root("Sitedock-edit-empty", "2147483646", false);
    const std::string running =
        root("Sitedock-edit-running", std::to_string(ThisProcessId()).c_str(), true);
    const std::string other = root("not-ours", "2147483646", true);

    CEditedFiles edits;
    edits.SetBaseFolder(base.string());
    std::vector<std::string> left = edits.LeftOverFolders();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{killed, ownerless}));
    EXPECT_TRUE(fs::exists(fs::u8path(killed) / "1" / "首页 一.htm")) << "the user's copy stays";
    EXPECT_FALSE(fs::exists(fs::u8path(empty)));
    EXPECT_TRUE(fs::exists(fs::u8path(running)));
    EXPECT_TRUE(fs::exists(fs::u8path(other)));

    // This run's own folder says whose it is.
    std::string folder, error;
    ASSERT_TRUE(edits.MakeFolderFor("页.htm", folder, error)) << error;
    EXPECT_EQ(ReadFile(fs::u8path(edits.Root()) / "owner"), std::to_string(ThisProcessId()));
    left = edits.LeftOverFolders();
    EXPECT_EQ(left.size(), 2u) << "its own folder is not left over";
}

} // namespace
