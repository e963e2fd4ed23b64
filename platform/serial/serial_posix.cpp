// POSIX backend of the serial port. The line is set with termios by the open
// itself; reads and writes keep the Windows comm-timeout rules, waiting in
// poll() against a monotonic clock.
#include "platform/serial/serial_port.h"
#include "platform/serial/serial_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/posix_line.h"
#include "platform/posix/serial_device_path.h"
#include "platform/posix/terminal_device.h"
#include "platform/serial/line_errors.h"
#include "platform/serial/serial_timing.h"

namespace platform {

namespace {

constexpr size_t devicePathSize = 256;

int64_t monotonicMicros() {
    return monotonicNs() / 1000;
}

void sleepMicros(int64_t micros) {
    sleepUntilNs(monotonicNs() + micros * 1000);
}

int descriptorOf(const SerialPort& port) {
    return int(port.handle);
}

bool isOpen(const SerialPort& port) {
    return port.handle != invalidSerialHandle;
}

// A pseudo-terminal has no line that holds the bytes for their time on the
// wire; writes to one wait that time themselves.
bool isPseudoTerminal(int fd) {
    char name[devicePathSize];
    if (ttyname_r(fd, name, sizeof name) == 0) {
        return std::strncmp(name, "/dev/pts/", 9) == 0;
    }
#ifdef __linux__
    // No name under /dev (a container's own devpts): Linux numbers the
    // slave sides of pseudo-terminals with the majors 136 to 143.
    struct stat device;
    if (fstat(fd, &device) == 0 && S_ISCHR(device.st_mode)) {
        unsigned int deviceMajor = major(device.st_rdev);
        return deviceMajor >= 136 && deviceMajor <= 143;
    }
#endif
    return false;
}

enum class Readiness { Ready, TimedOut, Failed };

// Waits until `fd` is ready for `events` or `deadline` (negative: none) passed.
// Failed: an error of the port.
Readiness waitReady(int fd, short events, int64_t deadline) {
    for (;;) {
        int timeout = -1;
        if (deadline >= 0) {
            int64_t left = deadline - monotonicMicros();
            if (left <= 0) {
                return Readiness::TimedOut;
            }
            timeout = pollMilliseconds(left);
        }
        pollfd ready = {fd, events, 0};
        int result = poll(&ready, 1, timeout);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0 || (ready.revents & (POLLERR | POLLNVAL)) != 0) {
            return Readiness::Failed;
        }
        if (result > 0) {
            return Readiness::Ready;
        }
    }
}

// Until the output queue is empty and the last byte has left, within `deadline`.
bool drainOutput(int fd, int64_t deadline) {
#ifdef TIOCOUTQ
    for (;;) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) {
            break;
        }
        int64_t now = monotonicMicros();
        if (deadline >= 0 && now >= deadline) {
            return false;
        }
        int64_t wait = lineTimeMicros(uint32_t(queued), controllerBaud);
        if (deadline >= 0 && wait > deadline - now) {
            wait = deadline - now;
        }
        sleepMicros(wait);
    }
#endif
    return tcdrain(fd) == 0;
}

bool writeAll(int fd, const unsigned char* bytes, uint32_t count, int64_t deadline, uint32_t* written) {
    while (*written < count) {
        ssize_t result = write(fd, bytes + *written, count - *written);
        if (result > 0) {
            *written += uint32_t(result);
        } else if (result < 0 && errno == EINTR) {
            continue;
        } else if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitReady(fd, POLLOUT, deadline) != Readiness::Ready) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

ProblemWords problemWords = ProblemWords::German;

// Gives up the open at its failed step: lastError and problem tell why.
void failOpen(SerialPort& port, const char* path, const TerminalClaim& claim) {
    port.lastError = claim.error;
    describeClaimFailure(port.problem, sizeof port.problem, path, claim, problemWords == ProblemWords::English);
}

// A failed read counts no bytes, as the system read on Windows reports it,
// even when part of a reply had come before the line went.
bool readFailed(uint32_t* bytesRead) {
    *bytesRead = 0;
    return false;
}

// The claim of the open port, let go at its close. nvservice has one port
// open at a time.
TerminalClaim openedLine;

}  // namespace

void setPortProblemWords(ProblemWords words) {
    problemWords = words;
}

namespace {

void prepareLine(const char*) {
    // The open sets the line itself (setRawLine); nothing runs before it.
}

// Line errors are counted from the open on: marked in the input where the
// driver takes PARMRK, overruns from the driver's counters where it keeps them.
void watchLineErrors(SerialPort& port) {
    LineErrorWatch& watch = port.lineWatch;
    watch.marked = markLineErrors(descriptorOf(port));
    watch.overrunsCounted = readOverrunCount(descriptorOf(port), watch.overrunsBefore);
}

void noteOverruns(SerialPort& port) {
    uint32_t overruns = 0;
    if (port.lineWatch.overrunsCounted && readOverrunCount(descriptorOf(port), overruns)) {
        port.lineErrors.overrun = overruns - port.lineWatch.overrunsBefore;
    }
}

// The data bytes of what a read brought, the driver's marks counted and taken out.
uint32_t dataBytes(SerialPort& port, unsigned char* bytes, uint32_t count) {
    if (!port.lineWatch.marked) {
        return count;
    }
    return decodeLineMarks(port.lineWatch.markState, bytes, count, port.lineErrors);
}

void openPort(SerialPort& port, const char* portName) {
    port.handle = invalidSerialHandle;
    char path[devicePathSize];
    TerminalClaim claim;
    if (!serialDevicePath(portName, path, sizeof path)) {
        claim.error = ENAMETOOLONG;
        failOpen(port, portName, claim);
        return;
    }
    if (!claimTerminalDevice(path, O_RDWR, 0, claim)) {
        failOpen(port, path, claim);
        return;
    }
    openedLine = claim;
    port.handle = claim.fd;
    port.pacesWrites = isPseudoTerminal(claim.fd);
    watchLineErrors(port);
}

bool setTimeouts(SerialPort& port, const CommTimeouts& timeouts) {
    port.timeouts = timeouts;
    return true;
}

bool clearErrors(SerialPort&) {
    // In raw mode a line error reaches the input as a byte; there is no
    // error state that would hold up the next transfer.
    return true;
}

bool flushInput(SerialPort& port) {
    // A mark begun before the flush has lost its rest with it.
    port.lineWatch.markState = LineMarkState::Data;
    if (!isOpen(port) || tcflush(descriptorOf(port), TCIFLUSH) == 0) {
        return true;
    }
    port.lastError = errno;
    std::snprintf(port.problem, sizeof port.problem, "tcflush: %s", std::strerror(errno));
    return false;
}

bool readPort(SerialPort& port, void* bytes, uint32_t count, uint32_t* bytesRead) {
    *bytesRead = 0;
    if (!isOpen(port)) {
        return false;
    }
    int fd = descriptorOf(port);
    unsigned char* into = static_cast<unsigned char*>(bytes);
    int64_t start = monotonicMicros();
    ReadProgress progress = {start, start, 0};
    for (;;) {
        ReadStep step = nextReadStep(port.timeouts, count, progress, monotonicMicros());
        if (step.stop) {
            noteOverruns(port);
            return true;
        }
        int64_t deadline = step.waitWithoutLimit ? -1 : monotonicMicros() + step.waitMicros;
        Readiness readiness = waitReady(fd, POLLIN, deadline);
        if (readiness == Readiness::Failed) {
            return readFailed(bytesRead);
        }
        if (readiness == Readiness::TimedOut) {
            continue;
        }
        ssize_t got = read(fd, into + progress.bytesSoFar, count - progress.bytesSoFar);
        if (got > 0) {
            progress.bytesSoFar += dataBytes(port, into + progress.bytesSoFar, uint32_t(got));
            progress.lastByteAt = monotonicMicros();
            *bytesRead = progress.bytesSoFar;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        } else {
            return readFailed(bytesRead);  // hung up: the device or the other end is gone
        }
    }
}

bool writePort(SerialPort& port, const void* bytes, uint32_t count, uint32_t* bytesWritten) {
    *bytesWritten = 0;
    if (!isOpen(port)) {
        return false;
    }
    int fd = descriptorOf(port);
    int64_t start = monotonicMicros();
    int64_t limit = writeLimitMicros(port.timeouts, count);
    int64_t deadline = limit < 0 ? -1 : start + limit;
    if (!writeAll(fd, static_cast<const unsigned char*>(bytes), count, deadline, bytesWritten)) {
        return false;
    }
    if (!drainOutput(fd, deadline)) {
        return false;
    }
    if (port.pacesWrites) {
        sleepMicros(start + lineTimeMicros(count, controllerBaud) - monotonicMicros());
    }
    return true;
}

bool closePort(SerialPort& port) {
    if (!isOpen(port)) {
        return false;
    }
    // A port opened while another was open has no settings kept; it is let go all the same.
    TerminalClaim unkept;
    unkept.fd = descriptorOf(port);
    bool closed = releaseTerminalDevice(openedLine.fd == unkept.fd ? openedLine : unkept);
    port.handle = invalidSerialHandle;
    return closed;
}

}  // namespace

const SerialBackend systemSerialBackend = {prepareLine, openPort, setTimeouts, clearErrors,
                                           flushInput,  readPort, writePort,   closePort};

void pauseMilliseconds(uint32_t milliseconds) {
    sleepMicros(int64_t(milliseconds) * 1000);
}

bool portNameAllowed(const char*) {
    return true;
}

bool shortPortName(const char* portName, char* shortName, size_t size) {
    const char prefix[] = "/dev/";
    const char* rest = portName + sizeof prefix - 1;
    if (std::strncmp(portName, prefix, sizeof prefix - 1) != 0 || std::strlen(rest) >= size) {
        return false;
    }
    char path[512];
    if (!serialDevicePath(rest, path, sizeof path) || std::strcmp(path, portName) != 0) {
        return false;
    }
    std::snprintf(shortName, size, "%s", rest);
    return true;
}

const char* portNameHelp() {
    return "com1, com2, ... are /dev/ttyS0, /dev/ttyS1, ...; ttyUSB0 is /dev/ttyUSB0;\n"
           "       a name holding \"/\" is a path, such as ./ttyKT7";
}

}  // namespace platform
