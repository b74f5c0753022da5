#pragma once

#include "net/PauseClock.h"
#include "net/SocketApi.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

// A TCP client connection in which every send and receive waits for readiness
// at most `secs` seconds. Every failure throws CBlockingSocketException.
//
// One object serves many connections one after another. One worker thread uses
// it; any other thread may call Abort() to make the connection in hand fail.
class CBlockingSocket {
public:
    CBlockingSocket();
    ~CBlockingSocket();
    CBlockingSocket(const CBlockingSocket&) = delete;
    CBlockingSocket& operator=(const CBlockingSocket&) = delete;

    void Create(int type = SOCK_STREAM);
    void Close();
    // `secs` < 0: the system's own connection time-out governs.
    void Connect(const sockaddr_in& address, int secs = -1);
    int Send(const char* data, int count, int secs);
    int64_t SendAll(const char* data, int64_t count, int secs);
    int Receive(char* buffer, int size, int secs);
    // The same, but the wait ends at `deadline`, however long it has already lasted.
    int Receive(char* buffer, int size, std::chrono::steady_clock::time_point deadline);
    // Fills all `size` bytes unless the peer closes first; the count is what came.
    int ReceiveExactly(char* buffer, int size, std::chrono::steady_clock::time_point deadline);
    // Keeps every byte received, zero bytes included.
    int ReceiveBlock(std::string& text, int secs);
    static sockaddr_in GetHostByName(const char* host, uint16_t port);

    // Makes a blocked or later wait, connect or transfer of the connection in
    // hand fail at once ("Send Failed", "Receive Failed", "Connect Failed").
    // Safe from any thread; the next Create starts afresh.
    void Abort();
    // Abort() was called since the connection in hand was made.
    bool WasAborted() const { return m_bAborted; }

    // The fixed pauses between exchanges; the system's clock unless a test gives one.
    void SetPauseClock(IPauseClock& clock) { m_pClock = &clock; }
    // Waits `duration` on the pause clock; an abort ends the wait early (false).
    bool Pause(std::chrono::milliseconds duration);

    // Bytes handed to the connection that the peer has not yet acknowledged
    // (0 when the system cannot tell).
    int64_t UnacknowledgedBytes() const;
    // One send that does not wait: the bytes the system took, 0 when it has no room.
    int SendNow(const char* data, int count);
    // Wait up to `timeoutMs` for the peer to send something (or close), or for
    // room to send; false when the time passed. Throw when the connection was aborted.
    bool WaitReadable(int timeoutMs, const char* abortText);
    bool WaitWritable(int timeoutMs, const char* abortText);

    bool IsOpen() const { return m_hSock != kNoSocket; }

    static constexpr sockapi::Handle kNoSocket = sockapi::kInvalid;
    sockapi::Handle m_hSock = kNoSocket;

private:
    enum class Wait { Readable, Writable };
    // False when the time-out passed. Throws when the connection was aborted.
    bool WaitReady(Wait what, int timeoutMs, const char* abortText);
    void ThrowIfAborted(const char* text) const;
    int ReceiveMs(char* buffer, int size, int timeoutMs);

    // Guards m_hSock against the abort's shutdown: Close and Abort both hold it.
    std::mutex m_csSocket;
    std::atomic<bool> m_bAborted{false};
    sockapi::WakePair m_abortWake;
    IPauseClock* m_pClock = &SystemPauseClock();
};
