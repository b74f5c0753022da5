#include "tools/emulator/ServiceEmulator.h"

#include "tools/emulator/EmulatorImpl.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

// httplib's own connection loop cannot drop or hold a connection, nor stop while
// a client is slow; this one can, and hands each request to httplib to parse.
class CEmulatorHttpServer : public httplib::Server {
public:
    explicit CEmulatorHttpServer(CServiceEmulator::CImpl& impl) : m_impl(impl) {}

private:
    // Runs on a pool worker and owns `sock` from here to the close. The `true` given to
    // process_request tells httplib that the connection ends after this request, since no loop
    // reads a second one.
    bool process_and_close_socket(socket_t sock) override {
        bool close = m_impl.ServeConnection(sock, [this](httplib::Stream& stream) {
            bool closed = false;
            process_request(stream, true, closed, nullptr);
        });
        // ServeConnection returns false for a reset. That path must not call shutdown, which would
        // announce an orderly end before the reset.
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

CServiceEmulator::CImpl::CImpl(EmulatorOptions opts) : m_options(std::move(opts)) {}

CServiceEmulator::CImpl::~CImpl() = default;

// A negative time counts as 0, which just asks whether the emulator is stopping.
bool CServiceEmulator::CImpl::Wait(int ms) {
    return WaitUntil(Clock::now() + std::chrono::milliseconds(std::max(ms, 0)));
}

// A due time already past returns at once. The result tells whether the emulator still runs, not
// whether the full time went by.
bool CServiceEmulator::CImpl::WaitUntil(Clock::time_point due) {
    std::unique_lock<std::mutex> lock(m_waitMutex);
    m_waitCondition.wait_until(lock, due, [this] { return m_bStopping.load(); });
    return !m_bStopping.load();
}

// Takes its argument by value so that the caller can move a finished request in. Beyond the limit
// the oldest entry goes.
void CServiceEmulator::CImpl::Log(EmulatorRequest request) {
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_arrRequests.push_back(std::move(request));
    if (m_arrRequests.size() > kRequestsKept)
        m_arrRequests.pop_front();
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

// Does nothing when the emulation is not running, so a second call is harmless. The flag goes up
// before the server is stopped: workers sitting in a delay or a silence would otherwise hold up
// the join.
void CServiceEmulator::Stop() {
    CImpl& impl = *m_pImpl;
    if (!impl.m_pServer)
        return;
    {
        // Setting the flag under the mutex closes the gap in which a waiter has tested it but is
        // not asleep yet and would miss the notification.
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

// 0 until a first successful Start(); after Stop() it keeps the last port.
uint16_t CServiceEmulator::Port() const {
    return m_pImpl->m_nPort;
}

std::string CServiceEmulator::HostPort() const {
    return m_pImpl->m_strHostPort;
}

std::string CServiceEmulator::SiteRoot() const {
    return m_pImpl->m_site.Root();
}

// Applies from the next answer on; an answer already waiting keeps the time it began with.
void CServiceEmulator::SetDelayMs(int ms) {
    m_pImpl->m_nDelayMs = std::max(ms, 0);
}

void CServiceEmulator::SetSilent(bool silent) {
    m_pImpl->m_bSilent = silent;
}

// Replaces the number still pending, it does not add to it; 0 cancels the remaining drops.
void CServiceEmulator::DropNextRequests(int count) {
    m_pImpl->m_nDropCount = std::max(count, 0);
}

// 0 means no limit. An upload reads the value anew for each piece, so a change also affects one
// already under way.
void CServiceEmulator::SetUploadBytesPerSecond(int64_t bytesPerSecond) {
    m_pImpl->m_nUploadBytesPerSecond = std::max<int64_t>(bytesPerSecond, 0);
}

// The value indexes the array directly, so `exchange` must be one of the real exchanges.
// EmulatorFault::None removes the fault.
void CServiceEmulator::SetFault(EmulatorExchange exchange, EmulatorFault fault) {
    m_pImpl->m_arrFaults[static_cast<int>(exchange)] = fault;
}

// An empty text brings back the emulator's own address.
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

// Returns a copy taken under the lock, oldest first; later requests do not appear in it.
std::vector<EmulatorRequest> CServiceEmulator::Requests() const {
    std::lock_guard<std::mutex> lock(m_pImpl->m_logMutex);
    return {m_pImpl->m_arrRequests.begin(), m_pImpl->m_arrRequests.end()};
}

void CServiceEmulator::ClearRequests() {
    std::lock_guard<std::mutex> lock(m_pImpl->m_logMutex);
    m_pImpl->m_arrRequests.clear();
}
