// Publishing a local folder to the service's emulation run as a program
// elsewhere, then reading the site back through its public address.
#include "ops/sync/FolderComparison.h"
#include "ops/sync/MirrorRecord.h"
#include "ops/sync/PlanRun.h"
#include "ops/sync/SiteMirror.h"
#include "ops/sync/SyncPlan.h"
#include "ops/sync/UploadRecord.h"
#include "platform/FolderCase.h"
#include "platform/TextCodec.h"
#include "site/SiteManager.h"
#include "tests/support/ExternalService.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Utf8Path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>

namespace {

// Runs real uploads, comparisons and mirror runs against a service in another process, once for
// each external page style, and skips when no such service is at hand. Each test logs in, compares
// a temporary local folder with the site, turns the comparison into a plan and lets a CPublisher
// carry it out, which ties the steps together through one CUploadRecord. Three of the tests then
// copy the site into a second folder with a CMirrorRecord of its own. The site outlives a single
// test, so each one ends by deleting what it sent and checking that the reporter stayed silent.
class ServiceSyncEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(ServiceSyncEndToEnd, AFolderIsPublishedThenFoundTheSameThenMirroredByteForByte) {
    CRecordingReporter reporter;
    CSiteManager site(reporter);
    // The skip must come before the page style and the login, since both need a service to talk
    // to.
    if (!UseExternalService(site))
        GTEST_SKIP() << kNoExternalService;
    ASSERT_EQ(UseExternalPageStyle(site, GetParam()), "");
    // The message is picked with a check for an empty list, because a failed login need not have
    // reported anything and index 0 would then be out of range.
    ASSERT_TRUE(site.Login()) << (reporter.m_arrMessages.empty() ? "" : reporter.m_arrMessages[0]);

    // Names in the service's code page once sent, and bytes that text mode would change.
    CTempFolder local, state, mirror;
    // The explicit length 6 keeps the zero byte and the \xFF after it; built from the literal
    // alone, the string would end at four bytes. With the 70000 letters the file is 70006 bytes
    // long.
    const std::map<std::string, std::string> files{
        {"sync-e2e-首页.html", "<html>首页</html>\r\n"},
        {"sync-e2e-data.bin", std::string("\r\n\x1A\n\0\xFF", 6) + std::string(70000, 'z')},
    };
    // Each stream is a temporary that closes at the end of its statement, so the bytes are on disk
    // before the folder is compared.
    for (const auto& [name, bytes] : files)
        std::ofstream(Utf8Path(local.Path() + "/" + name), std::ios::binary) << bytes;

    // The same record serves both the upload and the later comparison. It lies in the state
    // folder, outside the local root, so it is never taken for a file to publish.
    CUploadRecord record;
    ASSERT_TRUE(record.Open(state.Path() + "/record.sqlite3")) << record.Message();
    CompareOptions options;
    options.strLocalRoot = local.Path();
    options.publicSite = {"http://" + site.GetMemberHost(), site.m_socket.m_strAccountName};

    // Other files of the site stay: nothing is deleted.
    const SyncPlan plan = MakeSyncPlan(CompareFolder(site, record, options), false);
    CPublisher publisher(site, record);
    publisher.SetPublicSite(options.publicSite);
    const SyncOutcome sent = ExecuteSyncPlan(publisher, plan);
    // Both files must go up in this one run; a file that the comparison left out of the plan would
    // show here as a count of 1.
    EXPECT_EQ(sent.nUploaded, int(files.size()));
    EXPECT_EQ(sent.nFailed + sent.nUnknown + sent.nDeleted, 0);

    // Counts the published files that the second comparison lists. Without the count, a comparison
    // that left them out would pass, as the check inside the loop would not run.
    int same = 0;
    for (const CompareItem& item : CompareFolder(site, record, options).arrItems)
        if (files.count(item.strRelative)) {
            EXPECT_EQ(item.kind, CompareKind::Same) << item.strRelative << ": " << item.strDetail;
            ++same;
        }
    EXPECT_EQ(same, int(files.size()));

    CMirrorRecord mirrored;
    ASSERT_TRUE(mirrored.Open(state.Path() + "/mirror.sqlite3")) << mirrored.Message();
    // The target is a fresh folder, not the one published from, so matching bytes can only have
    // come from the site.
    const MirrorOutcome copied = MirrorSite(site, options.publicSite, mirror.Path(), mirrored);
    EXPECT_TRUE(copied.bComplete);
    for (const auto& [name, bytes] : files) {
        std::ifstream in(Utf8Path(mirror.Path() + "/" + name), std::ios::binary);
        // A file that is missing reads as an empty string, which differs from both expected
        // contents, so absence fails here too.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << name;
    }

    // The plan made before the upload doubles as the clean-up list. It passes strName, not the
    // strRelative that is matched against UTF-8 names above.
    for (const SyncAction& action : plan.arrActions)
        EXPECT_TRUE(site.DeleteEntry(action.item.strName, ""));
    // GoogleTest evaluates the streamed part only when the check fails, and then the list has a
    // first element to show.
    EXPECT_TRUE(reporter.m_arrMessages.empty()) << reporter.m_arrMessages[0];
}

// README.txt beside Readme.txt on the site: where the local file system
// ignores case (Windows), the mirror saves the first, reports the second as a
// conflict naming both, and a comparison deletes neither; elsewhere both are saved.
TEST_P(ServiceSyncEndToEnd, TwinsThatDifferInCaseAreMirroredAsTheLocalFileSystemAllows) {
    CRecordingReporter reporter;
    CSiteManager site(reporter);
    if (!UseExternalService(site))
        GTEST_SKIP() << kNoExternalService;
    ASSERT_EQ(UseExternalPageStyle(site, GetParam()), "");
    ASSERT_TRUE(site.Login()) << (reporter.m_arrMessages.empty() ? "" : reporter.m_arrMessages[0]);

    CTempFolder state, mirror;
    CUploadRecord record;
    ASSERT_TRUE(record.Open(state.Path() + "/record.sqlite3")) << record.Message();
    const PublicSite where{"http://" + site.GetMemberHost(), site.m_socket.m_strAccountName};
    // One local folder cannot hold both here: each is sent from a folder of its own.
    const std::pair<std::string, std::string> twins[] = {{"README.txt", "upper case"},
                                                         {"Readme.txt", "mixed case, longer"}};
    std::vector<std::string> sent;
    // By the second round README.txt is already on the site but not in the new local folder. The
    // plan is made with false, so it stays there and the round uploads one file.
    for (const auto& [name, bytes] : twins) {
        CTempFolder local;
        std::ofstream(Utf8Path(local.Path() + "/" + name), std::ios::binary) << bytes;
        CompareOptions options;
        options.strLocalRoot = local.Path();
        options.publicSite = where;
        const SyncPlan plan = MakeSyncPlan(CompareFolder(site, record, options), false);
        CPublisher publisher(site, record);
        publisher.SetPublicSite(where);
        EXPECT_EQ(ExecuteSyncPlan(publisher, plan).nUploaded, 1) << name;
        // Noted even when the expectation above failed, so that the clean-up still tries the name.
        sent.push_back(name);
    }

    // The mirror folder itself is asked, not the platform, because the expectations below depend
    // on how that folder treats names.
    const bool bIgnoresCase = FolderIgnoresCase(mirror.Path());
    CMirrorRecord mirrored;
    ASSERT_TRUE(mirrored.Open(state.Path() + "/mirror.sqlite3")) << mirrored.Message();
    // Both rounds use the same folder and record. The second allows overwriting, which must still
    // not let one twin replace the other, so the same counts are expected.
    for (bool bOverwrite : {false, true}) {
        MirrorOptions options;
        options.bOverwrite = bOverwrite;
        const MirrorOutcome outcome = MirrorSite(site, where, mirror.Path(), mirrored, options);
        EXPECT_TRUE(outcome.bComplete);
        EXPECT_EQ(outcome.nFailed, 0);
        EXPECT_EQ(outcome.nCaseClashes, bIgnoresCase ? 1 : 0);
        // The case clash must be the only conflict: a twin saved in the first round may not turn
        // into another one in the second.
        EXPECT_EQ(outcome.nConflicts, outcome.nCaseClashes);
        int whole = 0;
        for (const auto& [name, bytes] : twins) {
            std::ifstream in(Utf8Path(mirror.Path() + "/" + name), std::ios::binary);
            // Adds 1 for each twin whose own bytes are read back. Where case is ignored, both
            // names open the same file: if it holds "upper case", README.txt matches and
            // Readme.txt does not, giving 1. Elsewhere two files match, giving 2.
            whole += std::string(std::istreambuf_iterator<char>(in), {}) == bytes;
        }
        EXPECT_EQ(whole, bIgnoresCase ? 1 : 2) << "a twin's bytes were written over the other's";
        if (bIgnoresCase) {
            // A single message has to hold both spellings, since the search is case-sensitive and
            // two separate messages would not tell the user which names clash.
            const bool bNamed = std::any_of(outcome.arrMessages.begin(), outcome.arrMessages.end(),
                                            [](const std::string& m) {
                                                return m.find("README.txt") != std::string::npos &&
                                                       m.find("Readme.txt") != std::string::npos;
                                            });
            EXPECT_TRUE(bNamed);
        }
    }

    // The mirror's folder holds one of them: neither may be deleted where case is ignored.
    CompareOptions options;
    // The comparison now takes the mirror's folder as its local side, still with the upload record
    // that knows both twins as sent.
    options.strLocalRoot = mirror.Path();
    options.publicSite = where;
    for (const CompareItem& item : CompareFolder(site, record, options).arrItems) {
        if (item.kind == CompareKind::RemoteOnly &&
            (item.strRelative == "README.txt" || item.strRelative == "Readme.txt")) {
            // Where case matters the condition is false whatever bDeletable says, so this demands
            // something only of folders that ignore case.
            EXPECT_FALSE(bIgnoresCase && item.bDeletable) << item.strRelative;
        }
    }

    for (const std::string& name : sent)
        EXPECT_TRUE(site.DeleteEntry(name, ""));
    EXPECT_TRUE(reporter.m_arrMessages.empty()) << reporter.m_arrMessages[0];
}

// Site files whose names the local system cannot hold (on Windows: devices,
// a trailing dot, '?'): mirror cannot save them, so no local folder can show
// them gone, and a comparison never deletes them.
TEST_P(ServiceSyncEndToEnd, SiteNamesTheLocalSystemCannotHoldAreNeverDeleted) {
    CRecordingReporter reporter;
    CSiteManager site(reporter);
    if (!UseExternalService(site))
        GTEST_SKIP() << kNoExternalService;
    ASSERT_EQ(UseExternalPageStyle(site, GetParam()), "");
    ASSERT_TRUE(site.Login()) << (reporter.m_arrMessages.empty() ? "" : reporter.m_arrMessages[0]);

    // These are UTF-8 names; the last one ends in a space. Each is also written as the content of
    // the file that will be renamed to it.
    const std::vector<std::string> names{"CON", "aux.txt", "q?.txt", "trail.", "空格 "};
    CTempFolder local, state;
    CUploadRecord record;
    ASSERT_TRUE(record.Open(state.Path() + "/record.sqlite3")) << record.Message();
    CompareOptions options;
    options.strLocalRoot = local.Path();
    options.publicSite = {"http://" + site.GetMemberHost(), site.m_socket.m_strAccountName};
    // Sent under names this system holds, then renamed on the site.
    for (size_t i = 0; i < names.size(); ++i)
        std::ofstream(Utf8Path(local.Path() + "/unholdable-" + std::to_string(i) + ".txt"),
                      std::ios::binary)
            << names[i];
    CPublisher publisher(site, record);
    publisher.SetPublicSite(options.publicSite);
    const SyncOutcome sent =
        ExecuteSyncPlan(publisher, MakeSyncPlan(CompareFolder(site, record, options), false));
    // Fatal, because the renames below expect all five files to be on the site.
    ASSERT_EQ(sent.nUploaded, int(names.size()));
    std::vector<std::string> serviceNames;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string name;
        // The client takes names in the service's encoding, so each is converted first. The
        // converted form is kept, as the deletions at the end need it again.
        ASSERT_TRUE(Utf8ToService(names[i], name));
        ASSERT_TRUE(site.RenameEntry("/unholdable-" + std::to_string(i) + ".txt", "/" + name));
        serviceNames.push_back(name);
    }
    std::ofstream(Utf8Path(local.Path() + "/unholdable-0.txt"), std::ios::binary) << "kept";

    // A deletable item is stored with an empty reason and a withheld one with its detail, so the
    // platform checks below can read both cases from one map.
    std::map<std::string, std::string> withheld; // name -> why
    for (const CompareItem& item : CompareFolder(site, record, options).arrItems)
        if (item.kind == CompareKind::RemoteOnly &&
            std::find(names.begin(), names.end(), item.strRelative) != names.end())
            withheld[item.strRelative] = item.bDeletable ? "" : item.strDetail;
    // Makes sure that every name was found on the site alone; otherwise the loops below would
    // silently check fewer names.
    EXPECT_EQ(withheld.size(), names.size());
#ifdef _WIN32
    // An item that may be deleted has an empty reason and so fails this search, which makes one
    // check cover both the withholding and its explanation.
    for (const auto& [name, why] : withheld)
        EXPECT_NE(why.find("不能保存"), std::string::npos) << name << ": " << why;
#else
    // Here these are ordinary file names, so no reason for withholding them may appear.
    for (const auto& [name, why] : withheld)
        EXPECT_EQ(why, "") << name;
#endif

    for (const std::string& name : serviceNames)
        EXPECT_TRUE(site.DeleteEntry(name, ""));
    EXPECT_TRUE(site.DeleteEntry("unholdable-0.txt", ""));
    EXPECT_TRUE(reporter.m_arrMessages.empty()) << reporter.m_arrMessages[0];
}

// The mirror's record knows its folder by what it is, however it is typed:
// "C:\备份\" and then "c:\备份" on Windows. A file the site changed since is
// then replaced, not called a conflict.
TEST_P(ServiceSyncEndToEnd, TheMirrorKnowsItsFolderHoweverItIsTyped) {
    CRecordingReporter reporter;
    CSiteManager site(reporter);
    if (!UseExternalService(site))
        GTEST_SKIP() << kNoExternalService;
    ASSERT_EQ(UseExternalPageStyle(site, GetParam()), "");
    ASSERT_TRUE(site.Login()) << (reporter.m_arrMessages.empty() ? "" : reporter.m_arrMessages[0]);

    // The page style is part of the name, so runs for different styles do not meet each other's
    // file.
    const std::string name = std::string("mirror-typed-") + GetParam() + "-首页.htm";
    CTempFolder local, state, mirror;
    CUploadRecord record;
    ASSERT_TRUE(record.Open(state.Path() + "/record.sqlite3")) << record.Message();
    CompareOptions options;
    options.strLocalRoot = local.Path();
    options.publicSite = {"http://" + site.GetMemberHost(), site.m_socket.m_strAccountName};
    // Rewrites the one local file and sends it by a new comparison and plan. It returns the number
    // of uploads, so 1 means that the change was noticed and sent.
    auto publish = [&](const std::string& bytes) {
        std::ofstream(Utf8Path(local.Path() + "/" + name), std::ios::binary) << bytes;
        CPublisher publisher(site, record);
        publisher.SetPublicSite(options.publicSite);
        return ExecuteSyncPlan(publisher, MakeSyncPlan(CompareFolder(site, record, options), false))
            .nUploaded;
    };
    // Keeps the last step reported for each relative path, which shows how the mirror judged a
    // file and not just what ended up on disk.
    struct CSteps : IMirrorObserver {
        std::map<std::string, MirrorStep> steps;
        void FileMirrored(const std::string& relative, MirrorStep step) override {
            steps[relative] = step;
        }
    };

    ASSERT_EQ(publish("first"), 1);
    CMirrorRecord mirrored;
    ASSERT_TRUE(mirrored.Open(state.Path() + "/mirror.sqlite3")) << mirrored.Message();
#ifdef _WIN32
    const std::string withSeparator = mirror.Path() + "\\";
    std::string otherCase = mirror.Path();
    // Swaps the case of each letter, so "C:\Temp" becomes "c:\tEMP". The casts matter because the
    // ctype functions are undefined for negative values, which the bytes of non-ASCII characters
    // can be.
    for (char& c : otherCase)
        c = char(std::islower(static_cast<unsigned char>(c))
                     ? std::toupper(static_cast<unsigned char>(c))
                     : std::tolower(static_cast<unsigned char>(c)));
#else
    // Only the trailing separator varies here, since a path in another case could name a different
    // folder.
    const std::string withSeparator = mirror.Path() + "/";
    const std::string otherCase = mirror.Path();
#endif
    CSteps first;
    MirrorSite(site, options.publicSite, withSeparator, mirrored, {}, &first);
    EXPECT_EQ(first.steps[name], MirrorStep::New);

    ASSERT_EQ(publish("the second version"), 1);
    CSteps second;
    MirrorSite(site, options.publicSite, otherCase, mirrored, {}, &second);
    // The step is Replace only if the record links this spelling to the folder of the first run.
    // It then knows the old copy as its own and not as a file of the user's.
    EXPECT_EQ(second.steps[name], MirrorStep::Replace);
    std::ifstream in(Utf8Path(mirror.Path() + "/" + name), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the second version");

    std::string serviceName;
    // The name holds Chinese characters, so it has to be converted before the site can be asked to
    // delete it.
    ASSERT_TRUE(Utf8ToService(name, serviceName));
    EXPECT_TRUE(site.DeleteEntry(serviceName, ""));
    EXPECT_TRUE(reporter.m_arrMessages.empty()) << reporter.m_arrMessages[0];
}

} // namespace

// The style string becomes the suffix of each test's name, so it has to be unique and made of
// letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(PageStyles, ServiceSyncEndToEnd, ::testing::ValuesIn(kExternalPageStyles),
                         [](const auto& info) { return std::string(info.param); });
