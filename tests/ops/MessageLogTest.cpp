/*
 * Checks how log entries turn into single lines, how these are read back, and how a log on disk
 * lasts from one opening to the next. Entries built by Entry carry their number in the time and
 * file name, so a test can tell from the first and last name which lines survived. A log must be
 * opened on a path for its lines to outlive it; unopened, it still holds entries in memory. Two
 * shapes of line are read: one with finished wording, and one with a kind and outcome, from which
 * LogWhat and LogCause build the words.
 */
#include "ops/MessageLog.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The cause holds a line end, a tab and a backslash, the three characters that would break a line
// or its escapes if written plainly.
LogEntry Entry(int n, bool bFailure = false) {
    LogEntry entry;
    entry.nTime = 1700000000 + n;
    entry.strFolder = "文档/";
    entry.strFile = "file " + std::to_string(n) + ".htm";
    entry.strWhat = "上传失败";
    entry.strCause = "line one\nline\ttwo \\ back";
    entry.bFailure = bFailure;
    return entry;
}

// Covers the six fields that Entry fills. Kind, outcome, target and the other flags are not
// compared here.
void ExpectSame(const LogEntry& a, const LogEntry& b) {
    EXPECT_EQ(a.nTime, b.nTime);
    EXPECT_EQ(a.strFolder, b.strFolder);
    EXPECT_EQ(a.strFile, b.strFile);
    EXPECT_EQ(a.strWhat, b.strWhat);
    EXPECT_EQ(a.strCause, b.strCause);
    EXPECT_EQ(a.bFailure, b.bFailure);
}

TEST(MessageLog, ALineCarriesTabsLineEndsAndBackslashesAndTheRestIsRefused) {
    LogEntry back;
    ASSERT_TRUE(CMessageLog::FromLine(CMessageLog::ToLine(Entry(1, true)), back));
    ExpectSame(back, Entry(1, true));
    EXPECT_EQ(CMessageLog::ToLine(Entry(1)).find('\n'), std::string::npos);
    // In order: nothing at all, a field short, a time that is no number, a flag other than 0 or 1,
    // a backslash with nothing after it, and an unknown escape.
    for (const char* bad : {"", "12\t0\ta\tb\tc", "x\t0\ta\tb\tc\td", "12\t2\ta\tb\tc\td",
                            "12\t0\ta\tb\tc\td\\", "12\t0\ta\\q\tb\tc\td"})
        EXPECT_FALSE(CMessageLog::FromLine(bad, back)) << bad;
}

TEST(MessageLog, KeptAcrossRestartsTheLastLinesOnlyAndClearedForGood) {
    CTempFolder temp{"sitedock-log"};
    // The test does not create the inner folder, yet its entries are found again later, so the log
    // has to make the folder itself.
    const std::string path = (fs::path(temp.Path()) / "状态 \"x\"" / "message-log.txt").string();
    {
        // The block ends this log's life before the file is added to from outside and opened
        // again.
        CMessageLog log;
        log.Open(path);
        ASSERT_EQ(log.Problem(), "");
        for (int i = 0; i < 3; ++i)
            log.Add(Entry(i, i == 1));
    }
    // A line cut by a crash is passed over; the others come back.
    std::ofstream(fs::u8path(path), std::ios::app | std::ios::binary) << "1700000009\t1\tcut";
    CMessageLog log;
    log.Open(path);
    // The file now holds four lines, but the cut one has too few fields and is left out.
    ASSERT_EQ(log.Entries().size(), 3u);
    ExpectSame(log.Entries()[1], Entry(1, true));
    // Nor does it swallow the next line appended.
    log.Add(Entry(3));
    {
        CMessageLog again;
        again.Open(path);
        ASSERT_EQ(again.Entries().size(), 4u);
        ExpectSame(again.Entries().back(), Entry(3));
    }

    // Past the limit the oldest go, in memory and, once reopened, on disk.
    for (int i = 4; i < int(CMessageLog::kMaxEntries) + 10; ++i)
        log.Add(Entry(i));
    // Entries 0 to kMaxEntries + 9 have been added, ten more than fit. So 0 to 9 are gone and
    // "file 10.htm" is the oldest left.
    EXPECT_EQ(log.Entries().size(), CMessageLog::kMaxEntries);
    EXPECT_EQ(log.Entries().front().strFile, "file 10.htm");
    CMessageLog reopened;
    reopened.Open(path);
    ASSERT_EQ(reopened.Entries().size(), CMessageLog::kMaxEntries);
    EXPECT_EQ(reopened.Entries().front().strFile, "file 10.htm");
    EXPECT_EQ(reopened.Entries().back().strFile,
              "file " + std::to_string(CMessageLog::kMaxEntries + 9) + ".htm");

    reopened.Clear();
    // Added after clearing, so that the next opening finds exactly one line; any older one would
    // mean that only the memory was cleared.
    reopened.Add(Entry(99));
    CMessageLog cleared;
    cleared.Open(path);
    ASSERT_EQ(cleared.Entries().size(), 1u);
    EXPECT_EQ(cleared.Entries()[0].strFile, "file 99.htm");
}

TEST(MessageLog, AnEntryWithoutATimeGetsTheTimeOfNow) {
    CMessageLog log;
    // Open is not called, and the entry's time is left unset. The bound checked is just a moment
    // long past, so the test does not depend on the clock's exact reading.
    log.Add(LogEntry{});
    EXPECT_GT(log.Entries()[0].nTime, 1700000000);
}

} // namespace

// An action is kept as its state: the line holds no words of the language it
// was made in, and reads back whole; a line an older program wrote stays as written.
TEST(MessageLog, AnActionIsKeptAsItsStateAndOlderLinesAsTheyWereWritten) {
    LogEntry moved;
    moved.nTime = 1700000100;
    moved.kind = LogKind::Rename;
    moved.outcome = LogOutcome::Failed;
    moved.bFailure = true;
    moved.strFolder = "文档/";
    // The tab in the name must be escaped in this shape of line too.
    moved.strFile = "旧\t名.htm";
    moved.strTarget = "新 名.htm";
    moved.strCause = "服务没有移动它。";
    const std::string line = CMessageLog::ToLine(moved);
    EXPECT_EQ(line.find("没有改名"), std::string::npos) << line;
    LogEntry back;
    ASSERT_TRUE(CMessageLog::FromLine(line, back)) << line;
    EXPECT_EQ(back.kind, LogKind::Rename);
    EXPECT_EQ(back.outcome, LogOutcome::Failed);
    EXPECT_EQ(back.strFile, moved.strFile);
    EXPECT_EQ(back.strTarget, moved.strTarget);
    EXPECT_EQ(back.strCause, moved.strCause);
    EXPECT_TRUE(back.bFailure);
    EXPECT_EQ(LogWhat(back), "没有改名为 新 名.htm");
    // LogWhatWords gives the sentence with its %1 still open, while LogWhat has strTarget already
    // put in.
    const LogWords words = LogWhatWords(back);
    ASSERT_NE(words.pszText, nullptr);
    EXPECT_STREQ(words.pszText, "没有改名为 %1");

    LogEntry settled;
    settled.kind = LogKind::Upload;
    settled.outcome = LogOutcome::Done;
    settled.bSettled = true;
    // Reads into the same entry as before, so every field must be set anew; the check further down
    // that bSettled is false relies on that.
    ASSERT_TRUE(CMessageLog::FromLine(CMessageLog::ToLine(settled), back));
    EXPECT_TRUE(back.bSettled);
    EXPECT_EQ(LogWhat(back), "已上传（列出文件夹后确认）");

    LogEntry held;
    held.kind = LogKind::Withheld;
    held.outcome = LogOutcome::Withheld;
    held.strCause = "无法列出文件夹 %1";
    held.strTarget = "图片/";
    // Marks the cause as a sentence with a place for strTarget: LogCause turns "%1" into "图片/".
    held.bCauseIsText = true;
    ASSERT_TRUE(CMessageLog::FromLine(CMessageLog::ToLine(held), back));
    EXPECT_TRUE(back.bCauseIsText);
    EXPECT_FALSE(back.bSettled);
    EXPECT_EQ(LogCause(back), "无法列出文件夹 图片/");

    // A download kept behind a link: its state and its cause's argument come back.
    LogEntry kept;
    kept.kind = LogKind::Download;
    kept.outcome = LogOutcome::Kept;
    kept.strFolder = "/home/用户/站点";
    kept.strFile = "图片/logo.gif";
    kept.strCause = "本地的 %1 是链接或不是文件夹，没有经由它写入";
    kept.strTarget = "图片";
    kept.bCauseIsText = true;
    ASSERT_TRUE(CMessageLog::FromLine(CMessageLog::ToLine(kept), back));
    EXPECT_EQ(back.kind, LogKind::Download);
    EXPECT_EQ(back.outcome, LogOutcome::Kept);
    EXPECT_EQ(back.strFile, kept.strFile);
    EXPECT_EQ(LogWhat(back), "没有下载：保留了本地文件");
    EXPECT_EQ(LogCause(back), "本地的 图片 是链接或不是文件夹，没有经由它写入");

    // The older shape has six fields and its wording ready-made. It becomes a Report, whose words
    // are shown as they stand, so there is no sentence to look up and pszText is null.
    ASSERT_TRUE(CMessageLog::FromLine("1600000000\t0\tRoot\ta.htm\t已上传\t", back));
    EXPECT_EQ(back.kind, LogKind::Report);
    EXPECT_EQ(LogWhat(back), "已上传");
    EXPECT_EQ(LogWhatWords(back).pszText, nullptr);
    // In order: nine fields instead of ten, an unknown kind, the kind report, which this shape
    // does not accept, and a flag field out of range.
    for (const char* bad :
         {"12\ta\tupload\tdone\t0\t0\tRoot\tf\t", "12\ta\tnothing\tdone\t0\t0\tR\tf\tt\tc",
          "12\ta\treport\tdone\t0\t0\tR\tf\tt\tc", "12\ta\tupload\tdone\t4\t0\tR\tf\tt\tc"})
        EXPECT_FALSE(CMessageLog::FromLine(bad, back)) << bad;
}
