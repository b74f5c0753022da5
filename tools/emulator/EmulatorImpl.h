#pragma once

// What the emulation's own files share: its internals, not for its users.

#include "tools/emulator/EmulatorPages.h"
#include "tools/emulator/EmulatorSite.h"
#include "tools/emulator/EmulatorText.h"
#include "tools/emulator/ServiceEmulator.h"

#include <httplib.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

using Clock = std::chrono::steady_clock;

using Clock = std::chrono::steady_clock;

inline constexpr const char* kHtml = "text/html; charset=GBK";
// The spare pages name their charset in a <meta> tag instead.
inline constexpr const char* kSpareHtml = "text/html";
inline constexpr const char* kControlPrefix = "/__emulator__/";
inline constexpr int kWaitSliceMs = 50;
inline constexpr int kSilentMaxMs = 60000;
inline constexpr size_t kHeadMax = 64 * 1024;
inline constexpr size_t kFormMax = 64 * 1024;
inline constexpr size_t kDirFieldMax = 4096;
inline constexpr size_t kSessionsKept = 64;
inline constexpr size_t kRequestsKept = 100000;
inline constexpr size_t kWorkerThreads = 16;

// Request parsing (EmulatorRequest.cpp).
bool EqualsNoCase(const std::string& a, const std::string& b);
// The path and the query of a target, also of one in absolute form.
void SplitTarget(const std::string& target, std::string& path, std::string& query);
// The request line and header fields, in the order they came.
EmulatorRequest ParseHead(const std::string& head);

template <typename T> bool ParseNumber(const std::string* text, T& value) {
    if (text == nullptr || text->empty())
        return false;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    return error == std::errc() && end == text->data() + text->size() && value >= 0;
}

class CEmulatorHttpServer;

struct CServiceEmulator::CImpl {
    // Out of line, where the server type is complete.
    explicit CImpl(EmulatorOptions opts);
    ~CImpl();

    // Waits `ms`, or less when the emulator stops; false when it stopped.
    bool Wait(int ms);
    bool WaitUntil(Clock::time_point due);
    bool Stopping() const { return m_bStopping.load(); }

    bool TakeDrop();
    void ResetFaults();
    void Log(EmulatorRequest request);
    // False when the connection is to be reset rather than closed.
    bool ServeConnection(int fd, const std::function<void(httplib::Stream&)>& process);
    void StaySilent(int fd, const std::function<bool()>& still);
    // Which exchange a request belongs to; -1 for none of them.
    static int ExchangeOf(const EmulatorRequest& request);

    std::string NewSession(std::string& cookie);
    bool HasToken(const std::string& token);
    bool CheckSession(const httplib::Request& req, const FormFields& query, std::string& token);
    MemberPageContext Context(const std::string& token) const;

    void HandleGet(const httplib::Request& req, httplib::Response& res);
    void HandlePost(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader);
    void HandleLogin(const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& reader);
    void HandleSiteManager(const httplib::Request& req, httplib::Response& res,
                           const FormFields& query);
    void HandleUpload(const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader, const FormFields& query);
    std::string BeginUpload(const std::string& dirValue, const std::string& fileName,
                            CSiteUpload& upload, std::string& folder, std::string& name);
    void HandlePublic(const std::string& path, httplib::Response& res);
    // The control path's "fault" knob; false for an unknown name.
    bool AimFault(const std::string* exchange, const std::string* kind);
    std::string AimedFaults() const;
    void HandleControl(const httplib::Request& req, httplib::Response& res, const std::string& path,
                       const FormFields& query);
    void ShowFolder(const httplib::Request& req, httplib::Response& res,
                    const MemberPageContext& context, const std::string& folder,
                    const std::string& message);
    PageStyle Style() const { return m_ePageStyle.load(); }
    // A member page as the answer, framed as its style wants.
    void Answer(const httplib::Request& req, httplib::Response& res, std::string page) const;
    static void Drain(const httplib::Request& req, const httplib::ContentReader& reader);

    EmulatorOptions m_options;
    CEmulatorSite m_site;
    std::string m_strHostPort;
    std::string m_strPublicSite;
    uint16_t m_nPort = 0;
    int m_nRefusingSocket = -1; // holds the port after StopAndRefuse

    std::atomic<bool> m_bStopping{false};
    std::mutex m_waitMutex;
    std::condition_variable m_waitCondition;

    std::atomic<int> m_nDelayMs{0};
    std::atomic<bool> m_bSilent{false};
    std::atomic<int> m_nDropCount{0};
    std::atomic<int64_t> m_nUploadBytesPerSecond{0};
    std::atomic<EmulatorFault> m_arrFaults[kEmulatorExchangeCount] = {};
    std::atomic<PageStyle> m_ePageStyle{PageStyle::Classic};
    mutable std::mutex m_redirectMutex;
    std::string m_strRedirectHost;

    std::mutex m_sessionMutex;
    std::deque<std::pair<std::string, std::string>> m_arrSessions; // token, cookie; newest last

    mutable std::mutex m_logMutex;
    std::deque<EmulatorRequest> m_arrRequests;

    std::unique_ptr<CEmulatorHttpServer> m_pServer;
    std::thread m_listenThread;
};
