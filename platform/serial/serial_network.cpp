// The network backend of the serial port: one TCP connection per port, with
// RFC 2217 on top for rfc2217:// names. Bytes that came from the server
// wait in the line's own buffer until a read takes them; reads and writes
// follow the timeout rules of a local port (serial_timing.h).
#include "platform/serial/serial_network.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/serial/serial_backend.h"
#include "platform/serial/tcp_socket.h"
#include "platform/serial/telnet_com_port.h"
#include "platform/serial/serial_timing.h"

namespace platform {

namespace {

constexpr char rfc2217Prefix[] = "rfc2217://";
constexpr char tcpPrefix[] = "tcp://";
constexpr size_t receiveChunk = 512;
constexpr size_t sendChunk = 256;
constexpr int64_t answerSendMicros = 1000000;  // for the protocol's own answers
constexpr int purgeConfirmMillis = 1000;       // for the acknowledgement of the open's purge
constexpr int lostError = 1;                   // lastError of a broken connection
constexpr int flushChunkLimit = 16;
constexpr size_t heardCapacity = 80;  // what a server said before it closed
// A server that serves one client at a time says so to the next and hangs
// up at once (ser2net: "Port's device already in use"); a raw port's open
// waits this long for such words before it counts as open.
constexpr int rawRefusalMillis = 300;

struct NetworkLine {
    bool used = false;
    TcpHandle socket = invalidTcpHandle;
    bool telnet = false;
    TelnetComPort comPort;
    unsigned char pending[receiveChunk];  // data from the server not yet read, from the start
    size_t pendingCount = 0;
    bool lost = false;
    bool purgesAcknowledged = false;  // the server answers PURGE-DATA, so a flush purges its buffer too
    char where[sizeof(NetworkAddress::host) + 16] = {};  // HOST:PORT for the words
    char heard[heardCapacity + 1] = {};                  // printable data before the line was set
    size_t heardLength = 0;
};

// kt7 opens its ports one after the other; a few at once are room enough.
NetworkLine lines[4];

bool startsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (std::tolower(static_cast<unsigned char>(*text)) != *prefix) {
            return false;
        }
    }
    return true;
}

bool hostCharacterAllowed(char c, bool bracketed) {
    unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '.' || c == '-' || c == '_' || (bracketed && (c == ':' || c == '%'));
}

bool parseService(const char* text, NetworkAddress* address) {
    size_t length = std::strlen(text);
    if (length == 0 || length > 5 || std::strspn(text, "0123456789") != length) {
        return false;
    }
    long number = std::strtol(text, nullptr, 10);
    if (number < 1 || number > 65535) {
        return false;
    }
    std::snprintf(address->service, sizeof address->service, "%ld", number);
    return true;
}

bool parseHostAndService(const char* rest, NetworkAddress* address) {
    bool bracketed = *rest == '[';
    const char* hostStart = bracketed ? rest + 1 : rest;
    const char* hostEnd = bracketed ? std::strchr(hostStart, ']') : std::strrchr(hostStart, ':');
    if (hostEnd == nullptr || hostEnd == hostStart) {
        return false;
    }
    const char* colon = bracketed ? hostEnd + 1 : hostEnd;
    size_t hostLength = size_t(hostEnd - hostStart);
    if (*colon != ':' || hostLength >= sizeof address->host) {
        return false;
    }
    for (const char* c = hostStart; c < hostEnd; ++c) {
        if (!hostCharacterAllowed(*c, bracketed)) {
            return false;
        }
    }
    std::memcpy(address->host, hostStart, hostLength);
    address->host[hostLength] = '\0';
    return parseService(colon + 1, address);
}

NetworkLine* lineOf(const SerialPort& port) {
    for (NetworkLine& line : lines) {
        if (line.used && TcpHandle(port.handle) == line.socket) {
            return &line;
        }
    }
    return nullptr;
}

NetworkLine* freeLine() {
    for (NetworkLine& line : lines) {
        if (!line.used) {
            line = NetworkLine{};
            line.used = true;
            return &line;
        }
    }
    return nullptr;
}

void releaseLine(NetworkLine& line) {
    closeTcp(line.socket);
    line.used = false;
    line.socket = invalidTcpHandle;
}

void failOpen(SerialPort& port, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

void failOpen(SerialPort& port, const char* format, ...) {
    port.handle = invalidSerialHandle;
    port.lastError = lostError;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(port.problem, sizeof port.problem, format, arguments);
    va_end(arguments);
}

// From now on every read and write of the port fails at once, as on a port
// whose adapter was pulled out.
enum class Loss { Broken, ClosedByServer };

bool lose(NetworkLine& line, SerialPort& port, Loss loss = Loss::Broken) {
    if (!line.lost) {
        line.lost = true;
        port.lastError = lostError;
        char why[160] = "the server closed it";
        if (loss == Loss::Broken) {
            describeTcpFailure(why, sizeof why);
        }
        std::snprintf(port.problem, sizeof port.problem, "the connection to %s was lost (%s)", line.where, why);
    }
    return false;
}

void keepHeard(NetworkLine& line, const unsigned char* data, size_t count) {
    for (size_t i = 0; i < count && line.heardLength < heardCapacity; ++i) {
        if (std::isprint(data[i])) {
            line.heard[line.heardLength++] = char(data[i]);
        }
    }
    line.heard[line.heardLength] = '\0';
}

// Takes what the server sent into the line's buffer, answering what Telnet
// wants answered. Before the line is set, the data is only kept for the
// words of a failure (it came at the server's old speed). false: connection gone.
bool receiveInto(NetworkLine& line, SerialPort& port) {
    // Never more than the line's buffer still holds: the server decides how much comes.
    size_t room = sizeof line.pending - line.pendingCount;
    if (room == 0) {
        return true;
    }
    unsigned char raw[receiveChunk];
    long got = receiveTcp(line.socket, raw, room);
    if (got == tcpNothingYet) {
        return true;
    }
    if (got <= 0) {
        return lose(line, port, got == tcpClosed ? Loss::ClosedByServer : Loss::Broken);
    }
    unsigned char* data = line.pending + line.pendingCount;
    size_t dataCount = size_t(got);
    if (line.telnet) {
        unsigned char answer[3 * receiveChunk + telnetAnswerOverhead];
        size_t answerCount = 0;
        takeTelnetBytes(line.comPort, raw, size_t(got), data, &dataCount, answer, &answerCount);
        if (answerCount > 0 && !sendTcp(line.socket, answer, answerCount, tcpClockMicros() + answerSendMicros)) {
            return lose(line, port);
        }
    } else {
        std::memcpy(data, raw, dataCount);
    }
    if (line.telnet && line.comPort.stage != ComPortStage::Ready) {
        keepHeard(line, data, dataCount);
        return true;
    }
    line.pendingCount += dataCount;
    return true;
}

size_t takePending(NetworkLine& line, unsigned char* into, size_t room) {
    size_t taken = line.pendingCount < room ? line.pendingCount : room;
    std::memcpy(into, line.pending, taken);
    line.pendingCount -= taken;
    std::memmove(line.pending, line.pending + taken, line.pendingCount);
    return taken;
}

bool networkSetTimeouts(SerialPort& port, const CommTimeouts& timeouts) {
    port.timeouts = timeouts;
    return true;
}

bool networkClearErrors(SerialPort&) {
    // A line error stays on the server's side of the line.
    return true;
}

bool networkRead(SerialPort& port, void* bytes, uint32_t count, uint32_t* bytesRead) {
    *bytesRead = 0;
    NetworkLine* line = lineOf(port);
    if (line == nullptr || line->lost) {
        return false;
    }
    unsigned char* into = static_cast<unsigned char*>(bytes);
    int64_t start = tcpClockMicros();
    ReadProgress progress = {start, start, 0};
    for (;;) {
        size_t taken = takePending(*line, into + progress.bytesSoFar, count - progress.bytesSoFar);
        if (taken > 0) {
            progress.bytesSoFar += uint32_t(taken);
            progress.lastByteAt = tcpClockMicros();
            *bytesRead = progress.bytesSoFar;
        }
        ReadStep step = nextReadStep(port.timeouts, count, progress, tcpClockMicros());
        if (step.stop) {
            return true;
        }
        TcpWait wait = waitTcpReadable(line->socket, step.waitWithoutLimit ? -1 : step.waitMicros);
        // A read that fails counts no bytes, as on a local port that hung up.
        if (wait == TcpWait::Failed || (wait == TcpWait::Ready && !receiveInto(*line, port))) {
            *bytesRead = 0;
            return lose(*line, port);
        }
    }
}

bool networkWrite(SerialPort& port, const void* bytes, uint32_t count, uint32_t* bytesWritten) {
    *bytesWritten = 0;
    NetworkLine* line = lineOf(port);
    if (line == nullptr || line->lost) {
        return false;
    }
    int64_t limit = writeLimitMicros(port.timeouts, count);
    int64_t deadline = limit < 0 ? -1 : tcpClockMicros() + limit;
    const unsigned char* from = static_cast<const unsigned char*>(bytes);
    while (*bytesWritten < count) {
        uint32_t part = count - *bytesWritten < sendChunk ? count - *bytesWritten : uint32_t(sendChunk);
        unsigned char escaped[2 * sendChunk];
        size_t length = line->telnet ? escapeTelnetData(from + *bytesWritten, part, escaped) : part;
        const unsigned char* out = line->telnet ? escaped : from + *bytesWritten;
        if (!sendTcp(line->socket, out, length, deadline)) {
            return lose(*line, port);
        }
        *bytesWritten += part;
    }
    return true;
}

// Sends PURGE-DATA for the server's receive buffer; what the server sent
// before it is left out as it comes (telnet_com_port.h).
bool sendPurge(NetworkLine& line, SerialPort& port) {
    unsigned char request[16];
    size_t length = telnetPurgeRequest(line.comPort, request, sizeof request);
    return sendTcp(line.socket, request, length, tcpClockMicros() + answerSendMicros) || lose(line, port);
}

// What has come is thrown away, and the server empties its own buffer.
bool networkFlushInput(SerialPort& port) {
    NetworkLine* line = lineOf(port);
    if (line == nullptr || line->lost) {
        return false;
    }
    // A server that never stops sending must not hold the flush: what is
    // there now, a few chunks at most.
    for (int chunk = 0; chunk < flushChunkLimit && waitTcpReadable(line->socket, 0) == TcpWait::Ready; ++chunk) {
        if (!receiveInto(*line, port)) {
            return false;
        }
        line->pendingCount = 0;
    }
    line->pendingCount = 0;
    return !line->telnet || !line->purgesAcknowledged || sendPurge(*line, port);
}

bool networkClose(SerialPort& port) {
    NetworkLine* line = lineOf(port);
    port.handle = invalidSerialHandle;
    port.backend = nullptr;
    if (line == nullptr) {
        return false;
    }
    releaseLine(*line);
    return true;
}

// Empties the server's buffer of what the device sent before (at its old
// speed, perhaps) and learns whether the server acknowledges purges. One
// that does not still serves: its flushes throw away only what has come.
bool purgeAtOpen(NetworkLine& line, SerialPort& port) {
    if (!sendPurge(line, port)) {
        failOpen(port, "%s closed the connection at once", line.where);
        return false;
    }
    int64_t deadline = tcpClockMicros() + int64_t(purgeConfirmMillis) * 1000;
    while (line.comPort.purgesAcknowledged < line.comPort.purgesRequested) {
        int64_t left = deadline - tcpClockMicros();
        TcpWait wait = left > 0 ? waitTcpReadable(line.socket, left) : TcpWait::TimedOut;
        if (wait == TcpWait::TimedOut) {
            forgetTelnetPurges(line.comPort);
            return true;
        }
        if (wait == TcpWait::Failed || !receiveInto(line, port)) {
            failOpen(port, "%s closed the connection after it confirmed the line", line.where);
            return false;
        }
    }
    line.purgesAcknowledged = true;
    return true;
}

bool saysInUse(const NetworkLine& line) {
    for (size_t i = 0; i + 6 <= line.heardLength; ++i) {
        if (startsWithNoCase(line.heard + i, "in use")) {
            return true;
        }
    }
    return false;
}

// A raw port has no handshake: what the server says in its first moments,
// and whether it then hung up, is all that tells a refusal. Data that
// comes and stays is the device's, kept for the reads.
bool rawLineAccepted(NetworkLine& line, SerialPort& port) {
    int64_t deadline = tcpClockMicros() + int64_t(rawRefusalMillis) * 1000;
    for (int64_t left = deadline - tcpClockMicros(); left > 0; left = deadline - tcpClockMicros()) {
        TcpWait wait = waitTcpReadable(line.socket, left);
        if (wait == TcpWait::TimedOut) {
            break;
        }
        size_t before = line.pendingCount;
        bool open = wait == TcpWait::Ready && receiveInto(line, port);
        keepHeard(line, line.pending + before, line.pendingCount - before);
        if (saysInUse(line)) {
            failOpen(port, "%s is in use by another client (it said: %s)", line.where, line.heard);
            return false;
        }
        if (!open) {
            failOpen(port, "%s closed the connection at once (in use by another client?)", line.where);
            return false;
        }
    }
    line.heardLength = 0;
    line.heard[0] = '\0';
    return true;
}

// Until the server confirmed binary transmission and every line setting, or
// refused one, or the bound passed. false: the open failed (problem says why).
bool confirmLine(NetworkLine& line, SerialPort& port) {
    unsigned char start[16];
    size_t length = startTelnetComPort(line.comPort, start, sizeof start);
    if (!sendTcp(line.socket, start, length, tcpClockMicros() + answerSendMicros)) {
        failOpen(port, "%s closed the connection at once", line.where);
        return false;
    }
    int64_t deadline = tcpClockMicros() + int64_t(networkConfirmMillis) * 1000;
    while (line.comPort.stage == ComPortStage::Negotiating) {
        int64_t left = deadline - tcpClockMicros();
        TcpWait wait = left > 0 ? waitTcpReadable(line.socket, left) : TcpWait::TimedOut;
        if (wait == TcpWait::TimedOut) {
            failOpen(port,
                     "%s did not confirm 1200 baud 8N1 within %d s (no RFC 2217 server there? a raw TCP port is "
                     "named tcp://%s)",
                     line.where, networkConfirmMillis / 1000, line.where);
            return false;
        }
        if (wait == TcpWait::Failed || !receiveInto(line, port)) {
            if (saysInUse(line)) {
                failOpen(port, "%s is in use by another client (it said: %s)", line.where, line.heard);
            } else if (line.heardLength > 0) {
                failOpen(port, "%s closed the connection before it confirmed 1200 baud 8N1 (it said: %s)", line.where,
                         line.heard);
            } else {
                failOpen(port, "%s closed the connection before it confirmed 1200 baud 8N1 (in use by another client?)",
                         line.where);
            }
            return false;
        }
    }
    if (line.comPort.stage == ComPortStage::Refused) {
        failOpen(port, "%s: %s", line.where, line.comPort.refusal);
        return false;
    }
    return purgeAtOpen(line, port);
}

bool connectLine(NetworkLine& line, SerialPort& port, const NetworkAddress& address) {
    char why[sizeof port.problem / 2] = {};
    TcpConnect outcome = connectTcp(address.host, address.service, networkConnectMillis, &line.socket, why, sizeof why);
    switch (outcome) {
    case TcpConnect::Connected:
        return true;
    case TcpConnect::NameUnknown:
        failOpen(port, "the name %s does not resolve (%s)", address.host, why);
        break;
    case TcpConnect::Refused:
        failOpen(port, "%s refused the connection: no server listens there", line.where);
        break;
    case TcpConnect::TimedOut:
        failOpen(port, "no connection to %s within %d s", line.where, networkConnectMillis / 1000);
        break;
    case TcpConnect::Failed:
        failOpen(port, "cannot connect to %s: %s", line.where, why);
        break;
    }
    return false;
}

void networkPrepare(const char*) {
    // The open sets the line itself, over the connection.
}

void networkOpen(SerialPort& port, const char* name) {
    port.handle = invalidSerialHandle;
    port.pacesWrites = false;
    NetworkAddress address;
    char why[sizeof port.problem / 2];
    if (!parseNetworkPortName(name, &address, why, sizeof why)) {
        failOpen(port, "%s", why);
        return;
    }
    NetworkLine* line = freeLine();
    if (line == nullptr) {
        failOpen(port, "too many network ports open at once");
        return;
    }
    bool bracketed = std::strchr(address.host, ':') != nullptr;
    std::snprintf(line->where, sizeof line->where, bracketed ? "[%s]:%s" : "%s:%s", address.host, address.service);
    line->telnet = address.scheme == NetworkScheme::Rfc2217;
    if (!connectLine(*line, port, address) || (line->telnet && !confirmLine(*line, port)) ||
        (!line->telnet && !rawLineAccepted(*line, port))) {
        releaseLine(*line);
        return;
    }
    port.handle = intptr_t(line->socket);
    port.lastError = 0;
    port.problem[0] = '\0';
}

}  // namespace

bool isNetworkPortName(const char* name) {
    return startsWithNoCase(name, rfc2217Prefix) || startsWithNoCase(name, tcpPrefix);
}

bool hasAddressScheme(const char* name) {
    size_t scheme = 0;
    while (std::isalnum(static_cast<unsigned char>(name[scheme])) || name[scheme] == '+' || name[scheme] == '-' ||
           name[scheme] == '.') {
        ++scheme;
    }
    return scheme > 0 && std::isalpha(static_cast<unsigned char>(name[0])) &&
           std::strncmp(name + scheme, "://", 3) == 0;
}

bool parseNetworkPortName(const char* name, NetworkAddress* address, char* why, size_t whySize) {
    *address = NetworkAddress{};
    bool rfc2217 = startsWithNoCase(name, rfc2217Prefix);
    if (!rfc2217 && !startsWithNoCase(name, tcpPrefix)) {
        std::snprintf(why, whySize, "a network port starts rfc2217:// or tcp://");
        return false;
    }
    address->scheme = rfc2217 ? NetworkScheme::Rfc2217 : NetworkScheme::RawTcp;
    const char* rest = name + (rfc2217 ? sizeof rfc2217Prefix : sizeof tcpPrefix) - 1;
    if (!parseHostAndService(rest, address)) {
        std::snprintf(why, whySize,
                      "%s is no HOST:PORT (a name or address, a colon, a port number 1 to 65535; "
                      "an IPv6 address in brackets)",
                      rest);
        return false;
    }
    return true;
}

const SerialBackend networkSerialBackend = {networkPrepare,    networkOpen, networkSetTimeouts, networkClearErrors,
                                            networkFlushInput, networkRead, networkWrite,       networkClose};

}  // namespace platform
