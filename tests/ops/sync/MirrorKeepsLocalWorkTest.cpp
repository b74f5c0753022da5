// The mirror never destroys what the user has: it replaces only the copies it
// wrote itself and that nobody changed since, never follows a link planted in
// the folder, and keeps nothing that is not the whole file.
#include "ops/sync/ListedSize.h"
#include "tests/ops/sync/MirrorFixture.h"
#include "tests/support/ScriptedServer.h"

#include "site/ByteSizeFormat.h"

#include <random>
#include <set>

namespace {

// Names with Chinese, blanks and quotes, as users give them.
const std::string kChinese = "文档/说 明.txt";
const std::string kQuoted = "it's \"best\".htm";

} // namespace

TEST_P(MirrorTest, ALocalEditIsKeptAsAConflictUntilOverwriteIsAsked) {
    PutFile(Site() / kChinese, "v1 of the notes");
    PutFile(Site() / kQuoted, "v1");
    PutFile(Site() / "theirs.htm", "the site's");
    PutFile(Dest() / "theirs.htm", "the user's own, never mirrored");
    LogIn();
    CStepLog first;
    MirrorOutcome outcome = Mirror({}, &first);
    EXPECT_EQ(outcome.nWritten, 2) << Reported();
    EXPECT_EQ(first.steps[kChinese], MirrorStep::New);
    EXPECT_EQ(first.steps["theirs.htm"], MirrorStep::Conflict);
    EXPECT_EQ(outcome.nConflicts, 1);
    EXPECT_EQ(ReadFile(Dest() / "theirs.htm"), "the user's own, never mirrored");

    // The user edits both copies (one keeping its size), and the site changes.
    PutFile(Dest() / kChinese, "my own notes, longer than before");
    PutFile(Dest() / kQuoted, "v9");
    PutFile(Site() / kChinese, "v2 of the notes");
    PutFile(Site() / kQuoted, "v2");
    CStepLog second;
    outcome = Mirror({}, &second);
    EXPECT_EQ(outcome.nConflicts, 3);
    EXPECT_EQ(outcome.nWritten, 0);
    EXPECT_EQ(second.steps[kChinese], MirrorStep::Conflict);
    EXPECT_EQ(second.steps[kQuoted], MirrorStep::Conflict) << "an edit of the same size";
    EXPECT_EQ(ReadFile(Dest() / kChinese), "my own notes, longer than before");
    EXPECT_EQ(ReadFile(Dest() / kQuoted), "v9");

    MirrorOptions overwrite;
    overwrite.bOverwrite = true;
    CStepLog third;
    outcome = Mirror(overwrite, &third);
    EXPECT_EQ(outcome.nConflicts, 0);
    EXPECT_EQ(outcome.nWritten, 3);
    EXPECT_EQ(third.steps[kQuoted], MirrorStep::Overwrite);
    EXPECT_EQ(Tree(Dest()), Tree(Site()));

    // Overwritten copies are the mirror's again: the next change replaces them quietly.
    PutFile(Site() / "theirs.htm", "the site's, changed");
    CStepLog fourth;
    outcome = Mirror({}, &fourth);
    EXPECT_EQ(fourth.steps["theirs.htm"], MirrorStep::Replace);
    EXPECT_EQ(outcome.nConflicts + outcome.nFailed, 0);
    EXPECT_EQ(ReadFile(Dest() / "theirs.htm"), "the site's, changed");
}

TEST_P(MirrorTest, ADryRunSaysWhatItWouldDoAndChangesNothing) {
    PutFile(Site() / "kept.htm", "kept v1");
    PutFile(Site() / "edited.htm", "edited v1");
    LogIn();
    Mirror();
    PutFile(Dest() / "edited.htm", "the user's edit");
    PutFile(Site() / "kept.htm", "kept v2");
    PutFile(Site() / "edited.htm", "edited v2");
    PutFile(Site() / "new/fresh.htm", "fresh");
    PutFile(Site() / "same.htm", "same");
    PutFile(Dest() / "same.htm", "same");
    const auto before = Tree(Dest());
    const auto stamp = fs::last_write_time(Dest() / "kept.htm");

    MirrorOptions dry;
    dry.bDryRun = true;
    dry.bOverwrite = true;
    CStepLog log;
    MirrorOutcome outcome = Mirror(dry, &log);
    EXPECT_TRUE(outcome.bComplete);
    EXPECT_EQ(log.steps, (std::map<std::string, MirrorStep>{{"edited.htm", MirrorStep::Overwrite},
                                                            {"kept.htm", MirrorStep::Replace},
                                                            {"new/fresh.htm", MirrorStep::New},
                                                            {"same.htm", MirrorStep::Identical}}));
    EXPECT_EQ(Tree(Dest()), before);
    EXPECT_FALSE(fs::exists(Dest() / "new"));
    EXPECT_EQ(fs::last_write_time(Dest() / "kept.htm"), stamp);

    // Nor the record: same.htm, found identical, is still not the mirror's.
    PutFile(Site() / "same.htm", "same, changed");
    CStepLog after;
    Mirror({}, &after);
    EXPECT_EQ(after.steps["same.htm"], MirrorStep::Conflict);

    // A dry run into a folder that is not there leaves it not there.
    fs::remove_all(Dest());
    outcome = Mirror(dry);
    EXPECT_EQ(outcome.nWritten, 4);
    EXPECT_FALSE(fs::exists(Dest()));
}

TEST_P(MirrorTest, APlantedLinkIsNeverFollowed) {
    const fs::path victim = m_base / "victim.txt", other = m_base / "other.txt";
    PutFile(victim, "precious");
    PutFile(other, "precious too");
    PutFile(Site() / kChinese, "site bytes");
    PutFile(Site() / "linked.htm", "site bytes");
    fs::create_directories(Dest() / "文档");
    // At the temporary's first name, and at the file's own name.
    fs::create_symlink(victim, Dest() / (kChinese + ".sitedock-part"));
    fs::create_symlink(other, Dest() / "linked.htm");
    LogIn();

    CStepLog log;
    MirrorOutcome outcome = Mirror({}, &log);
    EXPECT_EQ(log.steps[kChinese], MirrorStep::New) << Reported();
    EXPECT_EQ(log.steps["linked.htm"], MirrorStep::Conflict);
    EXPECT_EQ(ReadFile(Dest() / kChinese), "site bytes");
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_EQ(ReadFile(other), "precious too");
    EXPECT_TRUE(fs::is_symlink(Dest() / (kChinese + ".sitedock-part")));
    EXPECT_TRUE(fs::is_symlink(Dest() / "linked.htm"));

    // Overwriting replaces the link itself, never what it leads to.
    MirrorOptions overwrite;
    overwrite.bOverwrite = true;
    outcome = Mirror(overwrite);
    EXPECT_EQ(outcome.nFailed, 0);
    EXPECT_FALSE(fs::is_symlink(Dest() / "linked.htm"));
    EXPECT_EQ(ReadFile(Dest() / "linked.htm"), "site bytes");
    EXPECT_EQ(ReadFile(other), "precious too");
}

// A folder of the destination that is a link leads elsewhere: nothing is
// written through it, even when asked to overwrite, and it is a conflict.
TEST_P(MirrorTest, AFolderLinkInsideTheDestinationIsNeverWrittenThrough) {
    const fs::path elsewhere = m_base / "别处 folder";
    fs::create_directories(elsewhere);
    PutFile(Site() / "img/a.gif", "GIF89a");
    PutFile(Site() / "文档 一/深/b.htm", "b");
    PutFile(Site() / "index.htm", "home");
    fs::create_directories(Dest() / "文档 一");
    fs::create_directory_symlink(elsewhere, Dest() / "img");
    fs::create_directory_symlink(elsewhere, Dest() / "文档 一/深");
    LogIn();

    for (bool bOverwrite : {false, true}) {
        SCOPED_TRACE(bOverwrite ? "--overwrite" : "plain");
        MirrorOptions options;
        options.bOverwrite = bOverwrite;
        CStepLog log;
        const MirrorOutcome outcome = Mirror(options, &log);
        EXPECT_TRUE(outcome.bComplete) << Reported();
        EXPECT_EQ(log.steps["img/a.gif"], MirrorStep::Conflict);
        EXPECT_EQ(log.steps["文档 一/深/b.htm"], MirrorStep::Conflict);
        EXPECT_EQ(outcome.nConflicts, 2);
        EXPECT_TRUE(fs::is_empty(elsewhere));
        EXPECT_EQ(ReadFile(Dest() / "index.htm"), "home");
    }
}

TEST_P(MirrorTest, AListedPartNameBesideItsFileKeepsBoth) {
    PutFile(Site() / "X.htm", "the file");
    PutFile(Site() / "X.htm.sitedock-part", "a file of that name");
    LogIn();
    for (const char* version : {"", " v2", " v3"}) {
        PutFile(Site() / "X.htm", std::string("the file") + version);
        MirrorOutcome outcome = Mirror();
        EXPECT_EQ(outcome.nFailed + outcome.nConflicts, 0) << version;
        EXPECT_EQ(Tree(Dest()), Tree(Site())) << version;
    }
}

TEST_P(MirrorTest, AReadCutShortWithoutLengthReplacesNothing) {
    // Half of it lies outside the range "4.88 KB" stands for.
    PutFile(Site() / "big.bin", RandomBytes(5000, 1));
    PutFile(Site() / "small.htm", "small v1");
    LogIn();
    ASSERT_EQ(Mirror().nWritten, 2);
    PutFile(Site() / "big.bin", RandomBytes(5000, 2));
    PutFile(Site() / "small.htm", "small v2");
    m_service->SetFault(EmulatorExchange::Public, EmulatorFault::CutUnsized);
    CStepLog log;
    MirrorOutcome outcome = Mirror({}, &log);
    m_service->ResetFaults();
    EXPECT_EQ(outcome.nFailed, 2);
    EXPECT_NE(log.failures["big.bin"].find("服务列出的大小是 4.88 KB"), std::string::npos)
        << log.failures["big.bin"];
    EXPECT_EQ(ReadFile(Dest() / "big.bin"), RandomBytes(5000, 1));
    EXPECT_EQ(ReadFile(Dest() / "small.htm"), "small v1");
    EXPECT_EQ(Tree(Dest()).size(), 2u) << "no temporary left behind";

    // With the length announced, a cut read fails the same way.
    m_service->SetFault(EmulatorExchange::Public, EmulatorFault::CutBody);
    outcome = Mirror();
    m_service->ResetFaults();
    EXPECT_EQ(outcome.nFailed, 2);
    EXPECT_EQ(ReadFile(Dest() / "small.htm"), "small v1");
}

// A read that fails leaves neither its temporary file nor a folder made for
// it; once whole, a file of many pieces lands byte-exact and hashed right (the
// next run finds it identical).
TEST_P(MirrorTest, AFailedReadLeavesNothingAndAWholeOneLandsByteExact) {
    const std::string big = RandomBytes(3 << 20, 7);
    PutFile(Site() / "新 文件夹/深 处/big.bin", big);
    PutFile(Site() / "fresh.htm", "fresh");
    LogIn();
    for (EmulatorFault fault : {EmulatorFault::CutUnsized, EmulatorFault::CutBody}) {
        m_service->SetFault(EmulatorExchange::Public, fault);
        const MirrorOutcome outcome = Mirror();
        m_service->ResetFaults();
        EXPECT_EQ(outcome.nFailed, 2) << Reported();
        EXPECT_TRUE(fs::is_empty(Dest())) << "a temporary file or a folder was left";
    }
    CStepLog first;
    EXPECT_EQ(Mirror({}, &first).nWritten, 2) << Reported();
    EXPECT_EQ(first.steps["新 文件夹/深 处/big.bin"], MirrorStep::New);
    EXPECT_TRUE(ReadFile(Dest() / "新 文件夹/深 处/big.bin") == big) << "not byte-exact";
    EXPECT_EQ(Tree(Dest()).size(), 2u) << "no temporary left behind";
    CStepLog second;
    Mirror({}, &second);
    EXPECT_EQ(second.steps["新 文件夹/深 处/big.bin"], MirrorStep::Identical);
    EXPECT_EQ(second.steps["fresh.htm"], MirrorStep::Identical);
}

// What a killed read leaves (a temporary file) goes in the next run; a site
// file whose name looks like one is the site's, saved and kept.
TEST_P(MirrorTest, TemporariesOfAKilledRunGoAndAListedNameLikeThemStays) {
    const std::string listedLikeOne = ".sitedock-read-0123456789abcdef.part";
    PutFile(Site() / "a.htm", "a");
    PutFile(Site() / "sub/b.htm", "b");
    PutFile(Site() / listedLikeOne, "the site's own");
    PutFile(Dest() / ".sitedock-read-fedcba9876543210.part", "half of a read");
    PutFile(Dest() / "sub/.sitedock-read-00112233445566ff.part", "half of a read");
    PutFile(Dest() / ".sitedock-read-mine.part", "the user's");
    LogIn();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        CStepLog log;
        const MirrorOutcome outcome = Mirror({}, &log);
        EXPECT_EQ(outcome.nFailed + outcome.nConflicts, 0) << Reported();
        EXPECT_EQ(log.steps[listedLikeOne], run == 0 ? MirrorStep::New : MirrorStep::Identical);
        EXPECT_EQ(Tree(Dest()),
                  (std::map<std::string, std::string>{{"a.htm", "a"},
                                                      {"sub/b.htm", "b"},
                                                      {listedLikeOne, "the site's own"},
                                                      {".sitedock-read-mine.part", "the user's"}}));
    }
}

// The listing says 5 bytes; the public page goes on and on without a length.
TEST(MirrorReadsTest, AReadLongerThanTheListedSizeStopsAtItsBound) {
    const std::string page =
        "<script>function delfunc(filename) { document.location = "
        "'/MembersA/siteManager.jsp?token=t&section=file&action=delete&path=' + "
        "folder + '&filename=' + filename + '&next=refresh'; }</script>"
        "<form method=\"post\" action=\"/Members/processUpload.jsp?token=t\"></form>"
        "<table><tr><td><input type=\"checkbox\" name=\"f\" value = \"a.txt\"></td>"
        "<td align=\"right\">5</td></tr></table>";
    const std::string endless(4 << 20, 'x');
    CScriptedServer server([&](CServerConnection& c) {
        const std::string request = c.ReadRequest();
        if (request.find("siteManager") != std::string::npos) {
            c.Write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + page);
        } else {
            c.Write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + endless);
        }
        c.Close();
    });
    CRecordingReporter reporter;
    CSiteManager site(reporter);
    site.m_strSiteManagerUrl = server.Url("/MembersA/siteManager.jsp?token=t");
    const fs::path base =
        fs::temp_directory_path() / ("sitedock-mirror-long-" + std::to_string(::getpid()));
    fs::remove_all(base);
    CMirrorRecord record;
    CStepLog log;
    MirrorOutcome outcome =
        MirrorSite(site, {server.Url(""), "ann"}, (base / "dest").string(), record, {}, &log);
    EXPECT_EQ(outcome.nFailed, 1);
    EXPECT_NE(log.failures["a.txt"].find("比服务列出的大小长"), std::string::npos)
        << log.failures["a.txt"];
    EXPECT_TRUE(Tree(base / "dest").empty()) << "no temporary left behind";
    fs::remove_all(base);
}

// Three significant digits: each text stands for every size that prints as it.
TEST(ListedSizeTest, EachTextStandsForTheSizesThatPrintAsIt) {
    const struct {
        std::string text;
        uint64_t nLow, nHigh;
    } cases[] = {
        {"0 bytes", 0, 0},
        {"1023 bytes", 1023, 1023},
        {"1.00 KB", 1024, 1034},
        {"2.00 KB", 2048, 2058},
        {"4.88 KB", 4998, 5007},
        {"9.99 KB", 10230, 10239},
        {"10.0 KB", 10240, 10342},
        {"100 KB", 102400, 103423},
        {"999 KB", 1022976, 1023999},
        {"1.00 MB", 1048576, 1059839},
        {"0.97 GB", 1048576000, 1052770303},
        {"15.9 EB", 18331902283211603968ull, 18446744073709551615ull},
    };
    for (const auto& c : cases) {
        const std::optional<ListedSizeRange> range = RangeOfListedSize(c.text);
        ASSERT_TRUE(range) << c.text;
        EXPECT_EQ(range->nLow, c.nLow) << c.text;
        EXPECT_EQ(range->nHigh, c.nHigh) << c.text;
    }
    for (const char* text : {"", "-", "5", "1024 bytes", "2.0 KB", "1000 KB", "1.5 bytes",
                             "2.00 kB", "2.00  KB", "2.00 KB ", " 2.00 KB", "99999 bytes"})
        EXPECT_FALSE(RangeOfListedSize(text)) << "'" << text << "'";

    // Every size lies in the range of its own text, and the range ends where the text changes.
    std::mt19937_64 random(18);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t bytes = random() >> (random() % 64);
        const std::string text = FormatByteSize(bytes);
        const std::optional<ListedSizeRange> range = RangeOfListedSize(text);
        ASSERT_TRUE(range && range->Holds(bytes)) << bytes << " " << text;
        EXPECT_TRUE(range->nLow == 0 || FormatByteSize(range->nLow - 1) != text) << text;
        EXPECT_TRUE(range->nHigh == UINT64_MAX || FormatByteSize(range->nHigh + 1) != text) << text;
    }
}

// Only the observer decides about a plain file of the user's that differs: it
// is replaced, kept, or the site's copy saved beside it under a name free then
// (past the user's own "(2)" and a name the site itself lists); a link is
// never asked about, nor is a dry run, and nothing lands outside the folder.
TEST_P(MirrorTest, TheObserverDecidesAboutTheUsersDifferingFiles) {
    const std::string binary = RandomBytes(70000, 5);
    PutFile(Site() / "文档" / "替换 it's.bin", binary);
    PutFile(Site() / "b.txt", "site b");
    PutFile(Site() / "b (3).txt", "site b3");
    PutFile(Site() / "s.htm", "site s");
    PutFile(Site() / "linked.htm", "site linked");
    PutFile(Dest() / "文档" / "替换 it's.bin", "mine r");
    PutFile(Dest() / "b.txt", "mine b");
    PutFile(Dest() / "b (2).txt", "mine b2");
    PutFile(Dest() / "s.htm", "mine s");
    const fs::path outside = m_base / "outside.htm";
    PutFile(outside, "precious");
    fs::create_symlink(outside, Dest() / "linked.htm");
    LogIn();

    struct CChooser : CStepLog {
        std::map<std::string, DifferingFileChoice> answers;
        std::map<std::string, uint64_t> asked;
        std::map<std::string, std::string> beside;
        DifferingFileChoice LocalFileDiffers(const std::string& relative, uint64_t size) override {
            asked[relative] = size;
            return answers.count(relative) ? answers[relative] : DifferingFileChoice::Keep;
        }
        void FileSavedBeside(const std::string& relative, const std::string& savedAs) override {
            beside[relative] = savedAs;
        }
    };
    CChooser dry;
    dry.answers = {{"b.txt", DifferingFileChoice::Replace}};
    MirrorOptions dryRun;
    dryRun.bDryRun = true;
    Mirror(dryRun, &dry);
    EXPECT_TRUE(dry.asked.empty()) << "a dry run asks nothing";

    CChooser chooser;
    chooser.answers = {{"文档/替换 it's.bin", DifferingFileChoice::Replace},
                       {"b.txt", DifferingFileChoice::KeepBoth},
                       {"s.htm", DifferingFileChoice::Keep}};
    const MirrorOutcome outcome = Mirror({}, &chooser);
    EXPECT_EQ(outcome.nFailed, 0) << Reported();
    EXPECT_EQ(chooser.asked, (std::map<std::string, uint64_t>{
                                 {"b.txt", 6}, {"s.htm", 6}, {"文档/替换 it's.bin", 70000}}));
    EXPECT_EQ(chooser.steps["文档/替换 it's.bin"], MirrorStep::Overwrite);
    EXPECT_EQ(chooser.steps["s.htm"], MirrorStep::Conflict);
    EXPECT_EQ(chooser.steps["linked.htm"], MirrorStep::Conflict);
    EXPECT_EQ(chooser.beside, (std::map<std::string, std::string>{{"b.txt", "b (4).txt"}}));
    EXPECT_EQ(outcome.nWritten, 3); // the replaced, "b (3)" and the copy beside
    EXPECT_EQ(outcome.nConflicts, 2);
    std::map<std::string, std::string> tree = Tree(Dest());
    EXPECT_TRUE(tree["文档/替换 it's.bin"] == binary) << "not byte-exact";
    tree.erase("文档/替换 it's.bin");
    tree.erase("../outside.htm"); // the link, as the tree follows it
    EXPECT_EQ(tree, (std::map<std::string, std::string>{{"b (2).txt", "mine b2"},
                                                        {"b (3).txt", "site b3"},
                                                        {"b (4).txt", "site b"},
                                                        {"b.txt", "mine b"},
                                                        {"s.htm", "mine s"}}));
    EXPECT_TRUE(fs::is_symlink(Dest() / "linked.htm"));
    EXPECT_EQ(ReadFile(outside), "precious");
    std::set<std::string> beside;
    for (const auto& entry : fs::directory_iterator(m_base))
        beside.insert(entry.path().filename().string());
    EXPECT_EQ(beside, (std::set<std::string>{"backup", "local", "outside.htm", "site", "state"}));

    // The copy beside is the user's now: the mirror asks about it like any other.
    PutFile(Site() / "b (4).txt", "site b4");
    CChooser again;
    Mirror({}, &again);
    EXPECT_EQ(again.asked.count("b (4).txt"), 1u);
    EXPECT_EQ(again.asked.count("文档/替换 it's.bin"), 0u) << "replaced: the mirror's copy now";
    EXPECT_EQ(ReadFile(Dest() / "b (4).txt"), "site b");
}
