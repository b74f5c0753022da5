#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An HTTP server on 127.0.0.1 that takes uploads and throws them away: it reads
// each request's header block, reads and discards Content-Length bytes of body
// (or everything until the client stops sending, when there is no length), answers
// a small page and closes. A thread per connection, reads of 1 MiB.
class CDiscardSink {
public:
    struct Request {
        std::string strHeaders;      // the request line and headers, up to the blank line
        int64_t nContentLength = -1; // -1: none given
        int64_t nBodyBytes = 0;      // body bytes read and discarded
        bool bAnswered = false;      // the response went out after the whole body
    };

    CDiscardSink();
    ~CDiscardSink();
    CDiscardSink(const CDiscardSink&) = delete;
    CDiscardSink& operator=(const CDiscardSink&) = delete;

    uint16_t Port() const { return m_nPort; }
    std::string Url(const std::string& path) const;
    // The next finished request, in order of completion; false if none ends in time.
    bool WaitRequest(Request& request, int timeoutMs);
    // The next request, which must have carried its whole body and been answered;
    // throws a text naming `who` otherwise.
    Request TakeUpload(const std::string& who, int timeoutMs = 120000);

private:
    void AcceptLoop();
    void Serve(int fd);

    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    uint16_t m_nPort = 0;
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::deque<Request> m_finished;
    std::vector<std::thread> m_connections;
};
