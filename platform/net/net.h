#pragma once
// The network calls of kt7 serve that differ between systems: reading IP
// address literals (ip_literal.cpp, inet_pton on both) and the options of its
// listening socket (net_posix.cpp, net_win32.cpp).
#include <cstdint>
#include <string>

namespace platform {

// True when `text` is a dotted IPv4 address as the system reads it.
bool isIpv4Literal(const std::string& text);
// True when `text` (without brackets) is an IPv6 address; `bytes` then holds
// its 16 bytes in network order.
bool readIpv6Literal(const std::string& text, unsigned char (&bytes)[16]);

// Before bind: the port is this socket's alone. A second server on the same
// port must fail, not share or take over the connections. The handle is the
// socket's (int or SOCKET) widened.
void setExclusivePort(std::uintptr_t socket);

}  // namespace platform
