// sitedock-cli's site client: the settings, the login and what every command shares.

#include "tools/cli/CliClient.h"

#include "net/SocketApi.h"
#include "ops/SiteSettings.h"
#include "platform/TextCodec.h"
#include "platform/Translation.h"
#include "platform/settings/Config.h"
#include "platform/settings/Sites.h"
#include "platform/settings/StoredSettings.h"
#include "tools/cli/Interrupt.h"
#include "tools/cli/SyncCommand.h"
#include "tools/cli/TerminalText.h"

#include <unistd.h>

#ifdef _WIN32
#include "platform/WideText.h"

#include <windows.h>
#endif

#include <cstdio>
#include <iostream>

namespace {

// The proxy host as the transport wants it: dotted-decimal IPv4 text.
bool ResolveIpv4(const std::string& host, std::string& address) {
    in_addr literal{};
    if (inet_pton(AF_INET, host.c_str(), &literal) == 1) {
        address = host;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text,
              sizeof text);
    freeaddrinfo(found);
    address = text;
    return true;
}

} // namespace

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

CCli::CCli(const CliOptions& options, const EnvironmentPasswords& env, CConsole& console)
    : m_options(options), m_env(env), m_console(console), m_reporter(console), m_site(m_reporter),
      m_bTerminal(isatty(STDOUT_FILENO) == 1) {}

// Gathers the settings, logs in and carries out the command; the exit status.
int CCli::Run() {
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

int CCli::RunCommand() {
    // A check of the local folder alone needs no login, so no password either.
    if (m_options.strCommand == "check" && !m_options.strFolder) {
        CliSiteCommand check{m_site,
                             m_console,
                             m_options,
                             StoredPublicSite(),
                             [this] { return m_reporter.Errors(); },
                             {}};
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
    if (command == "sync" || command == "mirror" || command == "get" || command == "check") {
        CliSiteCommand site{
            m_site, m_console, m_options, m_publicSite, [this] { return m_reporter.Errors(); }, {}};
        return command == "sync"     ? RunSyncCommand(site)
               : command == "mirror" ? RunMirrorCommand(site)
               : command == "get"    ? RunGetCommand(site)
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

void CCli::Fail(const std::string& message) {
    ++m_nFailures;
    m_console.Message(message);
}

// Where the public site is, from the stored settings and the options alone.
PublicSite CCli::StoredPublicSite() const {
    auto config = OpenSitedockConfig();
    std::string loginName, publicAddress;
    LoadStoredPublicSite(*config, SiteSection(m_options.strSiteId), loginName, publicAddress);
    return {m_options.strPublicAddress.value_or(publicAddress),
            m_options.strUser.value_or(loginName)};
}

// Stored settings, then the environment, then standard input and the options.
bool CCli::Configure() {
    // A config that cannot be prepared still reads, or gives the defaults; the
    // client never saves, so that is all it needs.
    auto config = OpenSitedockConfig();
    const StoredSite stored = LoadSite(*config, m_options.strSiteId);
    StoredSettings settings = stored.account;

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
        throw UsageError{Translate("没有登录名：请用 --user 给出，或先在程序的“参数设置”中保存")};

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
    m_publicSite =
        PublicSiteFor(settings.strMemberHost, settings.strPublicSiteAddress, settings.strLoginName);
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
bool CCli::ToService(const std::string& utf8, std::string& bytes) {
    if (Utf8ToService(utf8, bytes))
        return true;
    std::string shown;
    for (unsigned char c : utf8) {
        char hex[8];
        std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
        shown += hex;
    }
    Fail(TranslateWith("“%1” 不是有效的 UTF-8 文本，无法转换成服务使用的编码", {shown}));
    return false;
}

// The folder operand in the folder box's form and in the service's code page.
bool CCli::TargetFolder(const std::string& utf8, std::string& folder) {
    return ToService(NormalizeFolder(utf8), folder);
}

// The entry of the last listing that a name given here stands for, or null.
const RemoteEntry* CCli::FindListed(const std::string& name) const {
    return FindListedEntry(m_site.m_arrEntries, name);
}

// A name the service gave, as this output may carry it: escaped on a
// terminal, the raw bytes for a program that reads them.
std::string CCli::Shown(const std::string& name) const {
    return m_bTerminal ? EscapeForTerminal(name) : name;
}

// The upload record and the engine that keeps it; the record's trouble is told once.
CPublisher& CCli::Publisher() {
    if (!m_pPublisher) {
        if (!m_record.Open(CUploadRecord::DefaultPath(m_options.strSiteId)))
            m_console.Message(m_record.Message());
        m_pPublisher = std::make_unique<CPublisher>(m_site, m_record);
        m_pPublisher->SetPublicSite(m_publicSite);
    }
    return *m_pPublisher;
}

// A record that failed to keep what the run proved is a failure of the run.
void CCli::CheckRecord() {
    if (m_record.Broke() && !m_bRecordTold) {
        m_bRecordTold = true;
        Fail(m_record.Message());
    }
}

// What the engine said of one request that was not proven done.
void CCli::FailWith(const char* failed, const char* unknown, const std::string& what,
                    const PublishResult& result, int errorsBefore) {
    if (result.outcome == PublishOutcome::Unknown)
        Fail(TranslateWith(unknown, {what, result.strCause}));
    else if (!result.strCause.empty())
        Fail(TranslateWith(failed, {what, result.strCause}));
    else if (m_reporter.Errors() == errorsBefore)
        Fail(TranslateWith(TR_NOOP("%1 失败"), {what}));
}
