#include "tools/emulator/ServiceEmulator.h"

#include "platform/TextCodec.h"
#include "tools/emulator/EmulatorPages.h"
#include "tools/emulator/EmulatorSite.h"
#include "tools/emulator/EmulatorText.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHtml = "text/html; charset=GBK";
// The spare pages name their charset in a <meta> tag instead.
constexpr const char* kSpareHtml = "text/html";
constexpr const char* kControlPrefix = "/__emulator__/";
constexpr int kWaitSliceMs = 50;
constexpr int kSilentMaxMs = 60000;
constexpr size_t kHeadMax = 64 * 1024;
constexpr size_t kFormMax = 64 * 1024;
constexpr size_t kDirFieldMax = 4096;
constexpr size_t kSessionsKept = 64;
constexpr size_t kRequestsKept = 100000;
constexpr size_t kWorkerThreads = 16;

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// A request through an HTTP proxy may come in absolute form; the routes want the path.
std::string OriginForm(const std::string& target) {
    if (target.size() > 7 && EqualsNoCase(target.substr(0, 7), "http://")) {
        size_t slash = target.find('/', 7);
        return slash == std::string::npos ? std::string("/") : target.substr(slash);
    }
    return target;
}

void SplitTarget(const std::string& target, std::string& path, std::string& query) {
    std::string origin = OriginForm(target);
    size_t mark = origin.find('?');
    path = origin.substr(0, mark);
    query = mark == std::string::npos ? std::string() : origin.substr(mark + 1);
}

bool ConstantTimeEquals(const std::string& a, const std::string& b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= x ^ y;
    }
    return diff == 0;
}

bool IsLoopback(const std::string& address) {
    return StartsWith(address, "127.") || address == "::1" || StartsWith(address, "::ffff:127.");
}

// The request line and header fields, in the order they came.
EmulatorRequest ParseHead(const std::string& head) {
    EmulatorRequest request;
    size_t lineEnd = head.find('\n');
    std::string line = head.substr(0, lineEnd);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    size_t first = line.find(' ');
    size_t last = line.rfind(' ');
    if (first != std::string::npos) {
        request.strMethod = line.substr(0, first);
        request.strTarget =
            last > first ? line.substr(first + 1, last - first - 1) : line.substr(first + 1);
    }
    while (lineEnd != std::string::npos) {
        size_t start = lineEnd + 1;
        lineEnd = head.find('\n', start);
        line = head.substr(start, lineEnd == std::string::npos ? lineEnd : lineEnd - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t colon = line.find(':');
        if (line.empty() || colon == std::string::npos)
            continue;
        size_t value = line.find_first_not_of(" \t", colon + 1);
        request.arrHeaders.emplace_back(
            line.substr(0, colon), value == std::string::npos ? std::string() : line.substr(value));
    }
    return request;
}

// httplib writes header fields sorted by name. The service sends its content
// type, then the cookies, then the redirect, and the emulation keeps that order;
// the spare style sends them the other way round.
std::string ReorderHead(const std::string& head, PageStyle style) {
    static const char* const kClassic[] = {"Content-Type", "Set-Cookie", "Set-Cookie2", "Location"};
    static const char* const kSpare[] = {"Location", "Set-Cookie2", "Set-Cookie", "Content-Type"};
    const auto& kFirst = style == PageStyle::Spare ? kSpare : kClassic;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < head.size()) {
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos || end == start)
            break;
        lines.push_back(head.substr(start, end - start));
        start = end + 2;
    }
    if (lines.empty())
        return head;
    auto nameOf = [](const std::string& line) { return line.substr(0, line.find(':')); };
    std::string out = lines[0] + "\r\n";
    std::vector<bool> used(lines.size(), false);
    for (const char* name : kFirst) {
        for (size_t i = 1; i < lines.size(); ++i) {
            if (!used[i] && EqualsNoCase(nameOf(lines[i]), name)) {
                out += lines[i] + "\r\n";
                used[i] = true;
            }
        }
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        if (!used[i])
            out += lines[i] + "\r\n";
    }
    return out + "\r\n";
}

const char* PublicContentType(const std::string& path) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {"htm", "text/html"},
        {"html", "text/html"},
        {"css", "text/css"},
        {"txt", "text/plain"},
        {"js", "application/javascript"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"png", "image/png"},
        {"ico", "image/x-icon"},
        {"svg", "image/svg+xml"},
        {"xml", "text/xml"},
        {"pdf", "application/pdf"},
        {"zip", "application/x-zip-compressed"},
        {"swf", "application/x-shockwave-flash"},
        {"mp3", "audio/mpeg"},
    };
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "application/octet-stream";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [name, type] : kTypes) {
        if (ext == name)
            return type;
    }
    return "application/octet-stream";
}

template <typename T> bool ParseNumber(const std::string* text, T& value) {
    if (text == nullptr || text->empty())
        return false;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    return error == std::errc() && end == text->data() + text->size() && value >= 0;
}

} // namespace

std::string EmulatorRequest::Path() const {
    return strTarget.substr(0, strTarget.find('?'));
}

std::string EmulatorRequest::Query() const {
    size_t mark = strTarget.find('?');
    return mark == std::string::npos ? std::string() : strTarget.substr(mark + 1);
}

std::string EmulatorRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : arrHeaders) {
        if (EqualsNoCase(key, name))
            return value;
    }
    return {};
}

class CEmulatorHttpServer;

struct CServiceEmulator::CImpl {
    explicit CImpl(EmulatorOptions opts) : m_options(std::move(opts)) {}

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

namespace {

// The connection as httplib sees it. Every wait is cut into short slices so that
// Stop() ends it at once, and the fault knobs that act on the answer live here.
class CConnectionStream : public httplib::Stream {
public:
    CConnectionStream(int fd, CServiceEmulator::CImpl& impl) : m_fd(fd), m_impl(impl) {}

    // Reads until the blank line after the header fields; false when the
    // client sends no complete head.
    bool ReadHead(std::string& head) {
        while (true) {
            std::string_view data(m_buffer.data() + m_nStart, m_nEnd - m_nStart);
            size_t end = data.find("\r\n\r\n");
            size_t skip = 4;
            if (end == std::string_view::npos) {
                end = data.find("\n\n");
                skip = 2;
            }
            if (end != std::string_view::npos) {
                head.assign(data.substr(0, end + skip));
                return true;
            }
            if (m_nEnd - m_nStart >= kHeadMax || !Fill())
                return false;
        }
    }

    void SetAnswerDelayed(bool delayed) { m_bDelayAnswer = delayed; }
    void SetCutBody(bool cut) { m_bCutBody = cut; }
    // The cut answer also goes without its Content-Length, so that only the size tells.
    void SetLengthDropped(bool dropped) { m_bDropLength = dropped; }

    // Reads and forgets the request body that `head` declares.
    void SkipBody(const std::string& head) {
        for (size_t left = DeclaredLength(head); left > 0;) {
            char chunk[16 * 1024];
            ssize_t got = read(chunk, std::min(left, sizeof chunk));
            if (got <= 0)
                return;
            left -= static_cast<size_t>(got);
        }
    }

    bool WriteAll(const std::string& bytes) { return SendAll(bytes.data(), bytes.size()); }

    bool is_readable() const override {
        return m_nStart < m_nEnd || WaitFor(POLLIN, m_impl.m_options.nIdleTimeoutMs);
    }

    bool is_writable() const override { return WaitFor(POLLOUT, m_impl.m_options.nIdleTimeoutMs); }

    ssize_t read(char* ptr, size_t size) override {
        if (m_nStart == m_nEnd && !Fill())
            return -1;
        size_t count = std::min(size, m_nEnd - m_nStart);
        std::memcpy(ptr, m_buffer.data() + m_nStart, count);
        m_nStart += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (m_impl.Stopping())
            return -1;
        if (!m_bHeadWritten && size > 5 && std::memcmp(ptr, "HTTP/", 5) == 0) {
            std::string head(ptr, size);
            size_t end = head.find("\r\n\r\n");
            size_t space = head.find(' ');
            // An interim "100 Continue" is not the answer.
            if (end != std::string::npos && space != std::string::npos &&
                head.compare(space + 1, 1, "1") != 0) {
                m_bHeadWritten = true;
                if (m_bDelayAnswer && !m_impl.Wait(m_impl.m_nDelayMs.load()))
                    return -1;
                std::string reordered = ReorderHead(head.substr(0, end + 4), m_impl.Style());
                if (m_bCutBody)
                    m_nBodyLeft = DeclaredLength(reordered) / 2;
                if (m_bDropLength)
                    reordered = WithoutLength(reordered);
                if (!SendAll(reordered.data(), reordered.size()) ||
                    !SendBody(ptr + end + 4, size - end - 4))
                    return -1;
                return static_cast<ssize_t>(size);
            }
        }
        return SendBody(ptr, size) ? static_cast<ssize_t>(size) : -1;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Address(&::getpeername, ip, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Address(&::getsockname, ip, port);
    }

    socket_t socket() const override { return m_fd; }

private:
    using NameFunction = int (*)(int, sockaddr*, socklen_t*);

    void Address(NameFunction function, std::string& ip, int& port) const {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        ip.clear();
        port = 0;
        if (function(m_fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = "";
        if (storage.ss_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (storage.ss_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            port = ntohs(in6->sin6_port);
        }
        ip = text;
    }

    // True when `events` came within `timeoutMs`; false on time-out, error or Stop().
    bool WaitFor(short events, int timeoutMs) const {
        auto due = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!m_impl.Stopping()) {
            pollfd item{m_fd, events, 0};
            int ready = ::poll(&item, 1, kWaitSliceMs);
            if (ready > 0)
                return (item.revents & events) != 0 || (item.revents & POLLHUP) != 0;
            if (ready < 0 && errno != EINTR)
                return false;
            if (Clock::now() >= due)
                return false;
        }
        return false;
    }

    bool Fill() {
        if (m_nStart == m_nEnd)
            m_nStart = m_nEnd = 0;
        if (m_nEnd == m_buffer.size()) {
            if (m_nStart == 0)
                return false;
            std::memmove(m_buffer.data(), m_buffer.data() + m_nStart, m_nEnd - m_nStart);
            m_nEnd -= m_nStart;
            m_nStart = 0;
        }
        while (!m_impl.Stopping()) {
            ssize_t got =
                ::recv(m_fd, m_buffer.data() + m_nEnd, m_buffer.size() - m_nEnd, MSG_DONTWAIT);
            if (got > 0) {
                m_nEnd += static_cast<size_t>(got);
                return true;
            }
            if (got == 0)
                return false;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            if (!WaitFor(POLLIN, m_impl.m_options.nIdleTimeoutMs))
                return false;
        }
        return false;
    }

    static std::string WithoutLength(const std::string& head) {
        std::string out;
        for (size_t start = 0; start < head.size();) {
            size_t end = head.find("\r\n", start);
            end = end == std::string::npos ? head.size() : end + 2;
            const std::string line = head.substr(start, end - start);
            if (!EqualsNoCase(line.substr(0, line.find(':')), "Content-Length"))
                out += line;
            start = end;
        }
        return out;
    }

    static size_t DeclaredLength(const std::string& head) {
        EmulatorRequest fields = ParseHead(head);
        size_t length = 0;
        std::string text = fields.Header("Content-Length");
        std::from_chars(text.data(), text.data() + text.size(), length);
        return length;
    }

    // A cut answer sends its body only up to the cut, then fails.
    bool SendBody(const char* data, size_t size) {
        if (!m_bCutBody || !m_bHeadWritten)
            return SendAll(data, size);
        size_t now = std::min(size, m_nBodyLeft);
        m_nBodyLeft -= now;
        return SendAll(data, now) && now == size;
    }

    bool SendAll(const char* data, size_t size) {
        while (size > 0) {
            if (m_impl.Stopping())
                return false;
            ssize_t sent = ::send(m_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                data += sent;
                size -= static_cast<size_t>(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            if (!WaitFor(POLLOUT, m_impl.m_options.nIdleTimeoutMs))
                return false;
        }
        return true;
    }

    int m_fd;
    CServiceEmulator::CImpl& m_impl;
    std::vector<char> m_buffer = std::vector<char>(64 * 1024);
    size_t m_nStart = 0;
    size_t m_nEnd = 0;
    bool m_bHeadWritten = false;
    bool m_bDelayAnswer = false;
    bool m_bCutBody = false;
    bool m_bDropLength = false;
    size_t m_nBodyLeft = 0;
};

} // namespace

// httplib's own connection loop cannot drop or hold a connection, nor stop while
// a client is slow; this one can, and hands each request to httplib to parse.
class CEmulatorHttpServer : public httplib::Server {
public:
    explicit CEmulatorHttpServer(CServiceEmulator::CImpl& impl) : m_impl(impl) {}

private:
    bool process_and_close_socket(socket_t sock) override {
        bool close = m_impl.ServeConnection(sock, [this](httplib::Stream& stream) {
            bool closed = false;
            process_request(stream, true, closed, nullptr);
        });
        if (close) {
            ::shutdown(sock, SHUT_RDWR);
        } else {
            linger reset{1, 0}; // closing now sends a reset, not the end of the stream
            ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        ::close(sock);
        return true;
    }

    CServiceEmulator::CImpl& m_impl;
};

bool CServiceEmulator::CImpl::Wait(int ms) {
    return WaitUntil(Clock::now() + std::chrono::milliseconds(std::max(ms, 0)));
}

bool CServiceEmulator::CImpl::WaitUntil(Clock::time_point due) {
    std::unique_lock<std::mutex> lock(m_waitMutex);
    m_waitCondition.wait_until(lock, due, [this] { return m_bStopping.load(); });
    return !m_bStopping.load();
}

bool CServiceEmulator::CImpl::TakeDrop() {
    int count = m_nDropCount.load();
    while (count > 0) {
        if (m_nDropCount.compare_exchange_weak(count, count - 1))
            return true;
    }
    return false;
}

void CServiceEmulator::CImpl::ResetFaults() {
    m_ePageStyle = m_options.ePageStyle;
    m_nDelayMs = 0;
    m_bSilent = false;
    m_nDropCount = 0;
    m_nUploadBytesPerSecond = 0;
    for (auto& fault : m_arrFaults)
        fault = EmulatorFault::None;
    std::lock_guard<std::mutex> lock(m_redirectMutex);
    m_strRedirectHost.clear();
}

int CServiceEmulator::CImpl::ExchangeOf(const EmulatorRequest& request) {
    std::string path;
    std::string rawQuery;
    SplitTarget(request.strTarget, path, rawQuery);
    EmulatorExchange exchange;
    if (path == "/login.jsp" && request.strMethod == "POST") {
        exchange = EmulatorExchange::Login;
    } else if (path == "/Members/welcome.jsp") {
        exchange = EmulatorExchange::Welcome;
    } else if (path == "/Members/processUpload.jsp") {
        exchange = EmulatorExchange::Upload;
    } else if (path == "/MembersA/siteManager.jsp") {
        FormFields query = ParseFormFields(rawQuery);
        const std::string* action = FindField(query, "action");
        exchange = action == nullptr     ? EmulatorExchange::List
                   : *action == "delete" ? EmulatorExchange::Delete
                   : *action == "rename" ? EmulatorExchange::Rename
                                         : EmulatorExchange::List;
    } else if (request.strMethod == "GET" && path != "/login.jsp") {
        exchange = EmulatorExchange::Public;
    } else {
        return -1;
    }
    return static_cast<int>(exchange);
}

void CServiceEmulator::CImpl::Log(EmulatorRequest request) {
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_arrRequests.push_back(std::move(request));
    if (m_arrRequests.size() > kRequestsKept)
        m_arrRequests.pop_front();
}

bool CServiceEmulator::CImpl::ServeConnection(
    int fd, const std::function<void(httplib::Stream&)>& process) {
    CConnectionStream stream(fd, *this);
    std::string head;
    if (!stream.ReadHead(head))
        return true;
    EmulatorRequest request = ParseHead(head);
    std::string path;
    std::string query;
    SplitTarget(request.strTarget, path, query);
    // The control path is how tests turn the knobs, so the knobs leave it alone.
    if (!StartsWith(path, kControlPrefix)) {
        const int exchange = ExchangeOf(request);
        const EmulatorFault fault =
            exchange < 0 ? EmulatorFault::None : m_arrFaults[exchange].load();
        Log(std::move(request));
        if (TakeDrop())
            return true;
        if (m_bSilent.load()) {
            StaySilent(fd, [this] { return m_bSilent.load(); });
            return true;
        }
        switch (fault) {
        case EmulatorFault::None:
            break;
        case EmulatorFault::Reset:
            return false;
        case EmulatorFault::Silent:
            StaySilent(fd, [this, exchange] {
                return m_arrFaults[exchange].load() == EmulatorFault::Silent;
            });
            return true;
        case EmulatorFault::CloseEarly:
            stream.WriteAll("HTTP/1.1 200 OK\r\nContent-Type: text/ht");
            return true;
        case EmulatorFault::Garbage:
            stream.WriteAll(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\r\n\r\n\xff\xd8\xff\0", 24) +
                            RandomHex(64));
            return true;
        case EmulatorFault::ErrorStatus:
        case EmulatorFault::LoginPage: {
            stream.SkipBody(head);
            bool error = fault == EmulatorFault::ErrorStatus;
            bool spare = Style() == PageStyle::Spare;
            std::string page =
                error ? MemberErrorPage(Style(), nullptr, "An internal error occurred.")
                      : SessionExpiredPage(Style());
            stream.WriteAll(
                std::string(error ? "HTTP/1.1 500 Internal Server Error" : "HTTP/1.1 200 OK") +
                "\r\nContent-Type: " + (spare ? kSpareHtml : kHtml) +
                (spare ? std::string() : "\r\nContent-Length: " + std::to_string(page.size())) +
                "\r\nConnection: close\r\n\r\n" + page);
            return true;
        }
        case EmulatorFault::CutBody:
            stream.SetCutBody(true);
            break;
        case EmulatorFault::CutUnsized:
            stream.SetCutBody(true);
            stream.SetLengthDropped(true);
            break;
        case EmulatorFault::NoStore:
            break; // the handler itself leaves the site alone
        }
        stream.SetAnswerDelayed(true);
    }
    process(stream);
    return true;
}

void CServiceEmulator::CImpl::StaySilent(int fd, const std::function<bool()>& still) {
    auto due = Clock::now() + std::chrono::milliseconds(kSilentMaxMs);
    while (still() && Clock::now() < due && Wait(kWaitSliceMs)) {
        pollfd item{fd, POLLRDHUP, 0};
        if (::poll(&item, 1, 0) > 0 && (item.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
            return;
    }
}

std::string CServiceEmulator::CImpl::NewSession(std::string& cookie) {
    std::string token = RandomHex(32);
    cookie = RandomHex(32);
    std::transform(cookie.begin(), cookie.end(), cookie.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    m_arrSessions.emplace_back(token, cookie);
    if (m_arrSessions.size() > kSessionsKept)
        m_arrSessions.pop_front();
    return token;
}

bool CServiceEmulator::CImpl::HasToken(const std::string& token) {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    return std::any_of(m_arrSessions.begin(), m_arrSessions.end(),
                       [&](const auto& session) { return session.first == token; });
}

bool CServiceEmulator::CImpl::CheckSession(const httplib::Request& req, const FormFields& query,
                                           std::string& token) {
    const std::string* given = FindField(query, "token");
    if (given == nullptr || given->empty())
        return false;
    std::vector<std::string> cookies;
    size_t count = req.get_header_value_count("Cookie");
    for (size_t i = 0; i < count; ++i) {
        std::string header = req.get_header_value("Cookie", i);
        size_t start = 0;
        while (start < header.size()) {
            size_t end = header.find(';', start);
            std::string item = header.substr(start, end == std::string::npos ? end : end - start);
            size_t first = item.find_first_not_of(' ');
            if (first != std::string::npos && item.compare(first, 11, "JSESSIONID=") == 0)
                cookies.push_back(item.substr(first + 11));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    for (const auto& [knownToken, knownCookie] : m_arrSessions) {
        if (knownToken == *given &&
            std::find(cookies.begin(), cookies.end(), knownCookie) != cookies.end()) {
            token = knownToken;
            return true;
        }
    }
    return false;
}

MemberPageContext CServiceEmulator::CImpl::Context(const std::string& token) const {
    return MemberPageContext{token, m_options.strUser, m_strPublicSite, Style()};
}

void CServiceEmulator::CImpl::Answer(const httplib::Request& req, httplib::Response& res,
                                     std::string page) const {
    // A cut body needs a declared length to be seen as cut, so that fault keeps one.
    int exchange = ExchangeOf(EmulatorRequest{req.method, req.target, {}});
    bool cut = exchange >= 0 && m_arrFaults[exchange].load() == EmulatorFault::CutBody;
    if (Style() != PageStyle::Spare || cut) {
        res.set_content(std::move(page), kHtml);
        return;
    }
    // No Content-Length: the answer ends when the connection closes.
    auto body = std::make_shared<std::string>(std::move(page));
    res.set_content_provider(kSpareHtml, [body](size_t offset, httplib::DataSink& sink) {
        constexpr size_t kPiece = 16 * 1024;
        if (offset >= body->size()) {
            sink.done();
            return true;
        }
        return sink.write(body->data() + offset, std::min(kPiece, body->size() - offset));
    });
}

void CServiceEmulator::CImpl::Drain(const httplib::Request& req,
                                    const httplib::ContentReader& reader) {
    auto ignore = [](const char*, size_t) { return true; };
    if (req.is_multipart_form_data())
        reader([](const httplib::MultipartFormData&) { return true; }, ignore);
    else
        reader(ignore);
}

void CServiceEmulator::CImpl::HandleGet(const httplib::Request& req, httplib::Response& res) {
    std::string path;
    std::string rawQuery;
    SplitTarget(req.target, path, rawQuery);
    FormFields query = ParseFormFields(rawQuery);
    if (StartsWith(path, kControlPrefix)) {
        HandleControl(req, res, path, query);
    } else if (path == "/login.jsp") {
        Answer(req, res, LoginPage(Style(), ""));
    } else if (path == "/Members/welcome.jsp") {
        // The token alone opens the home page; the client sends no cookie here.
        const std::string* token = FindField(query, "token");
        if (token != nullptr && HasToken(*token))
            Answer(req, res, WelcomePage(Context(*token)));
        else
            Answer(req, res, SessionExpiredPage(Style()));
    } else if (path == "/MembersA/siteManager.jsp") {
        HandleSiteManager(req, res, query);
    } else {
        HandlePublic(path, res);
    }
}

void CServiceEmulator::CImpl::HandlePost(const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
    std::string path;
    std::string rawQuery;
    SplitTarget(req.target, path, rawQuery);
    FormFields query = ParseFormFields(rawQuery);
    if (path == "/login.jsp") {
        HandleLogin(req, res, reader);
    } else if (path == "/Members/processUpload.jsp") {
        HandleUpload(req, res, reader, query);
    } else if (StartsWith(path, kControlPrefix)) {
        Drain(req, reader);
        HandleControl(req, res, path, query);
    } else {
        Drain(req, reader);
        res.status = 404;
        Answer(req, res, MemberErrorPage(Style(), nullptr, "There is no such page."));
    }
}

void CServiceEmulator::CImpl::HandleLogin(const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
    std::string body;
    bool tooLong = false;
    // The form comes url-encoded; any other body holds no name and password.
    if (req.is_multipart_form_data()) {
        Drain(req, reader);
    } else if (!reader([&](const char* data, size_t size) {
                   tooLong = tooLong || body.size() + size > kFormMax;
                   if (!tooLong)
                       body.append(data, size);
                   return true;
               })) {
        return; // the client went away
    }
    if (tooLong)
        body.clear();
    FormFields fields = ParseFormFields(body);
    const std::string* name = FindField(fields, "username");
    const std::string* password = FindField(fields, "password");
    std::string nameUtf8;
    std::string passwordUtf8;
    bool converted = name != nullptr && password != nullptr &&
                     ServiceToUtf8Strict(*name, nameUtf8) &&
                     ServiceToUtf8Strict(*password, passwordUtf8);
    // The password is compared in constant time, and also when the name is wrong.
    bool passwordGood = ConstantTimeEquals(passwordUtf8, m_options.strPassword);
    bool good = converted && nameUtf8 == m_options.strUser && passwordGood;
    if (!good) {
        Answer(req, res,
               LoginPage(Style(), "The member name or the password is wrong. Please check both "
                                  "and try again."));
        return;
    }
    std::string cookie;
    std::string token = NewSession(cookie);
    res.status = 302;
    bool spare = Style() == PageStyle::Spare;
    res.set_header("Set-Cookie2",
                   "JSESSIONID=" + cookie +
                       (spare ? "; Path=\"/\"; Version=\"1\"" : ";Version=1;Path=/"));
    // For browsers, which no longer take Set-Cookie2.
    res.set_header("Set-Cookie", "JSESSIONID=" + cookie + "; Path=/");
    std::string redirectHost;
    {
        std::lock_guard<std::mutex> lock(m_redirectMutex);
        redirectHost = m_strRedirectHost.empty() ? m_strHostPort : m_strRedirectHost;
    }
    res.set_header("Location", "http://" + redirectHost + "/Members/welcome.jsp?token=" + token +
                                   "&from=login");
    Answer(req, res,
           spare ? "<p>Moved <a href='/Members/welcome.jsp?token=" + token +
                       "&amp;from=login'>here</a>.\n"
                 : "<html><body><a href=\"/Members/welcome.jsp?token=" + token +
                       "&amp;from=login\">Continue</a></body></html>\r\n");
}

void CServiceEmulator::CImpl::ShowFolder(const httplib::Request& req, httplib::Response& res,
                                         const MemberPageContext& context,
                                         const std::string& folder, const std::string& message) {
    std::vector<SiteEntry> entries;
    if (std::string error = m_site.List(folder, entries); !error.empty()) {
        Answer(req, res, MemberErrorPage(context.eStyle, &context, error));
        return;
    }
    Answer(req, res, SiteManagerPage(context, folder, entries, m_site.AllFolders(), message));
}

void CServiceEmulator::CImpl::HandleSiteManager(const httplib::Request& req, httplib::Response& res,
                                                const FormFields& query) {
    std::string token;
    if (!CheckSession(req, query, token)) {
        Answer(req, res, SessionExpiredPage(Style()));
        return;
    }
    MemberPageContext context = Context(token);
    auto decode = [&](const char* field, std::string& utf8) {
        const std::string* raw = FindField(query, field);
        if (raw == nullptr || ServiceToUtf8Strict(*raw, utf8))
            return true;
        Answer(req, res,
               MemberErrorPage(context.eStyle, &context,
                               std::string("The value of \"") + field +
                                   "\" is not text of the service's code page."));
        return false;
    };
    const std::string* section = FindField(query, "section");
    const std::string* action = FindField(query, "action");
    bool fileAction = section != nullptr && *section == "file" && action != nullptr;

    if (fileAction && *action == "rename") {
        std::string from;
        std::string to;
        if (!decode("original", from) || !decode("filename", to))
            return;
        // Both paths run from the site root, so each starts with the one '/'.
        if (from.empty() || from[0] != '/' || to.empty() || to[0] != '/') {
            Answer(req, res,
                   RenameRefusedPage(context.eStyle,
                                     "Both paths must start at the site root with '/'."));
            return;
        }
        std::string error = m_site.Rename(from.substr(1), to.substr(1));
        Answer(req, res,
               error.empty() ? RenameDonePage(context.eStyle, from, to)
                             : RenameRefusedPage(context.eStyle, error));
        return;
    }

    std::string folder;
    if (!decode("path", folder))
        return;
    std::string absFolder;
    if (std::string error = m_site.ResolveFolder(folder, absFolder); !error.empty()) {
        Answer(req, res, MemberErrorPage(context.eStyle, &context, error));
        return;
    }
    if (!folder.empty() && folder.back() != '/')
        folder += '/';

    std::string message;
    if (fileAction && *action == "delete") {
        std::string name;
        if (!decode("filename", name))
            return;
        if (!CEmulatorSite::IsAllowedName(name)) {
            Answer(req, res,
                   MemberErrorPage(context.eStyle, &context,
                                   "The name \"" + name + "\" is not allowed."));
            return;
        }
        if (m_arrFaults[static_cast<int>(EmulatorExchange::Delete)].load() !=
            EmulatorFault::NoStore)
            message = m_site.Delete(folder, name);
        if (message.empty())
            message = "\"" + name + "\" was deleted.";
    }
    ShowFolder(req, res, context, folder, message);
}

void CServiceEmulator::CImpl::HandleUpload(const httplib::Request& req, httplib::Response& res,
                                           const httplib::ContentReader& reader,
                                           const FormFields& query) {
    std::string token;
    if (!CheckSession(req, query, token)) {
        Drain(req, reader);
        Answer(req, res, SessionExpiredPage(Style()));
        return;
    }
    MemberPageContext context = Context(token);
    if (!req.is_multipart_form_data()) {
        Drain(req, reader);
        Answer(req, res,
               MemberErrorPage(context.eStyle, &context, "The upload is not a multipart form."));
        return;
    }

    enum class Part { Other, Dir, File };
    Part part = Part::Other;
    bool haveDir = false;
    bool haveFile = false;
    std::string dirValue;
    std::string folder;
    std::string name;
    std::string error;
    CSiteUpload upload;
    auto nextDue = Clock::now();

    auto onHeader = [&](const httplib::MultipartFormData& field) {
        part = Part::Other;
        if (field.name == "dir" && !haveDir) {
            haveDir = true;
            part = Part::Dir;
        } else if (field.name == "filecontent" && !haveFile && error.empty()) {
            haveFile = true;
            error = haveDir ? BeginUpload(dirValue, field.filename, upload, folder, name)
                            : "The folder field must come before the file.";
            if (error.empty())
                part = Part::File;
        }
        return true;
    };
    auto onData = [&](const char* data, size_t size) {
        if (int64_t rate = m_nUploadBytesPerSecond.load(); rate > 0) {
            nextDue = std::max(nextDue, Clock::now()) +
                      std::chrono::microseconds(static_cast<int64_t>(size) * 1000000 / rate);
            if (!WaitUntil(nextDue))
                return false;
        }
        if (part == Part::Dir) {
            if (dirValue.size() + size > kDirFieldMax) {
                error = "The folder field is too long.";
                part = Part::Other;
            } else {
                dirValue.append(data, size);
            }
        } else if (part == Part::File && !upload.Write(data, size)) {
            error = "The file \"" + name + "\" cannot be stored: " + std::strerror(errno) + ".";
            upload.Abandon();
            part = Part::Other;
        }
        return true;
    };

    if (!reader(onHeader, onData)) {
        upload.Abandon();
        res.status = 400;
        Answer(req, res,
               MemberErrorPage(context.eStyle, &context, "The upload did not arrive whole."));
        return;
    }
    if (error.empty() && !upload.IsOpen())
        error = "No file was sent.";
    const bool bStore =
        m_arrFaults[static_cast<int>(EmulatorExchange::Upload)].load() != EmulatorFault::NoStore;
    if (error.empty() && !bStore) {
        // Says it was kept, and keeps nothing.
        const uint64_t size = upload.Size();
        upload.Abandon();
        res.set_content(UploadDonePage(context, folder, name, size), kHtml);
        return;
    }
    if (error.empty())
        error = upload.Commit();
    if (!error.empty()) {
        upload.Abandon();
        Answer(req, res, MemberErrorPage(context.eStyle, &context, error));
        return;
    }
    Answer(req, res, UploadDonePage(context, folder, name, upload.Size()));
}

std::string CServiceEmulator::CImpl::BeginUpload(const std::string& dirValue,
                                                 const std::string& fileName, CSiteUpload& upload,
                                                 std::string& folder, std::string& name) {
    std::string dirUtf8;
    std::string pathUtf8;
    if (!ServiceToUtf8Strict(dirValue, dirUtf8) || !ServiceToUtf8Strict(fileName, pathUtf8))
        return "The folder or the file name is not text of the service's code page.";
    // Cut only once decoded: the second byte of a GBK character can be a backslash.
    name = pathUtf8.substr(pathUtf8.find_last_of("\\/") + 1);
    if (name.empty())
        return "No file was chosen.";
    // The form gives "" for the root, else "/img" or "/a/b".
    folder = !dirUtf8.empty() && dirUtf8[0] == '/' ? dirUtf8.substr(1) : dirUtf8;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return upload.Begin(m_site, folder, name);
}

void CServiceEmulator::CImpl::HandlePublic(const std::string& path, httplib::Response& res) {
    auto notFound = [&res] {
        res.status = 404;
        res.set_content("<html><head><title>Not Found</title></head><body><h2>Not Found</h2>"
                        "<p>There is no such page on this site.</p></body></html>\r\n",
                        "text/html");
    };
    if (path == "/") {
        res.set_content("<html><head><title>Service emulation</title></head><body><p><a "
                        "href=\"/login.jsp\">Member login</a></p></body></html>\r\n",
                        "text/html");
        return;
    }
    // "/NAME/PATH", percent-encoded UTF-8 as a browser sends it.
    size_t slash = path.find('/', 1);
    std::string user =
        PercentDecode(path.substr(1, slash == std::string::npos ? slash : slash - 1), false);
    std::string file =
        slash == std::string::npos ? std::string() : PercentDecode(path.substr(slash + 1), false);
    std::string checked;
    std::string absPath;
    if (user != m_options.strUser || !Utf8ToService(file, checked) ||
        !m_site.ResolvePublicFile(file, absPath))
        return notFound();
    int fd = ::open(absPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        return notFound();
    }
    res.set_content_provider(
        static_cast<size_t>(st.st_size), PublicContentType(absPath),
        [fd](size_t offset, size_t length, httplib::DataSink& sink) {
            char buffer[64 * 1024];
            ssize_t got =
                ::pread(fd, buffer, std::min(length, sizeof buffer), static_cast<off_t>(offset));
            return got > 0 && sink.write(buffer, static_cast<size_t>(got));
        },
        [fd](bool) { ::close(fd); });
}

namespace {

constexpr const char* kExchangeNames[kEmulatorExchangeCount] = {
    "login", "welcome", "list", "delete", "rename", "upload", "public"};
constexpr const char* kFaultNames[] = {"none",        "reset",      "silent",
                                       "close-early", "garbage",    "error-status",
                                       "cut-body",    "login-page", "cut-unsized",
                                       "no-store"};

} // namespace

std::string CServiceEmulator::CImpl::AimedFaults() const {
    std::string text;
    for (int e = 0; e < kEmulatorExchangeCount; ++e)
        if (EmulatorFault fault = m_arrFaults[e].load(); fault != EmulatorFault::None)
            text += std::string("\nfault ") + kExchangeNames[e] + "=" +
                    kFaultNames[static_cast<int>(fault)];
    return text;
}

bool CServiceEmulator::CImpl::AimFault(const std::string* exchange, const std::string* kind) {
    if (exchange == nullptr || kind == nullptr)
        return false;
    auto at = [](const auto& names, const std::string& name) {
        auto found = std::find(std::begin(names), std::end(names), name);
        return found == std::end(names) ? -1 : static_cast<int>(found - std::begin(names));
    };
    int e = at(kExchangeNames, *exchange);
    int f = at(kFaultNames, *kind);
    if (e < 0 || f < 0)
        return false;
    m_arrFaults[e] = static_cast<EmulatorFault>(f);
    return true;
}

void CServiceEmulator::CImpl::HandleControl(const httplib::Request& req, httplib::Response& res,
                                            const std::string& path, const FormFields& query) {
    auto reply = [&res](int status, const std::string& text) {
        res.status = status;
        res.set_content(text + "\n", "text/plain");
    };
    if (!IsLoopback(req.remote_addr))
        return reply(403, "The control path answers loopback clients only.");
    std::string knob = path.substr(std::strlen(kControlPrefix));
    int number = 0;
    int64_t rate = 0;
    if (knob == "delay" && ParseNumber(FindField(query, "ms"), number)) {
        m_nDelayMs = number;
    } else if (knob == "silent" && ParseNumber(FindField(query, "on"), number) && number <= 1) {
        m_bSilent = number == 1;
    } else if (knob == "drop" && ParseNumber(FindField(query, "count"), number)) {
        m_nDropCount = number;
    } else if (knob == "slow-upload" && ParseNumber(FindField(query, "bps"), rate)) {
        m_nUploadBytesPerSecond = rate;
    } else if (knob == "fault" &&
               AimFault(FindField(query, "exchange"), FindField(query, "kind"))) {
    } else if (knob == "page-style" && FindField(query, "name") != nullptr) {
        PageStyle style;
        if (!ParsePageStyle(*FindField(query, "name"), style))
            return reply(400, "Unknown page style; give name=classic or name=spare.");
        m_ePageStyle = style;
    } else if (knob == "reset") {
        ResetFaults();
    } else if (knob == "log") {
        std::string text;
        std::lock_guard<std::mutex> lock(m_logMutex);
        for (const EmulatorRequest& request : m_arrRequests)
            text += request.strMethod + " " + request.strTarget + "\n";
        res.set_content(text, "text/plain");
        return;
    } else if (knob == "clear-log") {
        std::lock_guard<std::mutex> lock(m_logMutex);
        m_arrRequests.clear();
    } else if (knob != "status") {
        return reply(400, "Unknown knob or bad value; see sitedock-emulator --help.");
    }
    reply(200, "delay-ms=" + std::to_string(m_nDelayMs.load()) +
                   "\nsilent=" + std::to_string(m_bSilent.load() ? 1 : 0) +
                   "\ndrop=" + std::to_string(m_nDropCount.load()) +
                   "\nslow-upload-bps=" + std::to_string(m_nUploadBytesPerSecond.load()) +
                   "\npage-style=" + PageStyleName(Style()) + AimedFaults());
}

bool ParsePageStyle(const std::string& name, PageStyle& style) {
    if (name == "classic")
        style = PageStyle::Classic;
    else if (name == "spare")
        style = PageStyle::Spare;
    else
        return false;
    return true;
}

const char* PageStyleName(PageStyle style) {
    return style == PageStyle::Spare ? "spare" : "classic";
}

CServiceEmulator::CServiceEmulator(EmulatorOptions options)
    : m_pImpl(std::make_unique<CImpl>(std::move(options))) {
    m_pImpl->m_ePageStyle = m_pImpl->m_options.ePageStyle;
}

CServiceEmulator::~CServiceEmulator() {
    Stop();
    if (m_pImpl->m_nRefusingSocket >= 0)
        ::close(m_pImpl->m_nRefusingSocket);
}

bool CServiceEmulator::Start(std::string* error) {
    CImpl& impl = *m_pImpl;
    auto fail = [error](const std::string& why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    if (impl.m_pServer)
        return fail("The service emulation is running already.");
    if (impl.m_nRefusingSocket >= 0) {
        ::close(impl.m_nRefusingSocket);
        impl.m_nRefusingSocket = -1;
    }
    if (std::string why = impl.m_site.Open(impl.m_options.strRoot); !why.empty())
        return fail(why);

    impl.m_bStopping = false;
    auto server = std::make_unique<CEmulatorHttpServer>(impl);
    server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    // No SO_REUSEPORT: a second server on the same port must fail, not share it.
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server->Get(".*", [&impl](const httplib::Request& req, httplib::Response& res) {
        impl.HandleGet(req, res);
    });
    server->Post(
        ".*", [&impl](const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader) { impl.HandlePost(req, res, reader); });

    int port = impl.m_options.nPort;
    if (port == 0)
        port = server->bind_to_any_port(impl.m_options.strAddress);
    else if (!server->bind_to_port(impl.m_options.strAddress, port))
        port = -1;
    if (port <= 0)
        return fail("Cannot listen on " + impl.m_options.strAddress + " port " +
                    std::to_string(impl.m_options.nPort) + ": " + std::strerror(errno) +
                    " (is the port in use, or the address not of this machine?)");
    impl.m_nPort = static_cast<uint16_t>(port);
    impl.m_strHostPort = impl.m_options.strAddress + ":" + std::to_string(port);
    impl.m_strPublicSite = impl.m_options.strPublicAddress.empty()
                               ? "http://" + impl.m_strHostPort
                               : impl.m_options.strPublicAddress;
    while (!impl.m_strPublicSite.empty() && impl.m_strPublicSite.back() == '/')
        impl.m_strPublicSite.pop_back();

    CEmulatorHttpServer* raw = server.get();
    impl.m_pServer = std::move(server);
    impl.m_listenThread = std::thread([raw] { raw->listen_after_bind(); });
    // stop() does nothing until the accept loop runs, so wait for it.
    for (int i = 0; i < 5000 && !raw->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!raw->is_running()) {
        Stop();
        return fail("The service emulation did not start listening.");
    }
    return true;
}

void CServiceEmulator::Stop() {
    CImpl& impl = *m_pImpl;
    if (!impl.m_pServer)
        return;
    {
        std::lock_guard<std::mutex> lock(impl.m_waitMutex);
        impl.m_bStopping = true;
    }
    impl.m_waitCondition.notify_all();
    impl.m_pServer->stop();
    if (impl.m_listenThread.joinable())
        impl.m_listenThread.join();
    impl.m_pServer.reset();
}

bool CServiceEmulator::StopAndRefuse() {
    CImpl& impl = *m_pImpl;
    const bool bWasListening = impl.m_pServer != nullptr;
    Stop();
    if (!bWasListening || impl.m_nRefusingSocket >= 0)
        return impl.m_nRefusingSocket >= 0;
    // Taken again at once: tests run side by side, and a port left free would
    // soon be another test's server, which a "refused" connection then reaches.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(impl.m_nPort);
    ::inet_pton(AF_INET, impl.m_options.strAddress.c_str(), &address.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    impl.m_nRefusingSocket = fd;
    return true;
}

uint16_t CServiceEmulator::Port() const {
    return m_pImpl->m_nPort;
}

std::string CServiceEmulator::HostPort() const {
    return m_pImpl->m_strHostPort;
}

std::string CServiceEmulator::SiteRoot() const {
    return m_pImpl->m_site.Root();
}

void CServiceEmulator::SetDelayMs(int ms) {
    m_pImpl->m_nDelayMs = std::max(ms, 0);
}

void CServiceEmulator::SetSilent(bool silent) {
    m_pImpl->m_bSilent = silent;
}

void CServiceEmulator::DropNextRequests(int count) {
    m_pImpl->m_nDropCount = std::max(count, 0);
}

void CServiceEmulator::SetUploadBytesPerSecond(int64_t bytesPerSecond) {
    m_pImpl->m_nUploadBytesPerSecond = std::max<int64_t>(bytesPerSecond, 0);
}

void CServiceEmulator::SetFault(EmulatorExchange exchange, EmulatorFault fault) {
    m_pImpl->m_arrFaults[static_cast<int>(exchange)] = fault;
}

void CServiceEmulator::SetLoginRedirectHost(const std::string& hostPort) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_redirectMutex);
    m_pImpl->m_strRedirectHost = hostPort;
}

void CServiceEmulator::SetPageStyle(PageStyle style) {
    m_pImpl->m_ePageStyle = style;
}

PageStyle CServiceEmulator::GetPageStyle() const {
    return m_pImpl->Style();
}

void CServiceEmulator::ResetFaults() {
    m_pImpl->ResetFaults();
}

std::vector<EmulatorRequest> CServiceEmulator::Requests() const {
    std::lock_guard<std::mutex> lock(m_pImpl->m_logMutex);
    return {m_pImpl->m_arrRequests.begin(), m_pImpl->m_arrRequests.end()};
}

void CServiceEmulator::ClearRequests() {
    std::lock_guard<std::mutex> lock(m_pImpl->m_logMutex);
    m_pImpl->m_arrRequests.clear();
}
