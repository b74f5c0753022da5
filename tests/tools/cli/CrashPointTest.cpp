// sitedock-cli killed at every exchange boundary of a few sync runs, then run
// again to the end. After each kill every row of the upload record must still
// describe the bytes the site holds, and the last run must leave the site equal
// to the local folder. The real binary runs against the emulation through a
// forwarder that counts the exchanges and kills the client at one of them.
#include "ops/sync/ContentHash.h"
#include "platform/TextCodec.h"
#include "tests/support/EmulatedService.h"
#include "tests/tools/cli/ExchangeForwarder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Relative path (UTF-8, '/') to bytes.
using Tree = std::map<std::string, std::string>;

// "{local}" in a step's arguments is the local folder.
using Args = std::vector<std::string>;

struct Scenario {
    const char* name;
    Tree local;                 // the local folder the site is first synced from
    Args setup;                 // run once, whole, before the measured steps; empty: none
    Tree changed;               // the local folder then (before the measured steps)
    std::vector<Args> measured; // the steps killed at each boundary
    std::optional<Tree> revert; // the local folder after the kill, when the user changes it
    Args final;                 // run to the end after the kill
};

const Tree kFolder = {
    {"index.htm", "<html>首页</html>"},
    {"日记/第一天.htm", "<p>晴，去了海边</p>"},
    {"日记/旅行 笔记.txt", "海边的风很大"},
    {"img/a.gif", "GIF89a-AAAA"},
};

Tree With(Tree tree, const Tree& changes) {
    for (const auto& [path, bytes] : changes)
        tree[path] = bytes;
    return tree;
}

Tree Without(Tree tree, std::initializer_list<const char*> paths) {
    for (const char* path : paths)
        tree.erase(path);
    return tree;
}

void PrintTo(const Scenario& s, std::ostream* out) {
    *out << s.name;
}

std::vector<Scenario> Scenarios() {
    const Args sync = {"sync", "{local}"};
    const Args syncDelete = {"sync", "{local}", "--delete"};
    // The way a user settles what a killed run left unknown.
    const Args settle = {"sync", "{local}", "--delete", "--by-content"};
    // Same sizes, other bytes.
    const Tree edited =
        With(kFolder, {{"index.htm", "<html>主页</html>"}, {"日记/旅行 笔记.txt", "山里的风很小"}});
    const Tree withOld =
        With(kFolder, {{"日记/旧 文章.htm", "<p>旧的</p>"}, {"img/b.gif", "GIF89a-BBBB"}});
    const Tree moved = With(Without(kFolder, {"日记/第一天.htm"}),
                            {{"img/第一天.htm", kFolder.at("日记/第一天.htm")}});
    const Tree twoGifs = With(kFolder, {{"img/b.gif", "GIF89a-BBBB"}});
    return {
        {"new_files", kFolder, {}, kFolder, {syncDelete}, {}, settle},
        {"same_size_edits", kFolder, sync, edited, {sync}, {}, settle},
        // The edit goes up, the run is killed, the user takes the edit back.
        {"reverted_edit", kFolder, sync, edited, {sync}, kFolder, settle},
        {"deletions", withOld, sync, kFolder, {syncDelete}, {}, settle},
        {"move_between_folders",
         kFolder,
         sync,
         moved,
         {{"mv", "/日记/第一天.htm", "/img/"}, syncDelete},
         {},
         settle},
        // Reading the site back into the folder it came from: a read killed
        // half-way leaves its temporary file, which the next mirror takes away.
        {"mirror_back", kFolder, sync, kFolder, {{"mirror", "{local}"}}, {}, {"mirror", "{local}"}},
        // Two files of one size swapped on the site only: the sync must put them back.
        {"swap_on_site",
         twoGifs,
         sync,
         twoGifs,
         {{"mv", "/img/a.gif", "/img/c.gif"},
          {"mv", "/img/b.gif", "/img/a.gif"},
          {"mv", "/img/c.gif", "/img/b.gif"},
          sync},
         {},
         settle},
    };
}

void PutFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Makes `dir` hold `tree`, touching only files that change, as an editor would.
void SetTree(const fs::path& dir, const Tree& tree) {
    std::vector<fs::path> gone;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() &&
            !tree.count(fs::relative(entry.path(), dir).generic_string()))
            gone.push_back(entry.path());
    for (const fs::path& path : gone)
        fs::remove(path);
    for (const auto& [name, bytes] : tree) {
        const fs::path path = dir / fs::u8path(name);
        if (fs::exists(path) && ReadFile(path) == bytes)
            continue;
        const bool bExisted = fs::exists(path);
        const auto before = bExisted ? fs::last_write_time(path) : fs::file_time_type{};
        PutFile(path, bytes);
        // An edit within the clock's tick of the last one still shows a new time.
        if (bExisted && fs::last_write_time(path) <= before)
            fs::last_write_time(path, before + std::chrono::seconds(1));
    }
}

// A copy that keeps the files' times, as a restored backup would.
void CopyTree(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(from))
        if (entry.is_regular_file())
            fs::last_write_time(to / fs::relative(entry.path(), from),
                                fs::last_write_time(entry.path()));
}

// Every file under `dir` but the emulation's unfinished uploads.
Tree ReadTree(const fs::path& dir) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() &&
            entry.path().filename().string().rfind(".sitedock-upload-", 0) != 0)
            tree[fs::relative(entry.path(), dir).generic_string()] = ReadFile(entry.path());
    return tree;
}

struct RecordRow {
    std::string strPath; // from the site root, UTF-8
    uint64_t nSize = 0;
    std::string strHash;
};

// The upload record as the client left it, read with SQLite directly.
std::vector<RecordRow> ReadRecord(const fs::path& file, std::string& error) {
    std::vector<RecordRow> rows;
    if (!fs::exists(file))
        return rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT remote_path, size, sha256 FROM uploads", -1, &select,
                           nullptr) != SQLITE_OK) {
        error = "the upload record cannot be read: " + std::string(sqlite3_errmsg(db));
    } else {
        int step;
        while ((step = sqlite3_step(select)) == SQLITE_ROW) {
            const auto* path = static_cast<const char*>(sqlite3_column_blob(select, 0));
            const auto* hash = reinterpret_cast<const char*>(sqlite3_column_text(select, 2));
            rows.push_back(
                {ServiceToUtf8(std::string(path, size_t(sqlite3_column_bytes(select, 0)))),
                 uint64_t(sqlite3_column_int64(select, 1)), hash ? hash : ""});
        }
        if (step != SQLITE_DONE)
            error = "the upload record cannot be read: " + std::string(sqlite3_errmsg(db));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return rows;
}

std::string Short(const std::string& hash) {
    return hash.substr(0, 8);
}

// What is wrong with the record against the site, one line each; empty when it holds.
std::vector<std::string> RecordDivergences(const fs::path& recordFile, const fs::path& site) {
    std::string error;
    std::vector<RecordRow> rows = ReadRecord(recordFile, error);
    std::vector<std::string> found;
    if (!error.empty())
        found.push_back(error);
    for (const RecordRow& row : rows) {
        const fs::path file = site / fs::u8path(row.strPath.substr(1));
        if (!fs::is_regular_file(file)) {
            found.push_back("record row " + row.strPath + ": the site has no such file");
            continue;
        }
        const std::string bytes = ReadFile(file);
        if (HashBytes(bytes) != row.strHash || bytes.size() != row.nSize)
            found.push_back("record row " + row.strPath + ": " + std::to_string(row.nSize) +
                            " bytes " + Short(row.strHash) + ", the site holds " +
                            std::to_string(bytes.size()) + " bytes " + Short(HashBytes(bytes)));
    }
    return found;
}

std::vector<std::string> TreeDivergences(const Tree& local, const Tree& site) {
    std::vector<std::string> found;
    for (const auto& [path, bytes] : local) {
        auto it = site.find(path);
        if (it == site.end())
            found.push_back("site lacks " + path);
        else if (it->second != bytes)
            found.push_back("site holds other bytes for " + path);
    }
    for (const auto& [path, bytes] : site)
        if (!local.count(path))
            found.push_back("site keeps " + path + ", gone locally");
    return found;
}

struct ClientRun {
    int nStatus = -1;     // exit status, -1 when it did not exit
    bool bKilled = false; // stopped by the forwarder
    std::string strOut;   // standard output and error
};

// The exchange as a short label: method, page, and the page's action.
std::string Label(const std::string& requestLine) {
    std::istringstream in(requestLine);
    std::string method, target;
    in >> method >> target;
    std::string label = method + " ";
    // The path as the name it stands for.
    const std::string path = target.substr(0, target.find('?'));
    for (size_t i = 0; i < path.size(); ++i)
        if (path[i] == '%' && i + 2 < path.size()) {
            label += char(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            label += path[i];
        }
    const size_t action = target.find("action=");
    if (action != std::string::npos)
        label += " " + target.substr(action, target.find('&', action) - action);
    return label;
}

// One site, local folder and client state with their own emulation and
// forwarder, so that crash points can be tried side by side.
class CRig {
public:
    CRig(const Scenario& scenario, const fs::path& dir) : m_scenario(scenario), m_dir(dir) {}
    ~CRig() {
        m_service.reset();
        fs::remove_all(m_dir);
        fs::remove_all(Start());
    }

    // A fresh site, local folder and client state, synced as the scenario
    // starts; the local folder then changed as it says. Empty, or what failed.
    std::string Prepare() {
        if (!m_bStarted) {
            std::string error;
            if (!m_forwarder.Start(error))
                return error;
            m_bStarted = true;
        }
        m_service.reset();
        fs::remove_all(m_dir);
        // The state after the first sync is made once and copied for every point.
        const bool bMade = fs::exists(Start());
        if (bMade)
            CopyTree(Start(), m_dir);
        for (const char* folder : {"site/日记", "site/img", "local", "home", "config", "state"})
            fs::create_directories(m_dir / fs::u8path(folder));
        m_service = StartEmulatedService(m_dir / "site");
        // The login sends the client on to the forwarder, not around it.
        m_service->SetLoginRedirectHost(m_forwarder.HostPort());
        m_forwarder.Arm(0, CrashPoint::Sent);
        m_forwarder.Target(m_service->Port());
        if (!bMade) {
            SetTree(m_dir / "local", m_scenario.local);
            if (!m_scenario.setup.empty()) {
                const ClientRun setup = RunClient(m_scenario.setup);
                if (setup.nStatus != 0)
                    return "the first sync failed: " + setup.strOut;
            }
            SetTree(m_dir / "local", m_scenario.changed);
            CopyTree(m_dir, Start());
        }
        m_forwarder.Target(m_service->Port()); // the measured steps count from 1
        return {};
    }

    // The measured steps, stopped at `point` of exchange `exchange` (0: none).
    // True when the kill came.
    bool RunMeasured(int exchange, CrashPoint point, std::string& log) {
        m_forwarder.Arm(exchange, point);
        bool bKilled = false;
        for (const Args& step : m_scenario.measured) {
            const ClientRun run = RunClient(step);
            log += run.strOut;
            if (run.bKilled) {
                bKilled = true;
                break;
            }
        }
        m_forwarder.Arm(0, CrashPoint::Sent);
        return bKilled;
    }

    std::vector<std::string> Exchanges() const { return m_forwarder.RequestLines(); }
    size_t RecordRows() const {
        std::string error;
        return ReadRecord(m_dir / "state/Sitedock/upload-record.sqlite3", error).size();
    }

    // What diverges once the measured steps ran as far as they did: the record
    // now, then after the run to the end, the site and the record again.
    std::vector<std::string> Check() {
        const fs::path record = m_dir / "state/Sitedock/upload-record.sqlite3";
        std::vector<std::string> found = RecordDivergences(record, m_dir / "site");
        if (m_scenario.revert)
            SetTree(m_dir / "local", *m_scenario.revert);
        const ClientRun last = RunClient(m_scenario.final);
        if (last.nStatus != 0)
            found.push_back("the run to the end exits " + std::to_string(last.nStatus) + ": " +
                            last.strOut.substr(0, 600));
        for (const std::string& d :
             TreeDivergences(ReadTree(m_dir / "local"), ReadTree(m_dir / "site")))
            found.push_back("after the run to the end, " + d);
        for (const std::string& d : RecordDivergences(record, m_dir / "site"))
            found.push_back("after the run to the end, " + d);
        return found;
    }

private:
    fs::path Start() const { return m_dir.string() + "-start"; }

    // Runs the client through the forwarder, which may kill it; bounded in time.
    ClientRun RunClient(const Args& step) {
        std::vector<std::string> full = {SITEDOCK_CLI_PATH,
                                         "--member-host",
                                         m_forwarder.HostPort(),
                                         "--public-address",
                                         "http://" + m_forwarder.HostPort(),
                                         "--user",
                                         kEmulatedUser};
        for (const std::string& a : step)
            full.push_back(a == "{local}" ? (m_dir / "local").string() : a);
        std::vector<std::string> env = {"SITEDOCK_PASSWORD=" + std::string(kEmulatedPassword),
                                        "HOME=" + (m_dir / "home").string(),
                                        "XDG_CONFIG_HOME=" + (m_dir / "config").string(),
                                        "XDG_STATE_HOME=" + (m_dir / "state").string(),
                                        "PATH=/usr/bin:/bin",
                                        "LANG=C.UTF-8"};
        auto pointers = [](std::vector<std::string>& texts) {
            std::vector<char*> p;
            for (std::string& t : texts)
                p.push_back(t.data());
            p.push_back(nullptr);
            return p;
        };
        std::vector<char*> argv = pointers(full), envp = pointers(env);
        const std::string out = (m_dir / "out").string();
        ClientRun run;
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(in, 0);
            ::dup2(outFd, 1);
            ::dup2(outFd, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in);
        ::close(outFd);
        if (pid < 0) {
            run.strOut = "cannot start the client";
            return run;
        }
        m_forwarder.SetClient(pid);
        // A client that hangs is ended; the run then shows as not exited.
        std::mutex mutex;
        std::condition_variable ended;
        bool bEnded = false;
        std::thread bound([&] {
            std::unique_lock lock(mutex);
            if (!ended.wait_for(lock, std::chrono::seconds(120), [&] { return bEnded; }))
                ::kill(pid, SIGKILL);
        });
        // Waited for without reaping, so that no kill can reach another process of that id.
        siginfo_t info{};
        while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        m_forwarder.SetClient(-1);
        {
            std::lock_guard lock(mutex);
            bEnded = true;
        }
        ended.notify_all();
        bound.join();
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.bKilled = m_forwarder.Killed() && WIFSIGNALED(status);
        run.strOut = ReadFile(out);
        return run;
    }

    const Scenario& m_scenario;
    fs::path m_dir;
    CExchangeForwarder m_forwarder;
    bool m_bStarted = false;
    std::unique_ptr<CServiceEmulator> m_service;
};

struct PointResult {
    std::string strName;
    std::vector<std::string> arrFound;
};

std::string Cell(const PointResult& result) {
    return result.arrFound.empty() ? "ok"
                                   : "DIVERGES(" + std::to_string(result.arrFound.size()) + ")";
}

// The client mostly waits out the service's pauses: points are tried side by side.
constexpr int kRigs = 8;

class CrashPointTest : public ::testing::TestWithParam<Scenario> {};

} // namespace

TEST_P(CrashPointTest, EveryKillLeavesTheRecordTrueAndTheNextRunFinishes) {
    const Scenario& s = GetParam();
    const fs::path base =
        fs::temp_directory_path() / ("sitedock-crash-" + std::to_string(::getpid()) + "-" + s.name);
    // The run without a kill: how many exchanges there are, and what each is.
    PointResult whole{"no kill", {}};
    std::vector<std::string> exchanges;
    {
        CRig rig(s, base / "dry");
        const std::string failed = rig.Prepare();
        ASSERT_EQ(failed, "");
        std::string log;
        ASSERT_FALSE(rig.RunMeasured(0, CrashPoint::Sent, log));
        exchanges = rig.Exchanges();
        whole.arrFound = rig.Check();
        // The record is read where the client keeps it, or every check would hold.
        ASSERT_GT(rig.RecordRows(), 0u);
        ASSERT_FALSE(exchanges.empty()) << log;
        // Bounded: the scenarios are a few exchanges long.
        ASSERT_LT(exchanges.size(), 100u) << log;
    }

    // Each exchange when the service has the request, and when the client has
    // the answer; after the last answer the run ends by itself, as without a kill.
    const int n = int(exchanges.size());
    std::vector<std::pair<int, CrashPoint>> points;
    for (int k = 1; k <= n; ++k) {
        points.emplace_back(k, CrashPoint::Sent);
        if (k < n)
            points.emplace_back(k, CrashPoint::Answered);
    }
    std::vector<PointResult> results(points.size());
    std::atomic<size_t> next{0};
    auto work = [&](int index) {
        CRig rig(s, base / std::to_string(index));
        for (size_t i; (i = next++) < points.size();) {
            const auto [k, point] = points[i];
            const std::string label = Label(exchanges[size_t(k) - 1]);
            PointResult& result = results[i];
            result.strName = std::to_string(k) + (point == CrashPoint::Sent ? "s" : "a");
            if (const std::string failed = rig.Prepare(); !failed.empty()) {
                result.arrFound.push_back(failed);
                continue;
            }
            std::string log;
            if (!rig.RunMeasured(k, point, log))
                result.arrFound.push_back("the client was not killed there: it took other "
                                          "exchanges\n" +
                                          log);
            else if (rig.Exchanges().size() < size_t(k) ||
                     Label(rig.Exchanges()[size_t(k) - 1]) != label)
                result.arrFound.push_back("exchange " + std::to_string(k) + " was another one");
            const std::vector<std::string> checked = rig.Check();
            result.arrFound.insert(result.arrFound.end(), checked.begin(), checked.end());
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < kRigs; ++i)
        workers.emplace_back(work, i);
    for (std::thread& worker : workers)
        worker.join();
    fs::remove_all(base);

    // Each divergence once, with the points that show it.
    std::ostringstream table, details;
    std::vector<std::pair<std::string, std::string>> seen; // divergence, points
    int nDiverging = 0;
    auto note = [&](const PointResult& result) {
        nDiverging += !result.arrFound.empty();
        for (const std::string& d : result.arrFound) {
            auto it = std::find_if(seen.begin(), seen.end(), [&](auto& e) { return e.first == d; });
            if (it == seen.end())
                seen.emplace_back(d, result.strName);
            else
                it->second += ", " + result.strName;
        }
    };
    table << "crash points of " << s.name << ": " << n << " exchanges\n"
          << "  k  exchange                                      sent          answered\n";
    for (size_t i = 0, k = 1; i < points.size(); ++k) {
        const PointResult& sent = results[i++];
        note(sent);
        std::string answered = "(the end)";
        if (int(k) < n) {
            answered = Cell(results[i]);
            note(results[i++]);
        }
        char line[200];
        std::snprintf(line, sizeof line, "%3zu  %-44s  %-12s  %s\n", k,
                      Label(exchanges[k - 1]).substr(0, 44).c_str(), Cell(sent).c_str(),
                      answered.c_str());
        table << line;
    }
    note(whole);
    table << "  no kill: " << Cell(whole) << "\n"
          << "  " << nDiverging << " of " << points.size() + 1 << " points diverge\n";
    for (const auto& [d, where] : seen)
        details << "  " << d << "\n    at: " << where << "\n";
    std::printf("%s%s", table.str().c_str(), details.str().c_str());
    EXPECT_EQ(nDiverging, 0) << "see the table above";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CrashPointTest, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });
