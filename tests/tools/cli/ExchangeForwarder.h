#pragma once

// A loopback forwarder between the client and the emulated service that counts
// the exchanges (HTTP/1.0: one connection each) and can stop the client at one
// boundary of one exchange, as a crash or kill -9 would.
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class CrashPoint {
    // The service has the whole request and has begun to answer; the client has
    // none of the answer.
    Sent,
    // The client has the whole answer and did all it does before its next exchange.
    Answered,
};

class CExchangeForwarder {
public:
    CExchangeForwarder();
    ~CExchangeForwarder();
    CExchangeForwarder(const CExchangeForwarder&) = delete;
    CExchangeForwarder& operator=(const CExchangeForwarder&) = delete;

    // False with the reason when no loopback port could be had.
    bool Start(std::string& error);
    // "127.0.0.1:port", the address to give the client.
    std::string HostPort() const;

    // Where the connections go from now on, and the count starts again at 0.
    void Target(uint16_t port);
    // Stops the client process `pid` at `point` of exchange `exchange` (from 1);
    // 0 forwards everything.
    void Arm(int exchange, CrashPoint point);
    // The process killed at the armed point; set before it can make a connection.
    void SetClient(pid_t pid);
    // Whether the armed point was reached and the client killed there.
    bool Killed() const;
    // The request line of every exchange since Target(), in order.
    std::vector<std::string> RequestLines() const;

private:
    void Serve();
    void Forward(int client, int number);
    void KillClient();

    int m_listener = -1;
    uint16_t m_nPort = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    uint16_t m_nTarget = 0;
    int m_nArmed = 0;
    CrashPoint m_point = CrashPoint::Sent;
    pid_t m_client = -1;
    bool m_bKilled = false;
    bool m_bStopping = false;
    std::vector<std::string> m_arrRequestLines;
};
