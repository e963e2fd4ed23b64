// COM1 of nvservice-dos on a POSIX system. The terminal device named by
// NVSERVICE_COM1 is claimed at the MODE step; comDevice is a second
// descriptor of it that the program sends through, and the chip's receive
// side is the model of com1_chip.h, fed from the claimed descriptor.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include "platform/pc/com1_chip.h"
#include "platform/pc/pc.h"
#include "platform/posix/posix_line.h"
#include "platform/posix/serial_device_path.h"
#include "platform/posix/terminal_device.h"

namespace platform {

namespace {

// The device standing for "com1" is named by NVSERVICE_COM1: a path, or a
// port name as nvservice takes it ("ttyUSB0" is /dev/ttyUSB0, "com2" /dev/ttyS1).
constexpr const char* comDeviceVariable = "NVSERVICE_COM1";
constexpr const char* defaultComDevice = "/dev/ttyS0";
constexpr size_t devicePathCapacity = 4096;

// An empty status read costs what a bus read took on the PC, so that a receive
// giving up after 50000 of them waits about 0.2 s. The reads are paced against
// the chip's clock: a burst of reads, then a sleep on the descriptor that ends
// early when a byte comes. The descriptor itself is looked at every
// lookIntervalNs at most, which is far below one character's time.
constexpr long long busReadNs = 4000;
constexpr long long sleepWhenAheadNs = 200000;
constexpr long long rebaseWhenBehindNs = 5000000;
constexpr long long lookIntervalNs = 20000;
// The PC never pauses in a receive; a gap longer than this since the stand-in
// last knew what the device held is this system running something else. The
// chip's clock stands still for it, and what came meanwhile counts from then
// on, so that no byte is lost to the pause.
constexpr long long stallBoundNs = 2000000;
// A write that the device does not take gives up after this bound, far
// beyond what the characters need at 1200 baud.
constexpr long long writeBoundPerCharacterNs = 500000000LL;
constexpr long long writeBoundNs = 10000000000LL;
constexpr int writeWaitSliceMs = 100;
struct Com1 {
    TerminalClaim claim;  // the device, taken at the MODE step; what the chip receives
    int comDevice = -1;   // created for output, as the program sends
    int lastErrno = 0;
    bool writeTimedOut = false;
    Com1Chip chip;
    long long stallNs = 0;      // real time that the chip's clock did not count
    long long chipNs = 0;       // the chip's clock as it last stood
    long long lastKnownNs = 0;  // real time of the last look at the device or the end of a send
    long long lastLookNs = 0;   // chip time of the last look at the descriptor
    bool pacing = false;
    long long paceStartNs = 0;
    long long pacedReads = 0;
    char path[devicePathCapacity] = {};
} com1;

// The chip's clock: the system's, less the time the program was taken away,
// and never backwards.
long long chipNowNs() {
    long long ns = monotonicNs() - com1.stallNs;
    if (ns > com1.chipNs) {
        com1.chipNs = ns;
    }
    return com1.chipNs;
}

// The chip's clock goes on from `chipNs` (no earlier than it stands), as if
// the time since then had not been.
void resumeChipClock(long long chipNs) {
    long long from = chipNs > com1.chipNs ? chipNs : com1.chipNs;
    com1.stallNs = monotonicNs() - from;
}

timespec asTimespec(long long ns) {
    timespec t;
    t.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    t.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return t;
}

const char* devicePath() {
    if (com1.path[0] == '\0') {
        const char* name = std::getenv(comDeviceVariable);
        if (name == nullptr || name[0] == '\0' || !serialDevicePath(name, com1.path, sizeof com1.path)) {
            std::snprintf(com1.path, sizeof com1.path, "%s",
                          name != nullptr && name[0] != '\0' ? name : defaultComDevice);
        }
    }
    return com1.path;
}

// Ctrl-Break ends the program without closing COM1: the device gets its
// settings back all the same, and is no longer exclusive (a terminal that
// another program holds open would stay so).
void restoreLineAtExit() {
    restoreTerminalDevice(com1.claim);
}

bool fail(int error) {
    com1.lastErrno = error;
    return false;
}

// Takes the device for the chip, non-blocking, so that neither the open nor a
// write can hang on a line that takes nothing; false with lastErrno set.
bool claimCom1() {
    if (com1.claim.fd >= 0) {
        return true;
    }
    if (!claimTerminalDevice(devicePath(), O_RDWR, 0, com1.claim)) {
        return fail(com1.claim.error);
    }
    startCom1Chip(com1.chip, com1CharacterNs(controllerBaud), chipNowNs());
    std::atexit(restoreLineAtExit);
    return true;
}

// Hands what the device has received to the chip model.
void lookForBytes(long long chipNs) {
    com1.lastLookNs = chipNs;
    com1.lastKnownNs = monotonicNs();
    uint8_t bytes[256];
    size_t room = com1Room(com1.chip);
    if (room == 0 || com1.claim.fd < 0) {
        return;
    }
    ssize_t got = read(com1.claim.fd, bytes, room < sizeof bytes ? room : sizeof bytes);
    if (got > 0) {
        handOver(com1.chip, chipNs, bytes, static_cast<size_t>(got));
    } else {
        noArrivalBefore(com1.chip, chipNs);
    }
}

// True when the system took the program away since `sinceNs` (real time):
// that time is not the chip's, and what the device holds counts from now.
bool leaveOutStall(long long sinceNs, long long resumeChipNs) {
    if (monotonicNs() - sinceNs <= stallBoundNs) {
        return false;
    }
    resumeChipClock(resumeChipNs);
    com1.pacing = false;
    noArrivalBefore(com1.chip, chipNowNs());
    return true;
}

// Sleeps on the descriptor for `ns` at most; a sleep that ends with nothing
// come is as good as a look that found nothing.
void sleepOnChip(long long ns) {
    long long next = nextCom1ArrivalNs(com1.chip);
    if (next >= 0 && next - chipNowNs() < ns) {
        ns = next - chipNowNs();
    }
    if (ns <= 0 || com1.claim.fd < 0) {
        return;
    }
    pollfd watch = {com1.claim.fd, POLLIN, 0};
    timespec wait = asTimespec(ns);
    long long wakeNs = monotonicNs() + ns;
    long long wakeChipNs = chipNowNs() + ns;
    int ready = ppoll(&watch, 1, &wait, nullptr);
    if (leaveOutStall(wakeNs, wakeChipNs)) {
        return;
    }
    if (ready > 0) {
        com1.lastLookNs = 0;  // look at the next read
    } else if (ready == 0) {
        noArrivalBefore(com1.chip, chipNowNs());
        com1.lastKnownNs = monotonicNs();
    }
}

void paceEmptyRead(long long chipNs) {
    if (!com1.pacing) {
        com1.pacing = true;
        com1.paceStartNs = chipNs;
        com1.pacedReads = 0;
    }
    ++com1.pacedReads;
    long long aheadNs = com1.paceStartNs + com1.pacedReads * busReadNs - chipNs;
    if (aheadNs < -rebaseWhenBehindNs) {
        // The chip was left alone for a while: pace from now on.
        com1.paceStartNs = chipNs;
        com1.pacedReads = 0;
        return;
    }
    if (aheadNs >= sleepWhenAheadNs) {
        sleepOnChip(aheadNs);
    }
}

uint8_t readLineStatus() {
    leaveOutStall(com1.lastKnownNs, com1.chipNs);
    long long chipNs = chipNowNs();
    if (!com1.pacing || chipNs - com1.lastLookNs >= lookIntervalNs) {
        lookForBytes(chipNs);
    }
    uint8_t status = readCom1LineStatus(com1.chip, chipNs);
    if (status & dataReadyBit) {
        com1.pacing = false;
    } else {
        paceEmptyRead(chipNs);
    }
    dosCheckEndSignals();
    return status;
}

uint8_t readReceiveBuffer() {
    long long chipNs = chipNowNs();
    lookForBytes(chipNs);
    return readCom1ReceiveBuffer(com1.chip, chipNs);
}

bool deadlinePassed(long long deadlineNs) {
    if (monotonicNs() < deadlineNs) {
        return false;
    }
    com1.writeTimedOut = true;
    fail(ETIMEDOUT);
    return true;
}

// Waits a little for the device to take more; Ctrl-Break is looked at meanwhile.
// A stopped terminal tells it is writable and then takes nothing: at least a
// character's time goes by before the next try.
void waitWritable() {
    pollfd watch = {com1.comDevice, POLLOUT, 0};
    poll(&watch, 1, writeWaitSliceMs);
    timespec pause = asTimespec(com1CharacterNs(controllerBaud));
    nanosleep(&pause, nullptr);
    dosCheckBreak();
}

bool writeWithin(const char* bytes, size_t count, long long deadlineNs) {
    size_t done = 0;
    while (done < count) {
        ssize_t written = write(com1.comDevice, bytes + done, count - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (deadlinePassed(deadlineNs)) {
                return false;
            }
            waitWritable();
        } else {
            return fail(written < 0 ? errno : EIO);
        }
    }
    return true;
}

// Until the device's output queue is empty, within the same bound.
bool drainWithin(long long deadlineNs) {
#ifdef TIOCOUTQ
    for (;;) {
        int queued = 0;
        if (ioctl(com1.comDevice, TIOCOUTQ, &queued) != 0 || queued <= 0) {
            break;
        }
        if (deadlinePassed(deadlineNs)) {
            return false;
        }
        timespec pause = asTimespec(com1CharacterNs(controllerBaud) * queued);
        nanosleep(&pause, nullptr);
        dosCheckBreak();
    }
#endif
    while (tcdrain(com1.comDevice) != 0) {
        if (errno != EINTR) {
            return fail(errno);
        }
        dosCheckBreak();
    }
    return true;
}

// Returns once the characters' time on the line is over, on the chip's clock.
void waitLineTime(long long lineEndChipNs) {
    long long dueNs = lineEndChipNs + com1.stallNs;
    timespec due = asTimespec(dueNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        dosCheckBreak();
    }
    // What came while the send was on the line came before it ended; a wake
    // that came late does not stretch the send.
    if (monotonicNs() - dueNs > stallBoundNs) {
        resumeChipClock(lineEndChipNs);
    }
    // What the device took in during the send is seen only now: it reaches
    // the register from now on, at the line's pace, as a controller that
    // answered at once would send it; dated from the send's start, several
    // would be due at once and all but the last lost.
    noArrivalBefore(com1.chip, chipNowNs());
    lookForBytes(chipNowNs());
}

void dosSwapInterruptVectors() {
    // No interrupt vector is taken over here, so there is nothing to swap.
}

void dosRunModeCommand() {
    // Failures here are not looked at, as with MODE on DOS: the open that
    // follows tells. A device that another program holds is not touched at
    // all, not even its line settings.
    claimCom1();
}

bool dosCreateComDevice() {
    if (!claimCom1()) {
        return false;
    }
    int fd = fcntl(com1.claim.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return fail(errno);
    }
    com1.comDevice = fd;
    com1.lastKnownNs = monotonicNs();
    return true;
}

bool dosCloseComDevice() {
    if (com1.comDevice < 0) {
        return true;
    }
    bool closed = close(com1.comDevice) == 0;
    int error = errno;
    com1.comDevice = -1;
    if (!releaseTerminalDevice(com1.claim)) {
        return fail(errno);
    }
    return closed || fail(error);
}

bool dosWriteComDevice(const char* bytes, size_t count) {
    com1.writeTimedOut = false;
    long long startChipNs = chipNowNs();
    // What comes while the send is on the line has come by its end.
    lookForBytes(startChipNs);
    long long deadlineNs = monotonicNs() + writeBoundNs + static_cast<long long>(count) * writeBoundPerCharacterNs;
    if (!writeWithin(bytes, count, deadlineNs) || !drainWithin(deadlineNs)) {
        return false;
    }
    waitLineTime(startChipNs + static_cast<long long>(count) * com1.chip.characterNs);
    com1.pacing = false;
    return true;
}

uint8_t dosInPort(uint16_t port) {
    switch (port) {
    case lineStatusPort:
        return readLineStatus();
    case receiveBufferPort:
        return readReceiveBuffer();
    default:
        return 0xFF;  // nothing answers there
    }
}

const char* dosComDeviceName() {
    return devicePath();
}

const char* dosComErrorText() {
    if (com1.writeTimedOut) {
        return "the device took no characters for too long";
    }
    return std::strerror(com1.lastErrno);
}

}  // namespace

const ComHardware dosComHardware = {dosSwapInterruptVectors, dosRunModeCommand, dosCreateComDevice, dosCloseComDevice,
                                    dosWriteComDevice,       dosInPort,         dosComDeviceName,   dosComErrorText};

const char* dosComDeviceHelp() {
    static char help[128];
    std::snprintf(help, sizeof help, "the device that %s names (default %s)", comDeviceVariable, defaultComDevice);
    return help;
}

void dosReportUnusedArgument(const char* first) {
    std::fprintf(stderr,
                 "nvservice-dos takes no arguments, so %s was not used: COM1 is the device that %s names "
                 "(%s=%s nvservice-dos), here %s\n",
                 first, comDeviceVariable, comDeviceVariable, first, devicePath());
}

void dosReportOpenFailure() {
    std::fprintf(stderr, "nvservice-dos: cannot open com1 (%s, set by %s): %s\n", devicePath(), comDeviceVariable,
                 dosComErrorText());
    char problem[portLockPathSize + 256];
    describePortProblem(problem, sizeof problem, devicePath(), com1.lastErrno,
                        com1.claim.lockRefused ? &com1.claim.refusal : nullptr);
    std::fprintf(stderr, "%s\n", problem);
}

}  // namespace platform
