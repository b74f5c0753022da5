#pragma once

// The one place where the system's socket interface differs between the
// platforms: Windows Sockets on Windows, POSIX sockets elsewhere. The rest of
// the transport speaks only these names.

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <string>

namespace sockapi {

#ifdef _WIN32
using Handle = SOCKET;
inline constexpr Handle kInvalid = INVALID_SOCKET;
inline constexpr int kSendFlags = 0; // Windows raises no signal on a broken connection
inline constexpr int kShutdownBoth = SD_BOTH;
inline constexpr int kAborted = WSAECONNABORTED;
inline constexpr int kTimedOut = WSAETIMEDOUT;
using Length = int;
#else
using Handle = int;
inline constexpr Handle kInvalid = -1;
inline constexpr int kSendFlags = MSG_NOSIGNAL;
inline constexpr int kShutdownBoth = SHUT_RDWR;
inline constexpr int kAborted = ECONNABORTED;
inline constexpr int kTimedOut = ETIMEDOUT;
using Length = socklen_t;
#endif

// Starts the socket layer for the process; called once at start-up (again is
// harmless). False when there is no usable socket layer.
bool Startup();

// The error number the last failing socket call of this thread left.
int LastError();
bool IsInterrupted(int error);
bool IsWouldBlock(int error);
bool IsConnectPending(int error);
// The system's own text for a socket error number, in UTF-8.
std::string ErrorText(int error);

// A non-blocking socket of family AF_INET, not inherited by child processes.
Handle OpenSocket(int type);
// 0 on success, otherwise -1 with LastError() set.
int CloseSocket(Handle socket);
long SendSome(Handle socket, const char* data, int count);
long ReceiveSome(Handle socket, char* buffer, int size);
// Small writes go out at once rather than waiting for the acknowledgement of the one before.
void SetNoDelay(Handle socket);
// The bytes sent but not yet acknowledged by the peer; -1 when the system cannot say.
long UnacknowledgedBytes(Handle socket);

// Waits at most timeoutMs (-1: no limit) until `socket` is readable or
// writable, or `wake` is readable; kInvalid leaves either out. The number of
// ready handles, 0 on time-out, -1 on failure.
enum class Ready { Readable, Writable };
int Wait(Handle socket, Ready what, Handle wake, int timeoutMs);

// Another thread wakes a waiter by writing to `write`; `read` takes part in
// the waits. A pipe on POSIX, a loopback connection on Windows.
struct WakePair {
    Handle read = kInvalid;
    Handle write = kInvalid;
};
bool OpenWakePair(WakePair& pair);
void CloseWakePair(WakePair& pair);
void Wake(const WakePair& pair);
void DrainWake(const WakePair& pair);

} // namespace sockapi
