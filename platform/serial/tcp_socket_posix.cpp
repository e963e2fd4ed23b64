// POSIX sockets under the network serial port.
#include "platform/serial/tcp_socket_system.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

// An errno value shared by all connections, so describeTcpFailure must run before another call
// here fails and overwrites it.
int lastFailure = 0;

int descriptorOf(TcpHandle handle) {
    return int(handle);
}

// Rounds up to whole milliseconds for poll: 1500 microseconds left give 2. Rounding down would
// turn the last fraction into a timeout of 0 and make waitFor spin until the deadline.
int millisLeft(int64_t deadline) {
    int64_t left = deadline - tcpClockMicros();
    return left <= 0 ? 0 : int((left + 999) / 1000);
}

// Until `fd` is ready for `events` or `deadline` passed (negative: none).
TcpWait waitFor(int fd, short events, int64_t deadline) {
    for (;;) {
        int timeout = deadline < 0 ? -1 : millisLeft(deadline);
        pollfd ready = {fd, events, 0};
        int result = poll(&ready, 1, timeout);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        // poll reports a descriptor that is not open as a positive result with POLLNVAL, so this
        // test has to come before the one for Ready.
        if (result < 0 || (ready.revents & POLLNVAL) != 0) {
            lastFailure = result < 0 ? errno : EBADF;
            return TcpWait::Failed;
        }
        if (result > 0) {
            return TcpWait::Ready;  // POLLHUP and POLLERR too: the next call tells what happened
        }
        // A poll that returns empty counts as a timeout only once our own clock has reached the
        // deadline; otherwise the loop polls again for the rest.
        if (deadline >= 0 && tcpClockMicros() >= deadline) {
            return TcpWait::TimedOut;
        }
    }
}

}  // namespace

// Writes `connected` only on success, which connectTcp relies on to tell whether it holds a
// connection. On failure the descriptor is closed here and an errno value comes back.
int connectAddress(const addrinfo& address, int64_t deadline, TcpHandle* connected) {
    int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        return errno;
    }
    // One command is a handful of bytes: each goes out at once.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    int error = 0;
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        // An interrupted connect goes on in the background just like one in progress, so both are
        // waited for rather than called again.
        if (error == EINPROGRESS || error == EINTR) {
            TcpWait wait = waitFor(fd, POLLOUT, deadline);
            socklen_t length = sizeof error;
            if (wait == TcpWait::TimedOut) {
                error = ETIMEDOUT;
            } else if (wait == TcpWait::Failed || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                error = errno != 0 ? errno : EIO;
            }
        }
    }
    if (error != 0) {
        close(fd);
        return error;
    }
    *connected = TcpHandle(fd);
    return 0;
}

const ConnectErrors connectErrors = {ECONNREFUSED, ETIMEDOUT};

bool startSockets(char*, size_t) {
    return true;
}

// EAI_SYSTEM means the real cause is in errno, so nothing that could change errno may run between
// getaddrinfo and this call.
void resolveFailureWords(int resolved, char* why, size_t whySize) {
    std::snprintf(why, whySize, "%s", resolved == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(resolved));
}

void connectFailureWords(int error, char* why, size_t whySize) {
    std::snprintf(why, whySize, "%s", std::strerror(error));
}

// Turns the relative wait into the absolute deadline waitFor takes, so that interruptions do not
// lengthen it. A wait of 0 checks once and returns.
TcpWait waitTcpReadable(TcpHandle handle, int64_t micros) {
    return waitFor(descriptorOf(handle), POLLIN, micros < 0 ? -1 : tcpClockMicros() + micros);
}

// The socket is non-blocking, so this returns at once. A recv of 0 becomes tcpClosed, so
// `capacity` must be above 0 for that answer to mean the peer closed.
long receiveTcp(TcpHandle handle, unsigned char* bytes, size_t capacity) {
    for (;;) {
        ssize_t got = recv(descriptorOf(handle), bytes, capacity, 0);
        if (got >= 0) {
            return long(got);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return tcpNothingYet;
        }
        lastFailure = errno;
        return tcpFailed;
    }
}

// On false, part of the bytes may already have gone out, so sending the whole buffer again could
// repeat them. A count of 0 succeeds without touching the socket.
bool sendTcp(TcpHandle handle, const unsigned char* bytes, size_t count, int64_t deadlineMicros) {
    int fd = descriptorOf(handle);
    size_t sent = 0;
    while (sent < count) {
        // MSG_NOSIGNAL: a peer that went away is a failed write, not SIGPIPE.
        ssize_t result = send(fd, bytes + sent, count - sent, MSG_NOSIGNAL);
        if (result > 0) {
            sent += size_t(result);
        } else if (result < 0 && errno == EINTR) {
            continue;
        } else if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitFor(fd, POLLOUT, deadlineMicros) != TcpWait::Ready) {
                // A wait that times out leaves lastFailure as it was, so the code is stored here
                // for describeTcpFailure.
                lastFailure = ETIMEDOUT;
                return false;
            }
        } else {
            lastFailure = errno;
            return false;
        }
    }
    return true;
}

void closeTcp(TcpHandle handle) {
    if (handle != invalidTcpHandle) {
        close(descriptorOf(handle));
    }
}

int64_t tcpClockMicros() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void describeTcpFailure(char* why, size_t whySize) {
    std::snprintf(why, whySize, "%s", std::strerror(lastFailure));
}

}  // namespace platform
