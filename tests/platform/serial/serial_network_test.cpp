// The network backend against small servers on loopback, each one a fault a
// serial device server can bring: a server that sets other line settings, one
// that accepts and never answers, one that goes away in the middle of a
// reply. The real server (ser2net) is in the end-to-end tests.
#include "platform/serial/serial_network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/telnet_com_port.h"

using namespace platform;

namespace {

using Bytes = std::vector<unsigned char>;
using namespace telnet;
// A read gets 500 ms a byte plus 500 ms, with at most 500 ms between bytes, so five bytes take 3 s
// at the longest. A write gets 500 ms a byte plus 10 s.
constexpr CommTimeouts normalSet = {500, 500, 500, 500, 10000};

// Wraps a body as a Telnet subnegotiation of the COM port option. A body byte of 255 is not
// doubled here, so callers must pass bodies without one. A two-byte body gives 3 + 2 + 2 = 7
// bytes, the length of a purge or a one-byte setting.
Bytes sub(const Bytes& body) {
    Bytes bytes = {IAC, SB, optionComPort};
    bytes.insert(bytes.end(), body.begin(), body.end());
    bytes.push_back(IAC);
    bytes.push_back(SE);
    return bytes;
}

void sendAll(int fd, const Bytes& bytes) {
    // MSG_NOSIGNAL makes a send to a client that has closed fail with an error instead of ending
    // the test program by SIGPIPE. The ASSERT leaves this helper only; the server function that
    // called it carries on.
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

// Reads from the client until `count` bytes came or it closed.
Bytes receive(int fd, size_t count) {
    Bytes bytes;
    unsigned char chunk[256];
    while (bytes.size() < count) {
        // Asks for no more than is still missing, so the bytes of the next message stay in the
        // socket for the next call. A close or an error ends the loop, and the caller sees it as a
        // short result.
        ssize_t got = recv(fd, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
        if (got <= 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

constexpr size_t optionsLength = 9;            // WILL COM-PORT-OPTION, WILL BINARY, DO BINARY
// The baud rate takes 3 bytes of opening, 1 of command, 4 of value and 2 of ending, so 10; with
// four settings of 7 bytes that makes 38.
constexpr size_t settingsLength = 10 + 4 * 7;  // the baud rate, then four one-byte settings
constexpr size_t purgeLength = 7;              // PURGE-DATA of the server's receive buffer

enum class Purges { Acknowledged, Ignored };

// A server's side of the open: it takes the options, acknowledges the
// settings with the baud rate given in its four bytes, and answers the purge
// that follows (or not). Returns what the client sent.
Bytes agree(int client, const Bytes& baud = {0, 0, 0x04, 0xB0}, Purges purges = Purges::Acknowledged) {
    // The default rate 0x04B0 is 4 x 256 + 176 = 1200, high byte first, which is what the client
    // asks for.
    Bytes opening = receive(client, optionsLength);
    sendAll(client, {IAC, DO, optionComPort, IAC, DO, optionBinary, IAC, WILL, optionBinary});
    Bytes settings = receive(client, settingsLength);
    opening.insert(opening.end(), settings.begin(), settings.end());
    // A server's answer carries the request's code plus 100: 101 answers the baud rate, and 112
    // below answers purge request 12. The other four confirm eight data bits, no parity, one stop
    // bit and no flow control.
    Bytes baudBody = {101};
    baudBody.insert(baudBody.end(), baud.begin(), baud.end());
    // All five in one send: a client that refuses the first one closes at
    // once, and a later send would then fail.
    Bytes acknowledgements;
    for (const Bytes& body : {baudBody, Bytes{102, 8}, Bytes{103, 1}, Bytes{104, 1}, Bytes{105, 1}}) {
        Bytes one = sub(body);
        acknowledgements.insert(acknowledgements.end(), one.begin(), one.end());
    }
    sendAll(client, acknowledgements);
    Bytes purge = receive(client, purgeLength);
    opening.insert(opening.end(), purge.begin(), purge.end());
    // A client that refused the settings has closed by now and the purge comes back short.
    // Comparing the whole message keeps the server from sending into that closed connection.
    if (purges == Purges::Acknowledged && purge == sub({12, 1})) {
        sendAll(client, sub({112, 1}));
    }
    return opening;
}

// One connection on 127.0.0.1, served by `serve` on its own thread.
class LoopbackServer {
public:
    // Binding and listening are done before the thread starts, so a client may connect as soon as
    // the constructor returns: the backlog holds the connection until accept takes it.
    explicit LoopbackServer(std::function<void(int client)> serve) {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, so the system picks a free one, and getsockname
        // reads back which.
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        thread = std::thread([this, serve] {
            // Fails when finish() shuts the listener down before a client came; the thread then
            // ends without calling serve.
            int client = accept(listener, nullptr, nullptr);
            if (client >= 0) {
                serve(client);
                close(client);
            }
        });
    }
    ~LoopbackServer() {
        // The thread uses the listener, so it must be joined before the descriptor is closed.
        finish();
        close(listener);
    }
    // Waits until the server is through with its connection.
    void finish() {
        if (thread.joinable()) {
            // Wakes an accept that is still waiting, for otherwise the join would hang when no
            // client ever connected. It does not disturb a connection already accepted, so a serve
            // function that waits for the client's close needs the port closed first. After the
            // join a second call does nothing.
            shutdown(listener, SHUT_RDWR);
            thread.join();
        }
    }
    std::string name(const char* scheme) const { return std::string(scheme) + "://127.0.0.1:" + std::to_string(port); }

private:
    int listener = -1;
    int port = 0;
    std::thread thread;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(NetworkPortNames, TakesHostAndPortAndRefusesTheRest) {
    struct Good {
        const char* name;
        NetworkScheme scheme;
        const char* host;
        const char* service;
    };
    // The scheme is taken in upper or lower case, the brackets around an IPv6 address are dropped,
    // and the port comes out as a plain number, so "01" becomes "1".
    const Good goods[] = {
        {"rfc2217://127.0.0.1:4000", NetworkScheme::Rfc2217, "127.0.0.1", "4000"},
        {"TCP://dome-pc.local:2001", NetworkScheme::RawTcp, "dome-pc.local", "2001"},
        {"rfc2217://[::1]:65535", NetworkScheme::Rfc2217, "::1", "65535"},
        {"tcp://h:01", NetworkScheme::RawTcp, "h", "1"},
    };
    for (const Good& good : goods) {
        NetworkAddress address;
        char why[200];
        ASSERT_TRUE(parseNetworkPortName(good.name, &address, why, sizeof why)) << good.name << ": " << why;
        EXPECT_EQ(address.scheme, good.scheme) << good.name;
        EXPECT_STREQ(address.host, good.host) << good.name;
        EXPECT_STREQ(address.service, good.service) << good.name;
    }
    // Among the refused names are ports outside 1 to 65535, a service name in place of a number,
    // an unclosed bracket, an unknown scheme, and anything extra such as a path, a user or a
    // trailing space.
    const char* bads[] = {"rfc2217://dome",    "rfc2217://:4000",      "tcp://dome:0",     "tcp://dome:65536",
                          "tcp://dome:4000/x", "tcp://user@dome:4000", "tcp://dome:http",  "rfc2217://[::1:4000",
                          "rfc2217://",        "telnet://dome:23",     "tcp://dome:4000 ", "tcp://do;me:4000"};
    for (const char* bad : bads) {
        NetworkAddress address;
        // Starts out empty, so the check below fails if a refusal leaves no reason.
        char why[200] = {};
        EXPECT_FALSE(parseNetworkPortName(bad, &address, why, sizeof why)) << bad;
        EXPECT_NE(why[0], '\0') << bad;
    }
    // Only the scheme and its two slashes count here: a name without a port is still a network
    // name, to be refused later by the parser with a reason.
    EXPECT_TRUE(isNetworkPortName("rfc2217://x"));
    EXPECT_FALSE(isNetworkPortName("/dev/ttyUSB0"));
    EXPECT_FALSE(isNetworkPortName("tcp:/x"));
}

TEST(NetworkPort, SetsTheLineThenCarriesByte255EscapedBothWays) {
    // Declared before the server, so they outlive its thread. The test reads them only after
    // finish() has joined that thread.
    Bytes opening, written;
    LoopbackServer server([&](int client) {
        opening = agree(client);
        // Nine bytes on the wire carry six of data: the doubled 255 counts once, and the command
        // after the '3' vanishes without splitting the reply.
        sendAll(client, {'1', '2', IAC, IAC, '3', IAC, 241 /*NOP*/, '4', '5'});
        written = receive(client, 4);
    });
    SerialPort port;
    openNetworkSerialPort(port, server.name("rfc2217").c_str());
    ASSERT_NE(port.handle, invalidSerialHandle) << port.problem;
    setSerialTimeouts(port, normalSet);
    char reply[6] = {};
    uint32_t got = 0;
    EXPECT_TRUE(readSerial(port, reply, 6, &got));
    // The literal is split after \xff because a hex escape takes in all hex digits that follow,
    // and 345 would become part of it.
    EXPECT_EQ(std::string(reply, got), std::string("12\xff"
                                                   "345"));
    const unsigned char command[] = {'W', 0xFF, '\r'};
    uint32_t sent = 0;
    EXPECT_TRUE(writeSerial(port, command, 3, &sent));
    // The count is that of the caller's bytes: three, although four go over the wire with the 255
    // doubled.
    EXPECT_EQ(sent, 3u);
    EXPECT_TRUE(closeSerialPort(port));
    server.finish();
    ASSERT_EQ(opening.size(), optionsLength + settingsLength + purgeLength);
    // 44 and 0 are written out as numbers, so this check does not rest on the constants
    // optionComPort and optionBinary.
    EXPECT_EQ(Bytes(opening.begin(), opening.begin() + 9), (Bytes{IAC, WILL, 44, IAC, WILL, 0, IAC, DO, 0}));
    EXPECT_EQ(written, (Bytes{'W', IAC, IAC, '\r'}));
}

TEST(NetworkPort, AFlushLeavesOutWhatTheServerSentBeforeIt) {
    // RFC 2217: what came, and what the server sent before it took the
    // purge, is thrown away; raw TCP: what came.
    for (const char* scheme : {"rfc2217", "tcp"}) {
        bool telnetServer = std::string(scheme) == "rfc2217";
        LoopbackServer server([&](int client) {
            if (telnetServer) {
                agree(client);
            }
            sendAll(client, {'o', 'l', 'd'});
            if (telnetServer) {
                // Blocks until the client's flush sends its purge, so "late" surely leaves before
                // the acknowledgement and has to be thrown away too.
                EXPECT_EQ(receive(client, purgeLength), sub({12, 1}));
                sendAll(client, {'l', 'a', 't', 'e'});  // on its way as the purge came
                sendAll(client, sub({112, 1}));
            }
            // The 'R' is written after the flush has returned, so "new" cannot fall to the purge.
            // A stray byte sent by the flush over raw TCP would show up here instead.
            EXPECT_EQ(receive(client, 1), Bytes{'R'});
            sendAll(client, {'n', 'e', 'w'});
            // Keeps the connection up until the client closes it, so the reply is not followed by
            // a hangup while the client still reads.
            receive(client, 1);
        });
        SerialPort port;
        openNetworkSerialPort(port, server.name(scheme).c_str());
        ASSERT_NE(port.handle, invalidSerialHandle) << port.problem;
        setSerialTimeouts(port, normalSet);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // "old" has come
        EXPECT_TRUE(flushSerialInput(port)) << port.problem;
        uint32_t sent = 0;
        EXPECT_TRUE(writeSerial(port, "R", 1, &sent));
        char reply[3] = {};
        uint32_t got = 0;
        EXPECT_TRUE(readSerial(port, reply, 3, &got));
        EXPECT_EQ(std::string(reply, got), "new") << scheme;
        closeSerialPort(port);
    }
}

TEST(NetworkPort, AServerThatDoesNotAcknowledgePurgesStillServes) {
    LoopbackServer server([&](int client) {
        agree(client, {0, 0, 0x04, 0xB0}, Purges::Ignored);
        // This byte arrives only if the open succeeded although its purge was never answered.
        receive(client, 1);  // the first command: the open is through
        sendAll(client, {'4', '2'});
        receive(client, 1);
    });
    SerialPort port;
    openNetworkSerialPort(port, server.name("rfc2217").c_str());
    ASSERT_NE(port.handle, invalidSerialHandle) << port.problem;
    setSerialTimeouts(port, normalSet);
    uint32_t sent = 0;
    EXPECT_TRUE(writeSerial(port, "R", 1, &sent));
    char reply[2] = {};
    uint32_t got = 0;
    EXPECT_TRUE(readSerial(port, reply, 2, &got));
    EXPECT_EQ(std::string(reply, got), "42");
    closeSerialPort(port);
}

TEST(NetworkPort, RawTcpCarriesTheBytesAsTheyAre) {
    Bytes written;
    LoopbackServer server([&](int client) {
        // Without Telnet a 255 has no special meaning: both arrive as data, and the single one
        // written below must not be doubled.
        sendAll(client, {'1', IAC, IAC, '2'});
        written = receive(client, 2);
    });
    SerialPort port;
    openNetworkSerialPort(port, server.name("tcp").c_str());
    ASSERT_NE(port.handle, invalidSerialHandle) << port.problem;
    setSerialTimeouts(port, normalSet);
    char reply[4] = {};
    uint32_t got = 0;
    EXPECT_TRUE(readSerial(port, reply, 4, &got));
    EXPECT_EQ(std::string(reply, got), std::string("1\xff\xff"
                                                   "2"));
    const unsigned char command[] = {IAC, '\r'};
    uint32_t sent = 0;
    EXPECT_TRUE(writeSerial(port, command, 2, &sent));
    closeSerialPort(port);
    server.finish();
    EXPECT_EQ(written, (Bytes{IAC, '\r'}));
}

TEST(NetworkPort, AServerThatSetsOtherLineSettingsFailsTheOpen) {
    LoopbackServer server([&](int client) {
        // 0x2580 is 9600, a well-formed acknowledgement of the wrong rate, so the open must
        // compare the value and not just wait for an answer.
        agree(client, {0, 0, 0x25, 0x80});
        receive(client, 1);
    });
    SerialPort port;
    openNetworkSerialPort(port, server.name("rfc2217").c_str());
    EXPECT_EQ(port.handle, invalidSerialHandle);
    EXPECT_NE(std::string(port.problem).find("refused the line settings: it set 9600 baud where 1200 was asked"),
              std::string::npos)
        << port.problem;
}

TEST(NetworkPort, AServerThatNeverAnswersEndsWithinTheBounds) {
    // RFC 2217: the open gives up once the confirmation is overdue. Raw TCP
    // opens, and a read ends by the timeouts of a local line.
    for (const char* scheme : {"rfc2217", "tcp"}) {
        // The client never sends a megabyte, so this reads in silence until the client closes,
        // which also lets the server's thread end.
        LoopbackServer server([&](int client) { receive(client, 1 << 20); });
        SerialPort port;
        auto start = std::chrono::steady_clock::now();
        openNetworkSerialPort(port, server.name(scheme).c_str());
        if (std::string(scheme) == "rfc2217") {
            EXPECT_EQ(port.handle, invalidSerialHandle);
            EXPECT_NE(std::string(port.problem).find("did not confirm 1200 baud 8N1 within 5 s"), std::string::npos)
                << port.problem;
            // The 20 s on top of the confirmation time are slack for a busy machine; the check is
            // that the open ends at all.
            EXPECT_LT(secondsSince(start), networkConfirmMillis / 1000.0 + 20);
            continue;
        }
        ASSERT_NE(port.handle, invalidSerialHandle) << port.problem;
        setSerialTimeouts(port, normalSet);
        char reply[5];
        uint32_t got = 99;
        start = std::chrono::steady_clock::now();
        // Running out of time is a success with a count of 0, unlike a lost connection, which
        // makes the read fail.
        EXPECT_TRUE(readSerial(port, reply, 5, &got));
        EXPECT_EQ(got, 0u);
        // Five bytes allow 500 x 5 + 500 = 3000 ms; the limit of 2.9 s leaves a little room for
        // clock rounding.
        EXPECT_GE(secondsSince(start), 2.9);
        EXPECT_LT(secondsSince(start), 20);
        closeSerialPort(port);
    }
}

TEST(NetworkPort, AConnectionLostInAReplyFailsThatReadAndEveryLaterOne) {
    LoopbackServer server([&](int client) {
        agree(client);
        // The server closes right after these two bytes, so the read of five below meets the end
        // of the connection in the middle.
        sendAll(client, {'1', '2'});
    });
    SerialPort port;
    openNetworkSerialPort(port, server.name("rfc2217").c_str());
    ASSERT_NE(port.handle, invalidSerialHandle) << port.problem;
    setSerialTimeouts(port, normalSet);
    char reply[5];
    uint32_t got = 99;
    EXPECT_FALSE(readSerial(port, reply, 5, &got));
    // The two bytes that did come are not reported. Starting at 99 shows that the failed read sets
    // the count itself.
    EXPECT_EQ(got, 0u) << "as a local port that hung up";
    EXPECT_NE(std::string(port.problem).find("the connection to 127.0.0.1:"), std::string::npos) << port.problem;
    EXPECT_NE(std::string(port.problem).find("was lost"), std::string::npos) << port.problem;
    uint32_t sent = 99;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(writeSerial(port, "R00000\r", 7, &sent));
    EXPECT_FALSE(readSerial(port, reply, 5, &got));
    // Waiting out the timeouts would take up to 13.5 s for the seven bytes written and 3 s for the
    // read, so a time under 1 s shows that the loss is remembered.
    EXPECT_LT(secondsSince(start), 1.0) << "a lost line fails at once";
    EXPECT_TRUE(closeSerialPort(port));
}

TEST(NetworkPort, NoServerAndNoSuchNameAreSaidInWords) {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the system choose a free port, whose number is read back before the socket is
    // closed.
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    std::string closedPort = std::to_string(ntohs(address.sin_port));
    close(probe);  // bound, never listened: nothing takes connections there
    struct Case {
        std::string name;
        const char* words;
    };
    // One case for each stage that can fail: connecting, looking up the host and reading the name.
    // The ending .invalid is reserved and never resolves, so the lookup case does not depend on
    // the network's names.
    const Case cases[] = {
        {"rfc2217://127.0.0.1:" + closedPort, "refused the connection"},
        {"tcp://127.0.0.1:" + closedPort, "refused the connection"},
        {"rfc2217://kt7-no-such-host.invalid:4000", "the name kt7-no-such-host.invalid does not resolve"},
        {"tcp://dome", "is no HOST:PORT"},
    };
    for (const Case& c : cases) {
        SerialPort port;
        openNetworkSerialPort(port, c.name.c_str());
        EXPECT_EQ(port.handle, invalidSerialHandle) << c.name;
        EXPECT_NE(std::string(port.problem).find(c.words), std::string::npos) << c.name << ": " << port.problem;
    }
}

}  // namespace
