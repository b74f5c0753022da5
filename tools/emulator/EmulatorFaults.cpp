// The emulation's faults: the connection that can hold, cut or garble an answer,
// the knobs aimed at one exchange, and the control path that turns them.

#include "tools/emulator/EmulatorImpl.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

bool IsLoopback(const std::string& address) {
    return StartsWith(address, "127.") || address == "::1" || StartsWith(address, "::ffff:127.");
}

// httplib writes header fields sorted by name. The service sends its content
// type, then the cookies, then the redirect, and the emulation keeps that order;
// the spare style sends them the other way round.
std::string ReorderHead(const std::string& head, PageStyle style) {
    // Both tables need the same number of entries. The reference below binds to either one as an
    // array, and the range-for takes its length from that type.
    static const char* const kClassic[] = {"Content-Type", "Set-Cookie", "Set-Cookie2", "Location"};
    static const char* const kSpare[] = {"Location", "Set-Cookie2", "Set-Cookie", "Content-Type"};
    const auto& kFirst = style == PageStyle::Spare ? kSpare : kClassic;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < head.size()) {
        size_t end = head.find("\r\n", start);
        // Stops at the blank line, so `lines` holds the status line and the fields but not the
        // terminator, which is added back at the end.
        if (end == std::string::npos || end == start)
            break;
        lines.push_back(head.substr(start, end - start));
        start = end + 2;
    }
    if (lines.empty())
        return head;
    auto nameOf = [](const std::string& line) { return line.substr(0, line.find(':')); };
    // The status line stays first whatever the style, which is why both loops below start at 1.
    std::string out = lines[0] + "\r\n";
    std::vector<bool> used(lines.size(), false);
    // One pass per listed name, over all lines, so repeated Set-Cookie fields stay together and
    // keep their relative order. For example, Content-Length, Content-Type, Location, Set-Cookie
    // becomes Content-Type, Set-Cookie, Location, Content-Length in the classic style.
    for (const char* name : kFirst) {
        for (size_t i = 1; i < lines.size(); ++i) {
            if (!used[i] && EqualsNoCase(nameOf(lines[i]), name)) {
                out += lines[i] + "\r\n";
                used[i] = true;
            }
        }
    }
    // Fields outside the table follow in the order httplib wrote them, so nothing is lost.
    for (size_t i = 1; i < lines.size(); ++i) {
        if (!used[i])
            out += lines[i] + "\r\n";
    }
    return out + "\r\n";
}

} // namespace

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
            // Looks at the unread bytes without consuming them. m_nStart does not move here, so
            // the same head is still there for httplib to parse when ServeConnection hands the
            // stream on.
            std::string_view data(m_buffer.data() + m_nStart, m_nEnd - m_nStart);
            size_t end = data.find("\r\n\r\n");
            size_t skip = 4;
            if (end == std::string_view::npos) {
                // Bare line feeds are accepted as the end of a head too, but only when no CRLF
                // blank line is in the buffer.
                end = data.find("\n\n");
                skip = 2;
            }
            if (end != std::string_view::npos) {
                head.assign(data.substr(0, end + skip));
                return true;
            }
            // Fill() fails when the client closes, stays idle too long or the emulator stops, so
            // each of these ends the loop along with an oversized head.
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
        // Bytes already buffered count as readable. poll() knows only about the socket and would
        // wait in vain for a request that ReadHead has already pulled in.
        return m_nStart < m_nEnd || WaitFor(POLLIN, m_impl.m_options.nIdleTimeoutMs);
    }

    bool is_writable() const override { return WaitFor(POLLOUT, m_impl.m_options.nIdleTimeoutMs); }

    ssize_t read(char* ptr, size_t size) override {
        // Goes to the socket only when the buffer is empty, so a call may return fewer bytes than
        // asked for. End of stream, time-out and Stop() all come back as -1.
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
        // Recognises the answer's head by its first bytes, once per connection. The rewriting
        // needs the whole head in a single write; without the blank line in it, the bytes pass on
        // unchanged.
        if (!m_bHeadWritten && size > 5 && std::memcmp(ptr, "HTTP/", 5) == 0) {
            std::string head(ptr, size);
            size_t end = head.find("\r\n\r\n");
            size_t space = head.find(' ');
            // An interim "100 Continue" is not the answer.
            if (end != std::string::npos && space != std::string::npos &&
                head.compare(space + 1, 1, "1") != 0) {
                // Must be set before SendBody is called below, because SendBody applies the cut
                // only once the head counts as written, and this same write may already carry body
                // bytes.
                m_bHeadWritten = true;
                // The delay falls between httplib finishing the answer's head and its first byte
                // leaving. The knob is read at this moment, so a change made while the request was
                // being handled still applies.
                if (m_bDelayAnswer && !m_impl.Wait(m_impl.m_nDelayMs.load()))
                    return -1;
                std::string reordered = ReorderHead(head.substr(0, end + 4), m_impl.Style());
                // The length has to be taken before WithoutLength removes the field. A declared
                // 1001 bytes gives a cut after 500; a head with no usable length gives 0, so no
                // body byte goes out.
                if (m_bCutBody)
                    m_nBodyLeft = DeclaredLength(reordered) / 2;
                if (m_bDropLength)
                    reordered = WithoutLength(reordered);
                if (!SendAll(reordered.data(), reordered.size()) ||
                    !SendBody(ptr + end + 4, size - end - 4))
                    return -1;
                // Reports the caller's size even when the head sent was shorter, since httplib
                // counts its own bytes and would send the rest again.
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
        // Cleared first, so a failed call or another address family leaves an empty address and
        // port 0 rather than old values.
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
        // The deadline is checked after each poll, so even a time-out of 0 polls once, and a wait
        // can overrun by up to one slice.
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
        // With everything consumed, both marks return to the front, which gives the whole buffer
        // back without moving a byte.
        if (m_nStart == m_nEnd)
            m_nStart = m_nEnd = 0;
        if (m_nEnd == m_buffer.size()) {
            // The buffer is full of unread bytes and there is no room to gain by moving them.
            if (m_nStart == 0)
                return false;
            // Shifts the unread bytes to the front to make room at the end. With m_nStart at 60000
            // and m_nEnd at 65536, 5536 bytes move and m_nEnd becomes 5536. The ranges may
            // overlap, hence memmove.
            std::memmove(m_buffer.data(), m_buffer.data() + m_nStart, m_nEnd - m_nStart);
            m_nEnd -= m_nStart;
            m_nStart = 0;
        }
        while (!m_impl.Stopping()) {
            // Non-blocking, so that the only waiting is done in WaitFor, which notices Stop().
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

    // Copies line by line with the line ends. The status line and the closing blank line never
    // match the name, so the head stays properly terminated.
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
        // from_chars leaves this 0 when the text does not start with a digit.
        size_t length = 0;
        std::string text = fields.Header("Content-Length");
        std::from_chars(text.data(), text.data() + text.size(), length);
        return length;
    }

    // A cut answer sends its body only up to the cut, then fails.
    bool SendBody(const char* data, size_t size) {
        if (!m_bCutBody || !m_bHeadWritten)
            return SendAll(data, size);
        // With 500 bytes left and two writes of 400, the first goes out whole and leaves 100; the
        // second sends those 100 and fails, which makes write() return -1. A write that ends
        // exactly at the cut still succeeds, and the next one fails.
        size_t now = std::min(size, m_nBodyLeft);
        m_nBodyLeft -= now;
        return SendAll(data, now) && now == size;
    }

    bool SendAll(const char* data, size_t size) {
        while (size > 0) {
            if (m_impl.Stopping())
                return false;
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
            // that would end the process. A partial send just moves the pointer on.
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

    // Borrowed: the stream has no destructor that closes it, so closing or resetting stays with
    // the caller.
    int m_fd;
    CServiceEmulator::CImpl& m_impl;
    std::vector<char> m_buffer = std::vector<char>(64 * 1024);
    // The unread bytes are those from m_nStart up to, but not including, m_nEnd.
    size_t m_nStart = 0;
    size_t m_nEnd = 0;
    bool m_bHeadWritten = false;
    bool m_bDelayAnswer = false;
    bool m_bCutBody = false;
    bool m_bDropLength = false;
    // Body bytes that may still go out; used only when m_bCutBody is set.
    size_t m_nBodyLeft = 0;
};

} // namespace

bool CServiceEmulator::CImpl::TakeDrop() {
    int count = m_nDropCount.load();
    while (count > 0) {
        // On failure the exchange reloads `count`, so the loop tests the fresh value. With one
        // drop left and two connections at once, only one gets it, and the count never goes below
        // zero.
        if (m_nDropCount.compare_exchange_weak(count, count - 1))
            return true;
    }
    return false;
}

void CServiceEmulator::CImpl::ResetFaults() {
    // The page style returns to the configured one, while the other knobs go to off. Each is
    // stored on its own, so a request served meanwhile may see some reset and others not.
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

bool CServiceEmulator::CImpl::ServeConnection(
    int fd, const std::function<void(httplib::Stream&)>& process) {
    CConnectionStream stream(fd, *this);
    std::string head;
    // No complete head means there is nothing to answer or log, so the connection is closed in the
    // ordinary way.
    if (!stream.ReadHead(head))
        return true;
    EmulatorRequest request = ParseHead(head);
    std::string path;
    std::string query;
    SplitTarget(request.strTarget, path, query);
    // The control path is how tests turn the knobs, so the knobs leave it alone.
    if (!StartsWith(path, kControlPrefix)) {
        // Taken before the request is moved into the log, which leaves nothing to classify.
        const int exchange = ExchangeOf(request);
        const EmulatorFault fault =
            exchange < 0 ? EmulatorFault::None : m_arrFaults[exchange].load();
        // Logged before any fault acts, so dropped and silenced requests show up in the log as
        // well.
        Log(std::move(request));
        // The general knobs come before the aimed fault: a drop wins over silence, and silence
        // over whatever is aimed at this exchange.
        if (TakeDrop())
            return true;
        if (m_bSilent.load()) {
            // The knob is read again in every slice, so switching it off, or a reset, releases the
            // connections being held.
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
            // Ends in the middle of a header value, with no blank line, so the client never gets a
            // complete head.
            stream.WriteAll("HTTP/1.1 200 OK\r\nContent-Type: text/ht");
            return true;
        case EmulatorFault::Garbage:
            // The explicit length of 24 keeps the zero bytes, at the first of which a plain C
            // string would end.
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
            // The cut is only armed here. The request is still processed in full, and the stream
            // cuts the answer as it is written.
            stream.SetCutBody(true);
            break;
        case EmulatorFault::CutUnsized:
            stream.SetCutBody(true);
            stream.SetLengthDropped(true);
            break;
        case EmulatorFault::NoStore:
            break; // the handler itself leaves the site alone
        }
        // Reached only by requests that httplib will answer, so neither control answers nor the
        // ready-made fault answers above are delayed.
        stream.SetAnswerDelayed(true);
    }
    process(stream);
    return true;
}

void CServiceEmulator::CImpl::StaySilent(int fd, const std::function<bool()>& still) {
    auto due = Clock::now() + std::chrono::milliseconds(kSilentMaxMs);
    // Ends when the knob is turned, after kSilentMaxMs, or when Wait reports a stop, whichever
    // comes first.
    while (still() && Clock::now() < due && Wait(kWaitSliceMs)) {
        // A poll without waiting, just to see whether the client has closed its side, so that the
        // worker is not held for a client that has gone. Incoming data is neither asked for nor
        // read.
        pollfd item{fd, POLLRDHUP, 0};
        if (::poll(&item, 1, 0) > 0 && (item.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
            return;
    }
}

namespace {

// The position is the index into m_arrFaults, so the order must match the numbers ExchangeOf
// returns.
constexpr const char* kExchangeNames[kEmulatorExchangeCount] = {
    "login", "welcome", "list", "delete", "rename", "upload", "public"};
// The position is cast to and from EmulatorFault, so a new fault needs its name at the same place
// here as in the enum.
constexpr const char* kFaultNames[] = {"none",        "reset",        "silent",   "close-early",
                                       "garbage",     "error-status", "cut-body", "login-page",
                                       "cut-unsized", "no-store"};

} // namespace

// Each entry starts with its own line break so that the text can be appended to the status as it
// is. No aimed fault gives an empty string; a reset aimed at uploads gives "fault upload=reset" on
// a new line.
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
    // Names match exactly, case included. "delete" with "silent" gives 3 and 2, and "none" gives
    // 0, which is how a single aimed fault is cleared.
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
    // Relies on the path starting with the prefix; substr would throw on a shorter one.
    std::string knob = path.substr(std::strlen(kControlPrefix));
    int number = 0;
    int64_t rate = 0;
    // Each condition checks both the knob's name and its value. A bad value such as ms=-5
    // therefore fails every branch and ends in the 400 answer, with the knob left as it was.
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
        // Held while the text is built, because other workers add requests to the log at the same
        // time.
        std::lock_guard<std::mutex> lock(m_logMutex);
        for (const EmulatorRequest& request : m_arrRequests)
            text += request.strMethod + " " + request.strTarget + "\n";
        res.set_content(text, "text/plain");
        return;
    } else if (knob == "clear-log") {
        std::lock_guard<std::mutex> lock(m_logMutex);
        m_arrRequests.clear();
    } else if (knob != "status") {
        // A correct knob with an unusable value lands here too, which is why "status" has to be
        // excluded by name.
        return reply(400, "Unknown knob or bad value; see sitedock-emulator --help.");
    }
    // Every successful change answers with the full state, the same text "status" gives, so a test
    // can check the result without a second request.
    reply(200, "delay-ms=" + std::to_string(m_nDelayMs.load()) +
                   "\nsilent=" + std::to_string(m_bSilent.load() ? 1 : 0) +
                   "\ndrop=" + std::to_string(m_nDropCount.load()) +
                   "\nslow-upload-bps=" + std::to_string(m_nUploadBytesPerSecond.load()) +
                   "\npage-style=" + PageStyleName(Style()) + AimedFaults());
}
