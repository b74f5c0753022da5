/*
 * Plays the server side of SOCKS4 and SOCKS5 handshakes with configured answers, and logs the
 * bytes the client sent at each step. CScriptedServer calls Serve() on its thread for each
 * connection; the first byte selects the protocol, and the configured answers decide whether the
 * next step is read, a tunnel opens or the handshake ends. The log is published under the mutex
 * when the connection is finished, while the greeting is signalled earlier through a condition
 * variable, so a test can act in mid-handshake.
 */
#include "tests/support/ScriptedSocksServer.h"

#include <chrono>
#include <thread>

namespace {

// Limits each wait for handshake bytes, and also how long Logs() waits for unfinished connections.
constexpr int kStepMs = 5000;

// A reply at least `size` bytes long (a SOCKS5 bound address may be longer than IPv4's).
bool Granted(const SocksAnswer& answer, size_t size, unsigned char code) {
    // The size is checked before byte 1, the status in all the replies tested here, is read. A
    // reply of 05 00 passes for size 2 and code 0x00; a truncated 05 does not.
    return !answer.bClose && !answer.bSilent && answer.strReply.size() >= size &&
           static_cast<unsigned char>(answer.strReply[1]) == code;
}

// Reads `count` more bytes onto `step`; false when the client sent fewer.
bool ReadOnto(CServerConnection& connection, std::string& step, size_t count) {
    std::string bytes = connection.ReadExactly(count, kStepMs);
    // Partial bytes are kept as well, so the log shows how far the client got.
    step += bytes;
    return bytes.size() == count;
}

unsigned char Byte(const std::string& step, size_t at) {
    // Without the cast a length byte such as 200 could turn negative where char is signed, and
    // spoil the counts computed from it.
    return static_cast<unsigned char>(step[at]);
}

} // namespace

CScriptedSocksServer::CScriptedSocksServer(Config config)
    : m_config(std::move(config)), m_server([this](CServerConnection& c) { Serve(c); }) {}

std::vector<CScriptedSocksServer::Log> CScriptedSocksServer::Logs() const {
    // A connection is logged once the client has gone; wait for those accepted.
    std::unique_lock<std::mutex> lock(m_mutex);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepMs);
    while (m_arrLogs.size() < static_cast<size_t>(m_server.Accepted()) &&
           std::chrono::steady_clock::now() < deadline) {
        // Serve() needs the mutex to add its log, so it is released during the sleep.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lock.lock();
    }
    return m_arrLogs;
}

bool CScriptedSocksServer::WaitForGreeting(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // m_bGreeted is never reset: after the first greeting, later calls return true at once.
    return m_greeted.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_bGreeted; });
}

bool CScriptedSocksServer::Answer(CServerConnection& connection, const SocksAnswer& answer) {
    if (answer.bSilent) {
        connection.StaySilent();
        return false;
    }
    // A split at 0 or at or past the end sends the reply in one write. Otherwise the pause lets
    // the first part travel alone, so the client meets an incomplete reply.
    if (answer.nSplitAt > 0 && answer.nSplitAt < answer.strReply.size()) {
        connection.Write(answer.strReply.substr(0, answer.nSplitAt));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        connection.Write(answer.strReply.substr(answer.nSplitAt));
    } else {
        connection.Write(answer.strReply);
    }
    if (answer.bClose)
        connection.Close();
    return !answer.bClose;
}

// Here `more` means the client can still be read, and `tunnel` that the last answer granted the
// connection. A short read or a silent or closing answer clears `more`, which skips the steps
// after it.
void CScriptedSocksServer::Serve(CServerConnection& connection) {
    Log log;
    auto greeted = [this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bGreeted = true;
        m_greeted.notify_all();
    };
    bool tunnel = false;
    bool more = ReadOnto(connection, log.strGreeting, 1);
    if (more && Byte(log.strGreeting, 0) == 0x04) {
        // Command, port, address, then the user id up to its zero byte.
        more = ReadOnto(connection, log.strGreeting, 7);
        // The cap of 1024 bytes ends the loop for a user id without a zero byte.
        while (more && log.strGreeting.size() < 1024 && log.strGreeting.back() != '\0')
            more = ReadOnto(connection, log.strGreeting, 1);
        if (more) {
            greeted();
            more = Answer(connection, m_config.greeting);
            tunnel = more && Granted(m_config.greeting, 8, 0x5A);
        }
    } else if (more && Byte(log.strGreeting, 0) == 0x05) {
        // Byte 1 counts the methods that follow: 05 02 00 02 is read as two bytes, then two more.
        // The && order guarantees that the count is there before it is used.
        more = ReadOnto(connection, log.strGreeting, 1) &&
               ReadOnto(connection, log.strGreeting, Byte(log.strGreeting, 1));
        if (more) {
            greeted();
            more = Answer(connection, m_config.greeting);
        }
        bool connect = more && Granted(m_config.greeting, 2, 0x00);
        if (more && Granted(m_config.greeting, 2, 0x02)) {
            // Version and name length, name, password length, password. The third read has just
            // appended the password length, so it is the last byte; "bob" with "pw" makes 2 + 3 +
            // 1 + 2 = 8 bytes.
            more = ReadOnto(connection, log.strAuth, 2) &&
                   ReadOnto(connection, log.strAuth, Byte(log.strAuth, 1)) &&
                   ReadOnto(connection, log.strAuth, 1) &&
                   ReadOnto(connection, log.strAuth, Byte(log.strAuth, log.strAuth.size() - 1));
            more = more && Answer(connection, m_config.auth);
            connect = more && Granted(m_config.auth, 2, 0x00);
        }
        if (connect) {
            more = ReadOnto(connection, log.strConnect, 4);
            if (more) {
                unsigned char type = Byte(log.strConnect, 3);
                // A host name has a length byte first: "example.com" needs 11 + 2 more bytes for
                // name and port. Otherwise an IPv6 address with port takes 18 and an IPv4 one 6.
                if (type == 0x03)
                    more = ReadOnto(connection, log.strConnect, 1) &&
                           ReadOnto(connection, log.strConnect, Byte(log.strConnect, 4) + 2u);
                else
                    more = ReadOnto(connection, log.strConnect, type == 0x04 ? 18 : 6);
            }
            more = more && Answer(connection, m_config.connect);
            tunnel = more && Granted(m_config.connect, 10, 0x00);
        }
    }

    if (tunnel) {
        log.strRequest = connection.ReadRequest(kStepMs);
        connection.Write(m_config.strResponse);
        // Closing marks the end of a response that carries no length.
        connection.Close();
    } else if (more) {
        // Also reached when the first byte is neither 4 nor 5; that byte is then in strGreeting
        // and the rest here.
        log.strRest = connection.ReadUntilClose(kStepMs);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Runs for every connection, even one that sent nothing, because Logs() compares the number of
    // entries with the number accepted.
    m_arrLogs.push_back(std::move(log));
}
