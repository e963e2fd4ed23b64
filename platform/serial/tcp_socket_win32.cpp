// Winsock under the network serial port.
#include "platform/serial/tcp_socket_system.h"

#include <windows.h>

#include <cstdio>

namespace platform {

namespace {

// A Winsock error code shared by all connections. Ask describeTcpFailure for its words before
// another call here stores a new one.
int lastFailure = 0;

SOCKET socketOf(TcpHandle handle) {
    return SOCKET(handle);
}

// System messages end in a full stop and a line break; the loop cuts these from the end so the
// text fits inside a longer sentence. Inserts are ignored because no arguments are passed to fill
// them. A code without a message, or one that is trimmed to nothing, gets the fixed words.
void systemWords(int error, char* why, size_t whySize) {
    char text[256] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(error), 0,
                                  text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.')) {
        text[--length] = '\0';
    }
    std::snprintf(why, whySize, "%s", length > 0 ? text : "unknown network error");
}

// Until the socket is ready for reading (or writing) or `deadline` passed (negative: none).
TcpWait waitFor(SOCKET socket, bool forWriting, int64_t deadline) {
    for (;;) {
        // select overwrites the sets with its result, so they are filled anew on each pass.
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(socket, &ready);
        FD_SET(socket, &failed);
        timeval timeout = {};
        timeval* limit = nullptr;
        if (deadline >= 0) {
            int64_t left = deadline - tcpClockMicros();
            // A deadline already behind us becomes a zero timeout: select then checks once without
            // waiting, and a negative time never reaches it.
            left = left < 0 ? 0 : left;
            timeout.tv_sec = long(left / 1000000);
            timeout.tv_usec = long(left % 1000000);
            limit = &timeout;
        }
        // Winsock ignores the first argument. It reports a failed connect in the third set and not
        // as writable, so without `failed` a refused connection would wait until the deadline.
        int result = select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr, &failed, limit);
        if (result == SOCKET_ERROR) {
            lastFailure = WSAGetLastError();
            return TcpWait::Failed;
        }
        if (result > 0) {
            return TcpWait::Ready;  // a failed connect shows in `failed`; the next call tells
        }
        if (deadline >= 0 && tcpClockMicros() >= deadline) {
            return TcpWait::TimedOut;
        }
    }
}

}  // namespace

// Stores the socket in `connected` only on success; connectTcp takes a handle that is still
// invalid as failure. The error is read into `error` before closesocket, which could replace the
// last error.
int connectAddress(const addrinfo& address, int64_t deadline, TcpHandle* connected) {
    SOCKET s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) {
        return WSAGetLastError();
    }
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    // One command is a handful of bytes: each goes out at once.
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    int error = 0;
    if (connect(s, address.ai_addr, int(address.ai_addrlen)) != 0) {
        error = WSAGetLastError();
        // A non-blocking connect normally ends up here: WSAEWOULDBLOCK says the attempt has begun,
        // and any other code is final.
        if (error == WSAEWOULDBLOCK) {
            TcpWait wait = waitFor(s, true, deadline);
            int length = sizeof error;
            if (wait == TcpWait::TimedOut) {
                error = WSAETIMEDOUT;
            } else if (wait == TcpWait::Failed ||
                       getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
                error = WSAGetLastError();
            }
        }
    }
    if (error != 0) {
        closesocket(s);
        return error;
    }
    *connected = TcpHandle(s);
    return 0;
}

const ConnectErrors connectErrors = {WSAECONNREFUSED, WSAETIMEDOUT};

bool startSockets(char* why, size_t whySize) {
    static bool started = false;
    // Winsock is started once per process. The flag is set only on success, so a later call tries
    // again after a failure.
    if (!started) {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        if (!started) {
            systemWords(WSAGetLastError(), why, whySize);
        }
    }
    return started;
}

// On Windows getaddrinfo returns Winsock error codes, so the same lookup serves both kinds of
// failure.
void resolveFailureWords(int resolved, char* why, size_t whySize) {
    systemWords(resolved, why, whySize);
}

void connectFailureWords(int error, char* why, size_t whySize) {
    systemWords(error, why, whySize);
}

// A negative wait becomes deadline -1, no limit; otherwise the wait is counted from now on
// tcpClockMicros.
TcpWait waitTcpReadable(TcpHandle handle, int64_t micros) {
    return waitFor(socketOf(handle), false, micros < 0 ? -1 : tcpClockMicros() + micros);
}

long receiveTcp(TcpHandle handle, unsigned char* bytes, size_t capacity) {
    int got = recv(socketOf(handle), reinterpret_cast<char*>(bytes), int(capacity), 0);
    if (got >= 0) {
        return long(got);
    }
    // WSAEWOULDBLOCK is kept in lastFailure too, although it only means that no bytes wait yet.
    lastFailure = WSAGetLastError();
    return lastFailure == WSAEWOULDBLOCK ? tcpNothingYet : tcpFailed;
}

// send may take fewer bytes than offered, so the loop goes on from `sent`. When it returns false,
// some bytes may already be on their way.
bool sendTcp(TcpHandle handle, const unsigned char* bytes, size_t count, int64_t deadlineMicros) {
    SOCKET s = socketOf(handle);
    size_t sent = 0;
    while (sent < count) {
        int result = send(s, reinterpret_cast<const char*>(bytes + sent), int(count - sent), 0);
        if (result > 0) {
            sent += size_t(result);
            continue;
        }
        lastFailure = WSAGetLastError();
        if (lastFailure != WSAEWOULDBLOCK || waitFor(s, true, deadlineMicros) != TcpWait::Ready) {
            return false;
        }
    }
    return true;
}

void closeTcp(TcpHandle handle) {
    if (handle != invalidTcpHandle) {
        closesocket(socketOf(handle));
    }
}

int64_t tcpClockMicros() {
    // The tick count moves in steps of 10 to 16 ms, too coarse for the purge's 11 ms.
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
    }
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Whole seconds and the remainder are scaled apart, because the full count times 1000000 could
    // overflow 64 bits. At a frequency of 10000000, a count of 25000005 gives 2 seconds as
    // 2000000, plus 5000005 * 1000000 / 10000000 = 500000, so 2500000.
    return int64_t(now.QuadPart / frequency.QuadPart * 1000000 +
                   now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart);
}

void describeTcpFailure(char* why, size_t whySize) {
    systemWords(lastFailure, why, whySize);
}

}  // namespace platform
