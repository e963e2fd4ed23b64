// The raw line every POSIX layer sets, checked on a real pseudo-terminal, and
// the sleep against the monotonic clock.
#include "platform/posix/posix_line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform;

namespace {

// Closes whichever ends were opened when it leaves scope, also when an ASSERT returns from the
// test early. -1 marks an end not opened, so a pair that openTerminal gave up on halfway is closed
// as far as it got.
struct Terminal {
    int master = -1;
    int slave = -1;
    ~Terminal() {
        if (slave >= 0) {
            close(slave);
        }
        if (master >= 0) {
            close(master);
        }
    }
};

bool openTerminal(Terminal& terminal) {
    terminal.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal.master < 0 || grantpt(terminal.master) != 0 || unlockpt(terminal.master) != 0) {
        return false;
    }
    terminal.slave = open(ptsname(terminal.master), O_RDWR | O_NOCTTY);
    return terminal.slave >= 0;
}

TEST(PosixLine, RawEightBitsNoParityNoFlowControlAt1200Baud) {
    const unsigned char wakes[] = {0, 1};
    // With VTIME at 0, VMIN 0 lets a read return at once with what is there, and VMIN 1 lets it
    // wait for one byte. Each value gets a new terminal, so the second round cannot pass on raw
    // settings left by the first.
    for (unsigned char wake : wakes) {
        Terminal terminal;
        ASSERT_TRUE(openTerminal(terminal));
        // Start from a cooked line with the flags a raw line must not keep.
        termios cooked;
        ASSERT_EQ(tcgetattr(terminal.slave, &cooked), 0);
        cooked.c_iflag |= ICRNL | IXON | IXOFF | INPCK;
        cooked.c_lflag |= ECHO | ICANON | ISIG;
        cooked.c_cflag |= PARENB | CSTOPB;
        ASSERT_EQ(tcsetattr(terminal.slave, TCSANOW, &cooked), 0);

        ASSERT_TRUE(setRawLine(terminal.slave, wake));
        termios line;
        ASSERT_EQ(tcgetattr(terminal.slave, &line), 0);
        EXPECT_EQ(line.c_iflag & (ICRNL | IXON | IXOFF | IXANY | INPCK | ISTRIP), 0u);
        EXPECT_EQ(line.c_oflag & OPOST, 0u);
        EXPECT_EQ(line.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        // CSIZE covers the whole character size field, so equality with CS8 proves eight bits and,
        // in the same comparison, that the parity and second stop bit set above are gone.
        EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
        EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ(cfgetospeed(&line), speed_t(B1200));
        EXPECT_EQ(line.c_cc[VMIN], wake);
        EXPECT_EQ(line.c_cc[VTIME], 0);
    }
}

TEST(PosixLine, NoTerminalNoLine) {
    // /dev/null opens without trouble but has no terminal settings, so the refusal comes from the
    // device and not from a bad descriptor.
    int fd = open("/dev/null", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(setRawLine(fd, 0));
    close(fd);
}

TEST(PosixLine, SleepLastsUntilTheDeadline) {
    int64_t deadline = monotonicNs() + 20 * 1000000;
    sleepUntilNs(deadline);
    EXPECT_GE(monotonicNs(), deadline);
    int64_t before = monotonicNs();
    sleepUntilNs(before - 1000000);  // a deadline gone by: no sleep, no hang
    EXPECT_GE(monotonicNs(), before);
}

}  // namespace
