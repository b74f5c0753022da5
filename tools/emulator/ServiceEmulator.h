#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// How the member pages are written. Both hold what the client reads in them;
// Spare differs from Classic in everything else a page of the service may vary
// in: no upload form, other quoting and attribute order, relative folder links,
// mixed line ends, no Content-Length.
enum class PageStyle { Classic, Spare };

// What a CServiceEmulator serves and where.
struct EmulatorOptions {
    std::string strRoot;     // the site folder; its names are UTF-8
    std::string strUser;     // the member's login name (UTF-8)
    std::string strPassword; // UTF-8
    std::string strAddress = "127.0.0.1";
    uint16_t nPort = 0; // 0: any free port
    // Where the member pages say the site is published; empty: this server itself.
    std::string strPublicAddress;
    // A connection that sends or takes nothing for this long is closed.
    int nIdleTimeoutMs = 30000;
    // The style it starts with, and goes back to on ResetFaults().
    PageStyle ePageStyle = PageStyle::Classic;
};

// "classic" or "spare"; false for another name.
bool ParsePageStyle(const std::string& name, PageStyle& style);
const char* PageStyleName(PageStyle style);

// One request as it arrived, before it was answered.
struct EmulatorRequest {
    std::string strMethod;
    std::string strTarget;                                       // path and query, exactly as sent
    std::vector<std::pair<std::string, std::string>> arrHeaders; // in the order sent

    std::string Path() const;  // the target up to '?'
    std::string Query() const; // after '?', empty when there is none
    // The first header of that name (any case), or empty.
    std::string Header(const std::string& name) const;
};

// The client's exchanges with the member pages, and any GET of the public
// pages, so that a fault can be aimed at one.
enum class EmulatorExchange { Login, Welcome, List, Delete, Rename, Upload, Public };
inline constexpr int kEmulatorExchangeCount = 7;
// The member pages' exchanges, which come first.
inline constexpr int kEmulatorMemberExchangeCount = 6;

// What an aimed fault does to every request of its exchange, once the request head arrived.
enum class EmulatorFault {
    None,
    Reset,       // resets the connection
    Silent,      // never answers (until the fault is lifted, Stop() or a minute)
    CloseEarly,  // closes in the middle of the answer's header lines
    Garbage,     // answers bytes that are no HTTP answer, then closes
    ErrorStatus, // reads the request and answers 500 with an error page
    CutBody,     // answers as usual but closes half-way through the declared Content-Length
    LoginPage,   // reads the request and answers the log-in page, as to an expired session
    CutUnsized,  // answers without Content-Length and closes (cleanly) half-way through the body
    NoStore,     // answers as usual but changes nothing: an upload is not kept, a file not deleted
};

// The hosting service's member pages and public pages, served over HTTP on
// loopback from a site kept in a folder on disk, with knobs that make it slow,
// silent or rude so that time-outs and aborts can be tested.
class CServiceEmulator {
public:
    explicit CServiceEmulator(EmulatorOptions options);
    ~CServiceEmulator();
    CServiceEmulator(const CServiceEmulator&) = delete;
    CServiceEmulator& operator=(const CServiceEmulator&) = delete;

    // Listens and serves on threads of its own. False, with the reason in
    // `error`, when the site folder or the address cannot be used.
    bool Start(std::string* error = nullptr);
    // Ends every connection, also those held by the fault knobs, and returns
    // once all threads are done.
    void Stop();
    // Stops, and keeps the port taken (bound, not listening) until the next
    // Start or the end: a connection to it is refused, and no other server on
    // this machine can come to listen there meanwhile. False when the port
    // could not be kept.
    bool StopAndRefuse();

    uint16_t Port() const;
    // "address:port", the member host to give the client.
    std::string HostPort() const;
    // The real path of the site folder.
    std::string SiteRoot() const;

    // Handles each request as usual, then waits this long before answering it.
    void SetDelayMs(int ms);
    // Accepts connections, reads the request head and never answers, until
    // silence is turned off, the client goes, Stop() or a minute has passed.
    void SetSilent(bool silent);
    // The next `count` requests are closed without an answer once their head is read.
    void DropNextRequests(int count);
    // Reads upload bodies at most this fast; 0: no limit.
    void SetUploadBytesPerSecond(int64_t bytesPerSecond);
    // Every request of `exchange` meets `fault` from now on (None lifts it).
    void SetFault(EmulatorExchange exchange, EmulatorFault fault);
    // The login's redirect names this "host:port" in place of the emulation's own.
    void SetLoginRedirectHost(const std::string& hostPort);
    // The pages from now on are written in `style`.
    void SetPageStyle(PageStyle style);
    PageStyle GetPageStyle() const;
    void ResetFaults();

    // Every request but those of the control path, in the order their heads arrived.
    std::vector<EmulatorRequest> Requests() const;
    void ClearRequests();

    struct CImpl;

private:
    std::unique_ptr<CImpl> m_pImpl;
};
