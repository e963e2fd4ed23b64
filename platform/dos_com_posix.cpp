// COM1 of nvservice-dos on a POSIX system. comDevice is the terminal device
// named by NVSERVICE_COM1, opened for output; the chip's two registers are
// emulated over a second, non-blocking descriptor of the same device.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>
#include "platform/dos_io.h"
#include "platform/port_lock.h"
#include "platform/posix_line.h"

namespace {

// The device standing for "com1" is named by NVSERVICE_COM1.
constexpr const char* comDeviceVariable = "NVSERVICE_COM1";
constexpr const char* defaultComDevice = "/dev/ttyS0";
constexpr unsigned comBaud = 1200;
// A transmitter with nothing to send, as the chip shows it between commands.
constexpr uint8_t transmitterIdle = 0x60;
constexpr long bitsPerCharacter = 10;   // start bit, 8 data bits, stop bit

// An empty status read costs what a bus read took on the PC, so that a receive
// giving up after 50000 of them waits about 0.2 s. The reads are paced against
// the clock: a burst of reads, then a sleep on the descriptor that ends early
// when a character comes. The descriptor itself is looked at every
// lookIntervalNs at most, which is far below one character's time.
constexpr long busReadNs = 4000;
constexpr long sleepWhenAheadNs = 200000;
constexpr long rebaseWhenBehindNs = 5000000;
constexpr long lookIntervalNs = 20000;
// The name of COM1's lock among this program's port locks: there is one COM1.
constexpr int com1LockOwner = 1;

struct Com1 {
    int comDevice = -1;   // opened for output, as the program sends
    int chipFd = -1;     // what the chip receives
    int lastErrno = 0;
    bool lockRefused = false;   // another live program holds COM1's lock file
    PortLockRefusal refusal;
    bool byteWaiting = false;
    uint8_t receiveBuffer = 0;
    bool pacing = false;
    long long paceStartNs = 0;
    long long pacedReads = 0;
    long long lastLookNs = 0;
    LineSettings before;   // as the device was before MODE set it
} com1;

timespec asTimespec(long long ns) {
    timespec t;
    t.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    t.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return t;
}

const char* devicePath() {
    const char* path = std::getenv(comDeviceVariable);
    return (path != nullptr && path[0] != '\0') ? path : defaultComDevice;
}

// Ctrl-Break ends the program without closing COM1: the device gets its
// settings back all the same.
void restoreLineAtExit() {
    if (com1.chipFd >= 0) {
        restoreLineSettings(com1.chipFd, com1.before);
    }
}

// Opens the chip's side of the device; false with lastErrno set.
bool openChip() {
    if (com1.chipFd >= 0) {
        return true;
    }
    int fd = open(devicePath(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        com1.lastErrno = errno;
        return false;
    }
    if (!isatty(fd)) {
        close(fd);
        com1.lastErrno = ENOTTY;
        return false;
    }
    com1.chipFd = fd;
    if (saveLineSettings(fd, com1.before)) {
        std::atexit(restoreLineAtExit);
    }
    return true;
}

void lookForByte() {
    com1.lastLookNs = monotonicNs();
    uint8_t byte;
    if (com1.chipFd >= 0 && read(com1.chipFd, &byte, 1) == 1) {
        com1.receiveBuffer = byte;
        com1.byteWaiting = true;
    }
}

void paceEmptyRead() {
    long long now = monotonicNs();
    if (!com1.pacing) {
        com1.pacing = true;
        com1.paceStartNs = now;
        com1.pacedReads = 0;
    }
    ++com1.pacedReads;
    long long aheadNs = com1.paceStartNs + com1.pacedReads * busReadNs - now;
    if (aheadNs < -rebaseWhenBehindNs) {
        // The chip was left alone for a while: pace from now on.
        com1.paceStartNs = now;
        com1.pacedReads = 0;
        return;
    }
    if (aheadNs >= sleepWhenAheadNs && com1.chipFd >= 0) {
        pollfd watch = {com1.chipFd, POLLIN, 0};
        timespec wait = asTimespec(aheadNs);
        if (ppoll(&watch, 1, &wait, nullptr) > 0) {
            com1.lastLookNs = 0;   // look at the next read
        }
    }
}

uint8_t readLineStatus() {
    if (!com1.byteWaiting && (!com1.pacing || monotonicNs() - com1.lastLookNs >= lookIntervalNs)) {
        lookForByte();
    }
    if (com1.byteWaiting) {
        com1.pacing = false;
        return transmitterIdle | dataReadyBit;
    }
    paceEmptyRead();
    return transmitterIdle;
}

uint8_t readReceiveBuffer() {
    if (!com1.byteWaiting) {
        lookForByte();
    }
    com1.byteWaiting = false;
    return com1.receiveBuffer;   // the last byte again when none waited
}

bool fail(int error) {
    com1.lastErrno = error;
    return false;
}

void dosSwapInterruptVectors() {
    // No interrupt vector is taken over here, so there is nothing to swap.
}

void dosRunModeCommand() {
    // A device that another program holds is not touched at all, not even
    // its line settings; the open that follows reports it.
    com1.lockRefused = !lockPort(devicePath(), com1LockOwner, &com1.refusal);
    if (com1.lockRefused) {
        return;
    }
    // Failures here are not looked at, as with MODE on DOS: the open that follows tells.
    if (openChip()) {
        setRawLine(com1.chipFd, 0);
    }
}

bool dosCreateComDevice() {
    if (com1.lockRefused) {
        return fail(EBUSY);
    }
    // Non-blocking for the open alone, so that a line without carrier cannot hang it.
    int fd = open(devicePath(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return fail(errno);
    }
    if (!isatty(fd)) {
        close(fd);
        return fail(ENOTTY);
    }
    // The device is this program's alone, as nvservice takes it: a port that
    // another program holds is refused, not shared.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return fail(EBUSY);
    }
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!openChip()) {
        close(fd);
        return false;
    }
    if (!setRawLine(fd, 0)) {
        int error = errno;
        close(fd);
        return fail(error);
    }
    com1.comDevice = fd;
    return true;
}

bool dosCloseComDevice() {
    if (com1.comDevice < 0) {
        return true;
    }
    restoreLineSettings(com1.comDevice, com1.before);
    int result = close(com1.comDevice);
    com1.comDevice = -1;
    unlockPort(com1LockOwner);
    return result == 0 || fail(errno);
}

bool dosWriteComDevice(const char* bytes, size_t count) {
    long long startNs = monotonicNs();
    size_t done = 0;
    while (done < count) {
        ssize_t written = write(com1.comDevice, bytes + done, count - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return fail(written < 0 ? errno : EIO);
        }
        done += static_cast<size_t>(written);
    }
    while (tcdrain(com1.comDevice) != 0) {
        if (errno != EINTR) {
            return fail(errno);
        }
    }
    long long lineNs = static_cast<long long>(count) * bitsPerCharacter * 1000000000LL / comBaud;
    sleepUntilNs(startNs + lineNs);
    return true;
}

uint8_t dosInPort(uint16_t port) {
    switch (port) {
    case lineStatusPort:
        return readLineStatus();
    case receiveBufferPort:
        return readReceiveBuffer();
    default:
        return 0xFF;   // nothing answers there
    }
}

const char* dosComDeviceName() {
    return devicePath();
}

const char* dosComErrorText() {
    return std::strerror(com1.lastErrno);
}

}  // namespace

const ComHardware dosComHardware = {dosSwapInterruptVectors, dosRunModeCommand, dosCreateComDevice,
                                    dosCloseComDevice,       dosWriteComDevice, dosInPort,
                                    dosComDeviceName,        dosComErrorText};

const char* dosComDeviceHelp() {
    static char help[128];
    std::snprintf(help, sizeof help, "the device that %s names (default %s)", comDeviceVariable, defaultComDevice);
    return help;
}

void dosReportOpenFailure() {
    std::fprintf(stderr, "nvservice-dos: cannot open com1 (%s, set by %s): %s\n", devicePath(),
                 comDeviceVariable, dosComErrorText());
    char problem[portLockPathSize + 256];
    describePortProblem(problem, sizeof problem, devicePath(), com1.lastErrno,
                        com1.lockRefused ? &com1.refusal : nullptr);
    std::fprintf(stderr, "%s\n", problem);
}
