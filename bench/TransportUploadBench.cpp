// Upload throughput of the transport: a 512 MiB multipart body through
// CHttpBlockingSocket::SendDataRequest to a loopback sink that discards it,
// against curl -0 -F of the same file to the same sink, and against plain large
// sends over loopback (the physical limit). Goal: ours >= 1.2 x curl.
#include "bench/support/BenchSupport.h"
#include "bench/support/DiscardSink.h"
#include "net/BlockingSocketException.h"
#include "net/HttpBlockingSocket.h"
#include "net/Multipart.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

namespace {

constexpr int64_t kFileBytes = int64_t{512} << 20;
constexpr int kRuns = 5;

// The callback's values must be those of 4096-byte pieces: 4096, 8192, ..., the length.
struct ProgressCheck {
    // Has to stay the first member: RunOurs sets it with ProgressCheck{length} and leaves the rest
    // at their defaults.
    int64_t nLength = 0;
    int64_t nLast = 0;
    int64_t nCalls = 0;
    bool bInOrder = true;
};

// Each call has to report one piece more than the last, with the final one cut to the body's
// length: for 10,000 bytes that is 4096, 8192, 10000. The total is expected to be 0 in every call.
// One wrong value clears bInOrder for good, as later calls can only keep it or clear it.
void OnProgress(int64_t soFar, int64_t total, void* context) {
    auto* check = static_cast<ProgressCheck*>(context);
    int64_t expected = std::min(check->nLast + 4096, check->nLength);
    check->bInOrder = check->bInOrder && total == 0 && soFar == expected;
    check->nLast = soFar;
    ++check->nCalls;
}

// The upload as the sink saw it, which must be the whole body of `expected` bytes.
int64_t Received(CDiscardSink& sink, const char* who, int64_t expected) {
    // A negative expected value switches the comparison off, for a body whose exact length the
    // caller does not know beforehand.
    int64_t bytes = sink.TakeUpload(who).nBodyBytes;
    if (expected >= 0 && bytes != expected)
        throw std::runtime_error(std::string(who) + ": the sink received " + std::to_string(bytes) +
                                 " body bytes instead of " + std::to_string(expected));
    return bytes;
}

// A file mapped whole, for building the body from it without another copy.
class CMappedFile {
public:
    explicit CMappedFile(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // fstat is reached only with an open descriptor, and either failure leaves its reason in
        // errno for the message.
        if (fd < 0 || ::fstat(fd, &st) != 0)
            throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
        m_nLength = st.st_size;
        // The mapping stays valid after its descriptor is closed, so no descriptor has to be kept.
        // An empty file cannot be mapped: mmap refuses a length of 0, and the constructor throws.
        m_pData = ::mmap(nullptr, static_cast<size_t>(m_nLength), PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (m_pData == MAP_FAILED)
            throw std::runtime_error("cannot map " + path + ": " + std::strerror(errno));
    }
    // Runs only for an object whose constructor finished, so m_pData is a real mapping here and
    // never MAP_FAILED.
    ~CMappedFile() { ::munmap(m_pData, static_cast<size_t>(m_nLength)); }
    // A copy would unmap the same range a second time.
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;
    const char* Data() const { return static_cast<const char*>(m_pData); }
    int64_t Length() const { return m_nLength; }

private:
    void* m_pData;
    int64_t m_nLength;
};

double RunOurs(CDiscardSink& sink, int run, const char* body, int64_t length,
               const std::string& contentTypeLine, ProgressCheck& check) {
    CHttpBlockingSocket socket;
    // Started afresh for every run, as the callback continues from nLast. The socket is given the
    // address before the request is sent, and the caller's object outlives the call.
    check = ProgressCheck{length};
    socket.m_pProgressContext = &check;
    double start = NowSeconds();
    // A URL of its own per run: a repeated one would wait a second first.
    socket.SendDataRequest(sink.Url("/Members/processUpload.jsp?token=bench" + std::to_string(run)),
                           "POST", contentTypeLine, body, length, 0, &OnProgress);
    double seconds = NowSeconds() - start;
    // Checked after the clock has stopped, so neither the count nor the progress check is part of
    // the time.
    Received(sink, "SendDataRequest", length);
    // bInOrder alone would not notice callbacks that stopped early, or none at all; the last value
    // has to be the length as well.
    if (!check.bInOrder || check.nLast != length)
        throw std::runtime_error("SendDataRequest: the progress callback did not report "
                                 "every 4096 bytes up to the body's length");
    return seconds;
}

// curl writes its own multipart framing, so its body length is not known in advance and is taken
// from the sink. It is handed back because curl's rate has to be worked out from its own bytes,
// not from ours.
double RunCurl(CDiscardSink& sink, const std::string& file, int64_t& bodyBytes) {
    ProcessResult curl = RunProcess(CurlFormUpload(file, sink.Url("/Members/processUpload.jsp")));
    if (curl.nExitCode != 0)
        throw std::runtime_error("curl failed with exit code " + std::to_string(curl.nExitCode));
    bodyBytes = Received(sink, "curl", -1);
    return curl.dSeconds;
}

// Plain sends of 1 MiB from memory, no framing and no progress: what loopback can carry.
double RunRaw(CDiscardSink& sink, const char* data, int64_t length) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(sink.Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The clock covers connecting, sending and waiting for the sink's end of the connection.
    double start = NowSeconds();
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error(std::string("raw loopback: cannot connect: ") +
                                 std::strerror(errno));
    std::string head =
        "POST /raw HTTP/1.0\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    // send may accept less than it was offered, so the position advances by what it returned and
    // the next piece is measured from there. The last piece is whatever is left below 1 MiB. An
    // interrupted call is simply repeated. MSG_NOSIGNAL turns a connection closed by the sink into
    // an error return, where a SIGPIPE would end the program.
    for (int64_t sent = 0; sent < length;) {
        size_t piece = static_cast<size_t>(std::min<int64_t>(1 << 20, length - sent));
        ssize_t n = ::send(fd, data + sent, piece, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(std::string("raw loopback: send failed: ") +
                                     std::strerror(errno));
        sent += n;
    }
    char answer[4096];
    // Reads until the sink closes the connection or an error occurs. A finished send only means
    // that the kernel has taken the bytes; stopping the clock there would leave out those still on
    // their way.
    while (::recv(fd, answer, sizeof answer, 0) > 0) {
    }
    double seconds = NowSeconds() - start;
    ::close(fd);
    Received(sink, "raw loopback", length);
    return seconds;
}

void PrintRuns(const char* name, const std::vector<double>& seconds, double bytes) {
    std::printf("  %-28s", name);
    for (double s : seconds)
        std::printf("  %7.3f s", s);
    std::printf("   best %s\n", FormatRate(bytes, Best(seconds)).c_str());
}

} // namespace

// The file is written and the body built before the first clock starts. Our upload and the raw one
// send that same body from memory, while curl is given the file.
int main() {
    try {
        CTempFolder folder;
        const std::string file = folder.Path() + "/upload.bin";
        std::printf("bench_transport_upload: %s of random bytes, %d runs each, loopback sink\n",
                    FormatMiB(static_cast<double>(kFileBytes)).c_str(), kRuns);
        WriteRandomFile(file, kFileBytes);

        // The body as the upload form lays it out (one file part), built the Part's way.
        std::string contentTypeLine = CHttpBlockingSocket::MakeMultipartContentType();
        int64_t length = 0;
        char* body = nullptr;
        {
            // The block ends the mapping as soon as the part is built, so during the runs only the
            // body holds the file's bytes for our side.
            CMappedFile mapped(file);
            body = AppendMultipartPart(nullptr, length, "filecontent", "upload.bin",
                                       contentTypeLine, mapped.Data(), mapped.Length(),
                                       "application/octet-stream", true);
        }
        if (body == nullptr)
            throw std::runtime_error("cannot allocate the request body");
        // The body is a malloc block, as the deleter shows, and is released with free when main's
        // try block is left, also by an exception.
        std::unique_ptr<char, decltype(&std::free)> owned(body, &std::free);

        CDiscardSink sink;
        std::vector<double> ours, curl, raw;
        ProgressCheck check;
        int64_t curlBytes = 0;
        // The three take turns, so that a slow spell of the machine touches all of them and not
        // just one; the fastest run of each then counts.
        for (int run = 0; run < kRuns; ++run) {
            ours.push_back(RunOurs(sink, run, body, length, contentTypeLine, check));
            curl.push_back(RunCurl(sink, file, curlBytes));
            raw.push_back(RunRaw(sink, body, length));
        }

        // The call count is that of the last run, since each run resets the check. The file alone
        // makes 536,870,912 / 4096 = 131,072 pieces, and the framing around it adds at least one
        // more call.
        std::printf("  body: ours %lld bytes, curl %lld bytes; our progress callback: %lld "
                    "calls, one per 4096 bytes\n",
                    static_cast<long long>(length), static_cast<long long>(curlBytes),
                    static_cast<long long>(check.nCalls));
        PrintRuns("SendDataRequest (ours)", ours, static_cast<double>(length));
        PrintRuns("curl -0 -F", curl, static_cast<double>(curlBytes));
        PrintRuns("raw loopback, 1 MiB sends", raw, static_cast<double>(length));
        double oursRate = static_cast<double>(length) / Best(ours);
        // Rates are compared, not times, because the two bodies differ in length by their framing.
        double ratio = oursRate / (static_cast<double>(curlBytes) / Best(curl));
        std::printf("ours / curl: %.2f x (goal >= 1.2)   ours / raw loopback: %.2f\n", ratio,
                    oursRate / (static_cast<double>(length) / Best(raw)));
        // A missed goal is only printed and still exits with 0; 1 is returned when a run failed
        // with an exception.
        std::printf("%s\n", ratio >= 1.2 ? "goal met" : "GOAL MISSED");
        return 0;
    } catch (const CBlockingSocketException& e) {
        std::fprintf(stderr, "bench_transport_upload: transport failed: %s (error %d)\n",
                     e.m_strText.c_str(), e.m_nErrorCode);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_transport_upload: %s\n", e.what());
    }
    return 1;
}
