// Every operation on a port reaches the backend that opened it, and a port
// that did not open, or was never opened, goes to the program's own.
#include "platform/serial/serial_backend.h"
#include "platform/serial/serial_scripted.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {

// The backend's lambdas capture nothing, so they record here. The log outlives a test, which is
// why each one clears it before opening its port.
std::string calls;

void note(const char* what) {
    calls += what;
    calls += ' ';
}

// The comma expressions log the call first and then yield true. Read and write also report one
// byte, the count that useEveryOperation asks for.
const SerialBackend recordingBackend = {
    [](const char*) { note("prepare"); },
    [](SerialPort& port, const char* name) {
        note("open");
        // The name "fails" leads to the invalid handle; with another name the port counts as open,
        // and 7 is never used as a real descriptor.
        port.handle = std::string(name) == "fails" ? invalidSerialHandle : 7;
    },
    [](SerialPort&, const CommTimeouts&) { return note("timeouts"), true; },
    [](SerialPort&) { return note("clear"), true; },
    [](SerialPort&) { return note("flush"), true; },
    [](SerialPort&, void*, uint32_t, uint32_t* got) { return note("read"), *got = 1, true; },
    [](SerialPort&, const void*, uint32_t, uint32_t* sent) { return note("write"), *sent = 1, true; },
    [](SerialPort&) { return note("close"), true; },
};

// The order of calls here is the order the expected log spells out. Results are ignored, since
// only where each call lands matters.
void useEveryOperation(SerialPort& port) {
    char byte = 'x';
    uint32_t count = 0;
    setSerialTimeouts(port, CommTimeouts{});
    clearSerialErrors(port);
    flushSerialInput(port);
    readSerial(port, &byte, 1, &count);
    writeSerial(port, &byte, 1, &count);
    closeSerialPort(port);
}

TEST(SerialDispatch, EachOperationReachesTheBackendThatOpenedThePort) {
    calls.clear();
    SerialPort port;
    // Counts left from earlier use, all nonzero, so that the check after opening proves that
    // opening sets them to zero.
    port.lineErrors = {1, 2, 3, 4};
    openSerialPortWith(recordingBackend, port, "anything");
    EXPECT_EQ(port.lineErrors.framing + port.lineErrors.overrun + port.lineErrors.parity + port.lineErrors.breaks, 0u);
    useEveryOperation(port);
    EXPECT_EQ(calls, "open timeouts clear flush read write close ");
}

TEST(SerialDispatch, APortThatDidNotOpenIsTheProgramsOwn) {
    // The scripted line is shared state; without the reset, counts from elsewhere could spoil the
    // expected single clear and single flush.
    resetScriptedLine();
    calls.clear();
    SerialPort port;
    openSerialPortWith(recordingBackend, port, "fails");
    EXPECT_EQ(port.backend, nullptr);
    useEveryOperation(port);
    // The failed open is the last the backend hears of this port: even the close goes elsewhere.
    EXPECT_EQ(calls, "open ");
    EXPECT_EQ(scriptedLine().errorClears, 1u);
    EXPECT_EQ(scriptedLine().inputFlushes, 1u);
}

}  // namespace
