#pragma once
// What each OS backend of tcp_socket.h gives the connect they share
// (tcp_connect.cpp): the address records, one address's connect, and the
// system's words for its errors. Only the tcp_socket files include this.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

#include <cstddef>
#include <cstdint>

#include "platform/serial/tcp_socket.h"

namespace platform {

// The system's codes for a refused connect and for one whose time ran out.
struct ConnectErrors {
    int refused;
    int timedOut;
};
extern const ConnectErrors connectErrors;

// Whatever the sockets need before the first call; false with `why` told.
bool startSockets(char* why, size_t whySize);
// One address: 0 when connected, else the system's error (connectErrors's
// timedOut when `deadline` on tcpClockMicros passed).
int connectAddress(const addrinfo& address, int64_t deadline, TcpHandle* connected);
// The system's words for getaddrinfo's `resolved`, and for an `error` of connectAddress.
void resolveFailureWords(int resolved, char* why, size_t whySize);
void connectFailureWords(int error, char* why, size_t whySize);

}  // namespace platform
