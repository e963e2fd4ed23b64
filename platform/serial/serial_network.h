#pragma once
// Serial ports behind a serial device server, reached over TCP:
//   rfc2217://HOST:PORT  Telnet with RFC 2217: the program sets 1200 baud 8N1
//                        itself and waits for the server to confirm it;
//   tcp://HOST:PORT      the bytes as they are; the line settings are the server's.
// The link is plain (no TLS, no proxy) and belongs on a trusted network.
// Reads and writes keep the timeout rules of a local port.
#include <cstddef>

#include "platform/serial/serial_port.h"

namespace platform {

// Bounds of the open, in milliseconds: the name lookup and the connection,
// then the server's confirmation of every line setting.
constexpr int networkConnectMillis = 5000;
constexpr int networkConfirmMillis = 5000;

enum class NetworkScheme { Rfc2217, RawTcp };

struct NetworkAddress {
    NetworkScheme scheme;
    char host[256];   // a name, an IPv4 address, or an IPv6 address without its brackets
    char service[6];  // the port number, 1 to 65535, as digits
};

// Whether the name is meant as a network port (it starts rfc2217:// or tcp://).
bool isNetworkPortName(const char* name);
// Whether the name starts as an address of any kind does ("telnet://..."):
// a name the user meant for the network, never a file's.
bool hasAddressScheme(const char* name);
// false when the rest is no HOST:PORT (with [IPv6]:PORT); `why` says what is wrong.
bool parseNetworkPortName(const char* name, NetworkAddress* address, char* why, size_t whySize);

// Connects, and for rfc2217:// sets and confirms the line; handle is
// invalidSerialHandle when that failed, with problem saying why in words.
void openNetworkSerialPort(SerialPort& port, const char* name);

// kt7's open: a network name goes to the network, any other to the system's
// serial port, prepared as the system wants it.
void openAnySerialPort(SerialPort& port, const char* name);

}  // namespace platform
