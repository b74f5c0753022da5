// sitedock-cli: the site client on the command line, for scripts and for
// checking a connection. It reads the settings the window stores and never
// writes them.

#include "SitedockVersion.h"
#include "net/BlockingSocketException.h"
#include "net/SocketApi.h"
#include "ops/SiteSettings.h"
#include "ops/sync/Publisher.h"
#include "ops/sync/SyncNames.h"
#include "ops/sync/UploadRecord.h"
#include "platform/CoreDumps.h"
#include "platform/FileAccess.h"
#include "platform/TextCodec.h"
#include "platform/Translation.h"
#include "platform/UserLocale.h"
#include "platform/settings/Config.h"
#include "platform/settings/StoredSettings.h"
#include "site/SiteManager.h"
#include "tools/cli/CliOptions.h"
#include "tools/cli/Interrupt.h"
#include "tools/cli/SyncCommand.h"
#include "tools/cli/TerminalText.h"
#include "tools/cli/UploadProgressBar.h"

#include <unistd.h>

#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include "platform/WideText.h"

#include <shellapi.h>

#include <cstring>
#include <cwchar>
#endif

namespace {

// A usage error means that the options or operands must change; other failures, from the settings
// to the service, give kExitFailed.
constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

// The site client's failures go to stderr; any of them makes the run fail.
class CCliReporter : public ISiteErrorReporter {
public:
    explicit CCliReporter(CConsole& console) : m_console(console) {}
    void ReportError(const std::string& message) override {
        // Put compares this count before and after an upload to see whether the failure has
        // already been shown.
        ++m_nErrors;
        m_console.Message(message);
    }
    int Errors() const { return m_nErrors; }

private:
    CConsole& m_console;
    std::atomic<int> m_nErrors{0};
};

// Thrown by Configure and PlanMove from inside CCli::Run; main catches it, prints the text and
// returns kExitUsage.
struct UsageError {
    std::string strText;
};

// The passwords the environment gave, taken out of it at once: every program the
// client starts (the secret service's helpers, say) would inherit them otherwise.
struct EnvironmentPasswords {
    // An unset variable leaves the optional empty, while one set to an empty text counts as a
    // given, empty password.
    std::optional<std::string> strPassword, strProxyPassword;

    static std::optional<std::string> Take(const char* name) {
        char* value = std::getenv(name);
        if (!value)
            return std::nullopt;
        std::string taken = value;
        // The bytes go too: /proc/PID/environ shows the block the process began with.
        std::fill(value, value + taken.size(), '\0');
#ifdef _WIN32
        // The narrow copy is in the ANSI code page, which may not hold every
        // character; the wide one holds what was set.
        const std::wstring wideName(name, name + std::strlen(name));
        if (wchar_t* wide = ::_wgetenv(wideName.c_str())) {
            const size_t length = std::wcslen(wide);
            std::fill(taken.begin(), taken.end(), '\0');
            taken = WideToUtf8(wide, length);
            std::fill(wide, wide + length, L'\0');
        }
        ::_putenv_s(name, ""); // an empty value removes it
#else
        unsetenv(name);
#endif
        return taken;
    }
    static EnvironmentPasswords Take() {
        EnvironmentPasswords env;
        env.strPassword = Take("SITEDOCK_PASSWORD");
        env.strProxyPassword = Take("SITEDOCK_PROXY_PASSWORD");
        return env;
    }
};

// The proxy host as the transport wants it: dotted-decimal IPv4 text.
bool ResolveIpv4(const std::string& host, std::string& address) {
    in_addr literal{};
    // Text that is already an IPv4 address is returned unchanged and needs no name lookup.
    if (inet_pton(AF_INET, host.c_str(), &literal) == 1) {
        address = host;
        return true;
    }
    addrinfo hints{};
    // Asking for IPv4 only is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text,
              sizeof text);
    // The address is already in `text`, so the list can go; the first result is the one used.
    freeaddrinfo(found);
    address = text;
    return true;
}

// One line of standard input, without its line end; false at the end of the input.
bool ReadSecretLine(std::string& line) {
    if (!std::getline(std::cin, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
#ifdef _WIN32
    // cmd's echo and type hand a pipe the ANSI code page; a console gives its own.
    DWORD mode = 0;
    const bool bConsole = ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode);
    SystemTextToUtf8(line, bConsole ? ::GetConsoleCP() : ::GetACP());
#endif
    return true;
}

std::string LowerCase(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 0x7F can have.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

class CCli {
public:
    CCli(const CliOptions& options, const EnvironmentPasswords& env, CConsole& console)
        : m_options(options), m_env(env), m_console(console), m_reporter(console),
          m_site(m_reporter), m_bTerminal(isatty(STDOUT_FILENO) == 1) {}

    // Gathers the settings, logs in and carries out the command; the exit status.
    int Run() {
        CInterruptWatch interrupts(m_site);
        const int status = RunCommand();
        if (!CInterruptWatch::Requested())
            return status;
        m_console.Message(
            Translate("运行被中断了：正在进行的请求已中止，之后什么也没有发送。上面说结果未知的，"
                      "网站上可能是新的也可能是旧的内容；再运行一次会重新比较（大小相同的文件用 "
                      "sync --by-content 按内容比较）。"));
        return kExitInterrupted;
    }

private:
    int RunCommand() {
        // A check of the local folder alone needs no login, so no password either.
        if (m_options.strCommand == "check" && !m_options.strFolder) {
            CliSiteCommand check{m_site, m_console, m_options, StoredPublicSite(),
                                 [this] { return m_reporter.Errors(); }};
            return RunCheckCommand(check);
        }
        if (!Configure())
            return kExitFailed;
        const std::string& command = m_options.strCommand;
        // Operands are checked before the login, so that a usage error sends nothing.
        if (command == "fetch" && !CheckFetchAddress())
            return kExitUsage;
        if (command == "mv")
            PlanMove();
        if (command == "sync" || command == "mirror" || command == "check") {
            CliSiteCommand site{m_site, m_console, m_options, m_publicSite,
                                [this] { return m_reporter.Errors(); }};
            return command == "sync"     ? RunSyncCommand(site)
                   : command == "mirror" ? RunMirrorCommand(site)
                                         : RunCheckCommand(site);
        }
        if (!m_site.Login())
            return Status();
        if (command == "ls")
            Ls();
        else if (command == "folders")
            Folders();
        else if (command == "put")
            Put();
        else if (command == "rm")
            Rm();
        else if (command == "mv")
            Mv();
        else if (command == "fetch")
            Fetch();
        return Status();
    }

    // Adds the failures this class found to those the site client reported; one of either kind is
    // enough for kExitFailed.
    int Status() const { return m_nFailures + m_reporter.Errors() > 0 ? kExitFailed : kExitOk; }

    // For failures that the site client has not reported itself; using it for a reported one would
    // print a second message.
    void Fail(const std::string& message) {
        ++m_nFailures;
        m_console.Message(message);
    }

    // Where the public site is, from the stored settings and the options alone.
    PublicSite StoredPublicSite() const {
        auto config = OpenSitedockConfig();
        std::string loginName, publicAddress;
        LoadStoredPublicSite(*config, loginName, publicAddress);
        return {m_options.strPublicAddress.value_or(publicAddress),
                m_options.strUser.value_or(loginName)};
    }

    // Stored settings, then the environment, then standard input and the options.
    bool Configure() {
        // A config that cannot be prepared still reads, or gives the defaults; the
        // client never saves, so that is all it needs.
        auto config = OpenSitedockConfig();
        StoredSettings settings = LoadStoredSettings(*config);

        std::string password, proxyPassword;
        bool bPassword = false, bProxyPassword = false;
        if (m_env.strPassword) {
            password = *m_env.strPassword;
            bPassword = true;
        }
        if (m_env.strProxyPassword) {
            proxyPassword = *m_env.strProxyPassword;
            bProxyPassword = true;
        }
        if (m_options.bPasswordStdin) {
            if (!ReadSecretLine(password))
                throw UsageError{Translate("--password-stdin：标准输入中没有密码行")};
            bPassword = true;
        }
        if (m_options.bProxyPasswordStdin) {
            if (!ReadSecretLine(proxyPassword))
                throw UsageError{Translate("--proxy-password-stdin：标准输入中没有代理密码行")};
            bProxyPassword = true;
        }

        // A stored password belongs to the stored name only.
        if (m_options.strUser && *m_options.strUser != settings.strLoginName) {
            settings.strLoginName = *m_options.strUser;
            if (!bPassword)
                throw UsageError{
                    Translate("--user 给出了另一个登录名，请用 --password-stdin 或环境变量 "
                              "SITEDOCK_PASSWORD 提供它的密码")};
        }
        if (bPassword) {
            settings.strLoginPassword = password;
            settings.loginPasswordRead = {PasswordState::Read, {}};
        }
        if (settings.strLoginName.empty())
            throw UsageError{
                Translate("没有登录名：请用 --user 给出，或先在程序的“参数设置”中保存")};

        if (m_options.strProxyUser && *m_options.strProxyUser != settings.strProxyUser) {
            settings.strProxyUser = *m_options.strProxyUser;
            settings.strProxyPassword.clear();
            settings.proxyPasswordRead = {PasswordState::NotStored, {}};
        }
        if (bProxyPassword) {
            settings.strProxyPassword = proxyPassword;
            settings.proxyPasswordRead = {PasswordState::Read, {}};
        }
        if (m_options.proxy) {
            settings.nProxyType = m_options.proxy->nType;
            settings.nProxyPort = m_options.proxy->nPort;
            settings.strProxyAddress.clear();
            if (settings.nProxyType != 0 &&
                !ResolveIpv4(m_options.proxy->strHost, settings.strProxyAddress)) {
                Fail(TranslateWith("找不到代理服务器 %1 的 IPv4 地址", {m_options.proxy->strHost}));
                return false;
            }
        }
        if (m_options.strMemberHost)
            settings.strMemberHost = *m_options.strMemberHost;
        if (m_options.strPublicAddress)
            settings.strPublicSiteAddress = *m_options.strPublicAddress;
        m_publicSite = PublicSiteFor(settings.strMemberHost, settings.strPublicSiteAddress,
                                     settings.strLoginName);
        m_strPublicAddress = m_publicSite.strBase;
        m_strLoginName = settings.strLoginName;
        // An empty password in place of one that cannot be read would only be
        // blamed on the service.
        if (std::string problem = UnreadablePasswordText(settings, PasswordRemedy::CommandLine);
            !problem.empty()) {
            Fail(problem);
            return false;
        }

        if (std::string applyError = ApplyStoredSettings(m_site, settings); !applyError.empty()) {
            Fail(applyError);
            return false;
        }
        if (m_options.nTimeout)
            m_site.m_socket.m_nTimeout = *m_options.nTimeout;
        return true;
    }

    // A name from the command line in the service's code page.
    bool ToService(const std::string& utf8, std::string& bytes) {
        if (Utf8ToService(utf8, bytes))
            return true;
        std::string shown;
        // The text is not valid UTF-8, so bytes outside printable ASCII are shown in hex: 0xE9
        // appears as \xE9.
        for (unsigned char c : utf8) {
            char hex[8];
            std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
            shown += hex;
        }
        Fail(TranslateWith("“%1” 不是有效的 UTF-8 文本，无法转换成服务使用的编码", {shown}));
        return false;
    }

    // The folder operand in the folder box's form and in the service's code page.
    bool TargetFolder(const std::string& utf8, std::string& folder) {
        return ToService(NormalizeFolder(utf8), folder);
    }

    // The entry of the last listing that a name given here stands for, or null.
    const RemoteEntry* FindListed(const std::string& name) const {
        return FindListedEntry(m_site.m_arrEntries, name);
    }

    void Ls() {
        std::string folder;
        if (!TargetFolder(m_options.arrOperands.empty() ? "Root" : m_options.arrOperands[0],
                          folder) ||
            !m_site.ListFolder(folder))
            return;
        // A page without rows is an empty folder only with the folder's own marks.
        if (m_site.m_arrEntries.empty() && !m_site.LastListingHasFolderMarks())
            return Fail(TranslateWith("网站上没有文件夹 %1。", {ServiceToUtf8(folder)}));
        // The listing's rows do not say which are folders; the page's links to
        // folders do, and a folder's size cell says nothing.
        const std::string folderPart = folder == "Root" ? std::string() : folder;
        const std::vector<std::string>& folders = m_site.GetFolders();
        for (const RemoteEntry& entry : m_site.m_arrEntries) {
            const bool bFolder = std::find(folders.begin(), folders.end(),
                                           folderPart + entry.strName + "/") != folders.end();
            PrintText(stdout, "%s\t%s\n",
                      Shown(ServiceToUtf8(entry.strName) + (bFolder ? "/" : "")).c_str(),
                      bFolder ? Translate("文件夹") : entry.strSize.c_str());
        }
    }

    void Folders() {
        if (!m_site.ListFolder("Root"))
            return;
        WriteText(stdout, "Root\n");
        for (const std::string& folder : m_site.GetFolders())
            PrintText(stdout, "%s\n", Shown(ServiceToUtf8(folder)).c_str());
    }

    // A name the service gave, as this output may carry it: escaped on a
    // terminal, the raw bytes for a program that reads them.
    std::string Shown(const std::string& name) const {
        return m_bTerminal ? EscapeForTerminal(name) : name;
    }

    // The upload record and the engine that keeps it; the record's trouble is told once.
    CPublisher& Publisher() {
        if (!m_pPublisher) {
            if (!m_record.Open(CUploadRecord::DefaultPath()))
                m_console.Message(m_record.Message());
            m_pPublisher = std::make_unique<CPublisher>(m_site, m_record);
            m_pPublisher->SetPublicSite(m_publicSite);
        }
        return *m_pPublisher;
    }

    // A record that failed to keep what the run proved is a failure of the run.
    void CheckRecord() {
        if (m_record.Broke() && !m_bRecordTold) {
            m_bRecordTold = true;
            Fail(m_record.Message());
        }
    }

    // What the engine said of one request that was not proven done.
    void FailWith(const char* failed, const char* unknown, const std::string& what,
                  const PublishResult& result, int errorsBefore) {
        if (result.outcome == PublishOutcome::Unknown)
            Fail(TranslateWith(unknown, {what, result.strCause}));
        else if (!result.strCause.empty())
            Fail(TranslateWith(failed, {what, result.strCause}));
        else if (m_reporter.Errors() == errorsBefore)
            Fail(TranslateWith(TR_NOOP("%1 失败"), {what}));
    }

    void Put() {
        std::string folder;
        if (!TargetFolder(m_options.strFolder.value_or("Root"), folder))
            return;
        // Two operands of one name would both land on it: the first would be
        // replaced by the second and said to be uploaded.
        std::map<std::string, std::string> byName;
        bool bClash = false;
        for (const std::string& typed : m_options.arrOperands) {
            const std::string path = NativeLocalPath(typed);
            std::string remoteName;
            if (!Utf8ToService(LocalFileName(path), remoteName))
                continue;
            auto [at, bNew] = byName.emplace(remoteName, path);
            if (!bNew) {
                bClash = true;
                Fail(TranslateWith("%1 和 %2 在网站上是同一个名称 %3：没有上传任何文件。"
                                   "请分开上传到不同的文件夹",
                                   {at->second, path, LocalFileName(path)}));
            }
        }
        if (bClash || !m_site.ListFolder(folder))
            return;
        const CRemoteFolder target = CRemoteFolder::FromText(folder);
        const std::vector<RemoteEntry> before = m_site.m_arrEntries;
        std::vector<PublishUpload> uploads;
        for (const std::string& typed : m_options.arrOperands) {
            // The form carries the path as the system writes it.
            const std::string path = NativeLocalPath(typed);
            if (const std::string problem = RegularFileProblem(path); !problem.empty()) {
                Fail(TranslateWith("上传 %1 失败：%2", {path, problem}));
                continue;
            }
            std::string remoteName;
            if (!ToService(LocalFileName(path), remoteName))
                continue;
            const RemoteEntry* listed = FindListedEntry(before, remoteName);
            if (listed && m_options.bNoClobber) {
                Fail(TranslateWith("没有上传 %1：文件夹 %2 中已有同名文件（%3），"
                                   "--no-clobber 不替换它",
                                   {path, ServiceToUtf8(target.Text()), listed->strSize}));
                continue;
            }
            uploads.push_back({path, target, remoteName,
                               ListedBefore{listed != nullptr, listed ? listed->strSize : ""}});
        }
        if (uploads.empty())
            return;
        // A progress bar for the file that goes; the engine says what became of it.
        struct CBars : IPublishObserver {
            CCli& cli;
            const std::vector<PublishUpload>& uploads;
            std::unique_ptr<CUploadProgressBar> pBar;
            CBars(CCli& c, const std::vector<PublishUpload>& u) : cli(c), uploads(u) {}
            void UploadStarting(size_t index, int64_t total) override {
                pBar = std::make_unique<CUploadProgressBar>(cli.m_console, cli.m_site.m_progress,
                                                            uploads[index].strLocalPath, total);
            }
            void UploadSent(size_t, const PublishResult&) override { pBar.reset(); }
            bool Stopping() override { return CInterruptWatch::Requested(); }
        } bars(*this, uploads);
        const int errorsBefore = m_reporter.Errors();
        const std::vector<PublishResult> results = Publisher().Upload(uploads, &bars);
        for (size_t i = 0; i < results.size(); ++i)
            if (results[i].outcome != PublishOutcome::Done)
                FailWith(TR_NOOP("上传 %1 失败：%2"), TR_NOOP("上传 %1 结果未知：%2"),
                         uploads[i].strLocalPath, results[i], errorsBefore);
        CheckRecord();
    }

    void Rm() {
        std::string folder;
        if (!TargetFolder(m_options.strFolder.value_or("Root"), folder) ||
            !m_site.ListFolder(folder))
            return;
        const CRemoteFolder target = CRemoteFolder::FromText(folder);
        std::vector<PublishDeletion> deletions;
        std::vector<std::string> names;
        for (const std::string& utf8 : m_options.arrOperands) {
            std::string name;
            if (!ToService(utf8, name))
                continue;
            const RemoteEntry* entry = FindListedEntry(m_site.m_arrEntries, name);
            if (!entry) {
                Fail(TranslateWith("文件夹 %1 中没有 %2", {ServiceToUtf8(folder), utf8}));
                continue;
            }
            // The service gets the name back as its page spelled it.
            deletions.push_back({target, entry->strName, false});
            names.push_back(utf8);
        }
        if (deletions.empty())
            return;
        const int errorsBefore = m_reporter.Errors();
        struct CStopping : IPublishObserver {
            bool Stopping() override { return CInterruptWatch::Requested(); }
        } stopping;
        const std::vector<PublishResult> results = Publisher().Delete(deletions, &stopping);
        for (size_t i = 0; i < results.size(); ++i)
            if (results[i].outcome != PublishOutcome::Done)
                FailWith(TR_NOOP("删除 %1 失败：%2"), TR_NOOP("删除 %1 结果未知：%2"), names[i],
                         results[i], errorsBefore);
        CheckRecord();
    }

    // The two paths of mv, from the root; a new path ending in '/' keeps the name.
    void PlanMove() {
        // "a.htm" becomes "/a.htm" and an empty operand becomes "/", so back() below has a
        // character to read.
        auto fromRoot = [](std::string path) { return path[0] == '/' ? path : "/" + path; };
        m_strOldPath = fromRoot(m_options.arrOperands[0]);
        m_strNewPath = fromRoot(m_options.arrOperands[1]);
        std::string folder, name;
        SplitRemotePath(m_strOldPath, folder, name);
        // Moving /a.htm to /img/ gives /img/a.htm.
        if (!name.empty() && m_strNewPath.back() == '/')
            m_strNewPath += name;
        // Split again because the new path may just have gained its name; the test below then
        // covers both paths, as an old path ending in '/' is refused too.
        SplitRemotePath(m_strNewPath, folder, name);
        if (m_strOldPath.back() == '/' || name.empty())
            throw UsageError{Translate("mv 的路径要以文件名结尾，例如 mv /a.htm /img/a.htm")};
    }

    void Mv() {
        const std::string &oldPath = m_strOldPath, &newPath = m_strNewPath;
        std::string oldFolder, oldName, newFolder, newName;
        SplitRemotePath(oldPath, oldFolder, oldName);
        SplitRemotePath(newPath, newFolder, newName);
        PublishMove move;
        std::string oldFolderBytes, newFolderBytes;
        if (!ToService(oldFolder, oldFolderBytes) || !ToService(newFolder, newFolderBytes) ||
            !ToService(oldName, move.strName) || !ToService(newName, move.strNewName))
            return;
        move.from = CRemoteFolder::FromText(oldFolderBytes);
        move.to = CRemoteFolder::FromText(newFolderBytes);
        const int errorsBefore = m_reporter.Errors();
        const PublishResult result = Publisher().Move(move);
        if (result.outcome != PublishOutcome::Done)
            FailWith(TR_NOOP("移动 %1 失败：%2"), TR_NOOP("移动 %1 结果未知：%2"),
                     oldPath + " → " + newPath, result, errorsBefore);
        CheckRecord();
    }

    // The address of `fetch`: a web address, or a path of the public site.
    bool CheckFetchAddress() {
        std::string url = m_options.arrOperands[0];
        if (url[0] == '/' && m_strPublicAddress.empty()) {
            m_console.Message(m_publicSite.strWhyUnknown);
            return false;
        }
        if (url[0] == '/')
            url = m_strPublicAddress + "/" + m_strLoginName + url;
        for (unsigned char c : url)
            if (c <= 0x20 || c == 0x7F) {
                m_console.Message(
                    TranslateWith("网址中不能有空格或控制字符：%1", {m_options.arrOperands[0]}));
                return false;
            }
        if (LowerCase(url.substr(0, 7)) != "http://") {
            m_console.Message(
                TranslateWith("fetch 只支持 http:// 开头的网址（或以 / 开头的公开网站路径）：%1",
                              {m_options.arrOperands[0]}));
            return false;
        }
        m_strFetchUrl = url;
        return true;
    }

    // Sends one GET to the address CheckFetchAddress accepted. The response headers go to stderr
    // and the body to stdout, so a redirected output holds the body alone.
    void Fetch() {
        // The login cookie goes only to the service's own member host.
        std::string host, path;
        int port = 80;
        CHttpBlockingSocket::ParseUrl(m_strFetchUrl, host, path, port);
        std::string memberHost = LowerCase(m_site.GetMemberHost());
        // Both sides are brought to one form before comparing: lower case and no default port. A
        // member host stored as "Host:80" thus matches an address with "host", while port 8080
        // stays in the text and has to match.
        if (memberHost.size() > 3 && memberHost.compare(memberHost.size() - 3, 3, ":80") == 0)
            memberHost.resize(memberHost.size() - 3);
        const std::string target = LowerCase(host) + (port == 80 ? "" : ":" + std::to_string(port));
        // For any other host the extra headers are empty, so the login cookie is not sent there.
        const std::string headers = target == memberHost ? m_site.m_strCookie : std::string();
        try {
            const std::string body =
                m_site.m_socket.SendRequest(m_strFetchUrl, "GET", headers, "", 0, nullptr);
            const std::string head = m_site.m_socket.GetResponseHeaders();
            std::fwrite(head.data(), 1, head.size(), stderr);
            // Written by length rather than as a C string, because a body such as an image can
            // contain zero bytes.
            std::fwrite(body.data(), 1, body.size(), stdout);
            std::fflush(stdout);
        } catch (const CBlockingSocketException& e) {
            std::string detail = e.m_strText;
            // The system's error text is added only when there is a code and the message does not
            // already speak of a timeout.
            if (e.m_nErrorCode != 0 && detail.find("timeout") == std::string::npos)
                detail += TranslateWith("（%1）", {sockapi::ErrorText(e.m_nErrorCode)});
            Fail(TranslateWith("获取 %1 失败：%2", {m_strFetchUrl, detail}));
        }
    }

    const CliOptions& m_options;
    const EnvironmentPasswords& m_env;
    CConsole& m_console;
    CCliReporter m_reporter;
    CSiteManager m_site;
    CUploadRecord m_record;
    std::unique_ptr<CPublisher> m_pPublisher;
    int m_nFailures = 0;
    std::string m_strPublicAddress, m_strLoginName, m_strFetchUrl;
    std::string m_strOldPath, m_strNewPath;
    PublicSite m_publicSite;
    bool m_bTerminal;
    bool m_bRecordTold = false;
};

#ifdef _WIN32
// Windows hands main its arguments in the ANSI code page and shows the
// console's output in the OEM one: both become UTF-8, the program's own.
std::vector<std::string> Utf8Arguments() {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 0; wide != nullptr && i < count; ++i) {
        // With -1 as the length the count includes the closing zero: "ab" gives 3, hence a string
        // of n - 1 characters. The second call writes that zero onto the string's own terminator.
        int n = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(n > 0 ? static_cast<size_t>(n - 1) : 0, '\0');
        if (n > 1)
            ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argument.data(), n, nullptr, nullptr);
        arguments.push_back(std::move(argument));
    }
    ::LocalFree(wide);
    return arguments;
}
#endif

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::puts("sitedock-cli " SITEDOCK_VERSION);
        return kExitOk;
    }
    KeepMemoryOutOfCrashDumps();
    const EnvironmentPasswords env = EnvironmentPasswords::Take();
    UseUserLocale();
#ifdef _WIN32
    ::SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> utf8 = Utf8Arguments();
    std::vector<char*> utf8Argv;
    for (std::string& argument : utf8)
        utf8Argv.push_back(argument.data());
    utf8Argv.push_back(nullptr);
    argc = static_cast<int>(utf8.size());
    argv = utf8Argv.data();
#endif
    sockapi::Startup();
    BindTextCatalog();
    CliOptions options;
    if (std::string error = ParseCommandLine(argc, argv, options); !error.empty()) {
        PrintText(stderr, "sitedock-cli: %s\n%s\n", error.c_str(),
                  Translate("请用 sitedock-cli --help 查看用法。"));
        return kExitUsage;
    }
    if (options.bHelp) {
        WriteText(stdout, HelpText());
        return kExitOk;
    }

    wxInitializer wx;
    if (!wx.IsOk()) {
        PrintText(stderr, "sitedock-cli: %s\n", Translate("无法初始化程序库"));
        return kExitFailed;
    }
    CConsole console(isatty(STDERR_FILENO) == 1);
    try {
        CCli cli(options, env, console);
        return cli.Run();
    } catch (const UsageError& e) {
        console.Message(e.strText);
        return kExitUsage;
    }
}
