// The POSIX backend on a real pseudo-terminal: the driver is asked to mark
// line errors, and the marks it then puts in the input (a data byte 0xFF
// comes doubled) never reach the caller.
#include "platform/serial/serial_port.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/posix/port_lock.h"
#include "platform/pty/pty.h"

using namespace platform;

namespace {

class PosixSerialPort : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kt7-serial-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        lockFolder = pattern;
        setenv(lockFolderVariable, lockFolder.c_str(), 1);
        char error[256];
        ASSERT_TRUE(openPseudoTerminal(pty, error, sizeof error)) << error;
        openSerialPort(port, pty.slavePath);
        ASSERT_NE(port.handle, invalidSerialHandle) << port.problem;
        setSerialTimeouts(port, CommTimeouts{0, 0, 500, 0, 0});
    }
    void TearDown() override {
        closeSerialPort(port);
        closePseudoTerminal(pty);
        rmdir(lockFolder.c_str());
    }

    std::string readUpTo(uint32_t count) {
        char bytes[64] = {};
        uint32_t got = 0;
        EXPECT_TRUE(readSerial(port, bytes, count, &got));
        return std::string(bytes, got);
    }

    std::string lockFolder;
    PtyEndpoints pty;
    SerialPort port;
};

TEST_F(PosixSerialPort, TheDriverMarksLineErrors) {
    termios line;
    ASSERT_EQ(tcgetattr(int(port.handle), &line), 0);
    EXPECT_NE(line.c_iflag & PARMRK, 0u);
    EXPECT_NE(line.c_iflag & INPCK, 0u);
    EXPECT_EQ(line.c_iflag & (IGNPAR | IGNBRK | BRKINT | ISTRIP), 0u);
}

TEST_F(PosixSerialPort, ADataByteFFComesOnceAndCountsNoError) {
    ASSERT_EQ(write(pty.master,
                    "00\xff"
                    "42",
                    5),
              5);
    EXPECT_EQ(readUpTo(5),
              "00\xff"
              "42");
    ASSERT_EQ(write(pty.master, "7\xff", 2), 2);  // the doubled 0xFF may end a read
    EXPECT_EQ(readUpTo(2), "7\xff");
    const SerialLineErrors& errors = port.lineErrors;
    EXPECT_EQ(errors.framing + errors.overrun + errors.parity + errors.breaks, 0u);
}

}  // namespace
