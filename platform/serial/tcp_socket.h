#pragma once
// The TCP connection under a network serial port, one backend per OS
// (tcp_socket_posix.cpp). Everything waits against a monotonic clock with a
// bound; nothing blocks for ever.
#include <cstddef>
#include <cstdint>

namespace platform {

using TcpHandle = intptr_t;
constexpr TcpHandle invalidTcpHandle = -1;

enum class TcpConnect { Connected, NameUnknown, Refused, TimedOut, Failed };

// Resolves `host` and connects to the first of its addresses that takes the
// connection, all within `timeoutMillis`. The socket sends small writes at
// once (no Nagle delay). Otherwise `why` holds the system's words.
TcpConnect connectTcp(const char* host, const char* service, int timeoutMillis, TcpHandle* handle, char* why,
                      size_t whySize);

enum class TcpWait { Ready, TimedOut, Failed };
// Until bytes (or the peer's close) wait, or `micros` passed (negative: no limit).
TcpWait waitTcpReadable(TcpHandle handle, int64_t micros);

constexpr long tcpClosed = 0;
constexpr long tcpFailed = -1;
constexpr long tcpNothingYet = -2;
// What waits now, up to `capacity`: the count, tcpNothingYet, tcpClosed when
// the peer closed the connection, tcpFailed when it broke (reset).
long receiveTcp(TcpHandle handle, unsigned char* bytes, size_t capacity);
// All `count` bytes before `deadlineMicros` on tcpClockMicros (negative: no
// limit); false when the connection broke or the time ran out.
bool sendTcp(TcpHandle handle, const unsigned char* bytes, size_t count, int64_t deadlineMicros);
void closeTcp(TcpHandle handle);

int64_t tcpClockMicros();
// The system's words for the last failure of a call above.
void describeTcpFailure(char* why, size_t whySize);

}  // namespace platform
