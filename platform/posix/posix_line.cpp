#include "platform/posix/posix_line.h"

#include <sys/ioctl.h>
#include <termios.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <ctime>

namespace platform {

namespace {

constexpr int64_t nsPerSecond = 1000000000;

}  // namespace

bool setRawLine(int fd, unsigned char wakeAfterBytes) {
    termios line;
    if (tcgetattr(fd, &line) != 0) {
        return false;
    }
    cfmakeraw(&line);
    // cfmakeraw leaves these: no software flow control, no parity check.
    line.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK);
    line.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB);
#ifdef CRTSCTS
    line.c_cflag &= ~tcflag_t(CRTSCTS);
#endif
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_cc[VMIN] = wakeAfterBytes;
    line.c_cc[VTIME] = 0;
    if (cfsetispeed(&line, B1200) != 0 || cfsetospeed(&line, B1200) != 0) {
        return false;
    }
    return tcsetattr(fd, TCSANOW, &line) == 0;
}

bool markLineErrors(int fd) {
    termios line;
    if (tcgetattr(fd, &line) != 0) {
        return false;
    }
    line.c_iflag &= ~tcflag_t(IGNPAR | IGNBRK | BRKINT | ISTRIP);
    line.c_iflag |= INPCK | PARMRK;
    return tcsetattr(fd, TCSANOW, &line) == 0;
}

bool readOverrunCount(int fd, uint32_t& overruns) {
#if defined(__linux__) && defined(TIOCGICOUNT)
    serial_icounter_struct counts = {};
    if (ioctl(fd, TIOCGICOUNT, &counts) != 0) {
        return false;
    }
    overruns = uint32_t(counts.overrun);
    return true;
#else
    (void)fd;
    (void)overruns;
    return false;
#endif
}

bool saveLineSettings(int fd, LineSettings& settings) {
    settings.saved = tcgetattr(fd, &settings.before) == 0;
    return settings.saved;
}

namespace {

// The driver's low-latency flag on or off; false where it has none or refuses.
bool setLowLatency(int fd, bool on) {
#if defined(__linux__) && defined(TIOCGSERIAL)
    serial_struct serial;
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0) {
        return false;
    }
    serial.flags = on ? serial.flags | ASYNC_LOW_LATENCY : serial.flags & ~ASYNC_LOW_LATENCY;
    return ioctl(fd, TIOCSSERIAL, &serial) == 0;
#else
    (void)fd;
    (void)on;
    return false;
#endif
}

bool lowLatencyIsOn(int fd) {
#if defined(__linux__) && defined(TIOCGSERIAL)
    serial_struct serial;
    return ioctl(fd, TIOCGSERIAL, &serial) == 0 && (serial.flags & ASYNC_LOW_LATENCY) != 0;
#else
    (void)fd;
    return false;
#endif
}

}  // namespace

void askLowLatency(int fd, LineSettings& settings) {
    settings.lowLatencyAsked = !lowLatencyIsOn(fd) && setLowLatency(fd, true);
}

void restoreLineSettings(int fd, LineSettings& settings) {
    if (settings.lowLatencyAsked) {
        setLowLatency(fd, false);
        settings.lowLatencyAsked = false;
    }
    if (settings.saved) {
        // TCSADRAIN: what is still going out leaves at the speed it was sent at.
        tcsetattr(fd, TCSADRAIN, &settings.before);
        settings.saved = false;
    }
}

int64_t monotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * nsPerSecond + now.tv_nsec;
}

void sleepUntilNs(int64_t deadlineNs) {
    // A relative sleep towards the deadline, again after each signal: portable,
    // and a signal neither cuts the sleep short nor stretches it.
    for (int64_t left = deadlineNs - monotonicNs(); left > 0; left = deadlineNs - monotonicNs()) {
        timespec wait;
        wait.tv_sec = time_t(left / nsPerSecond);
        wait.tv_nsec = long(left % nsPerSecond);
        nanosleep(&wait, nullptr);
    }
}

}  // namespace platform
