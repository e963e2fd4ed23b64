#pragma once
// The serial port of nvservice, one small interface with one backend per OS
// (serial_posix.cpp, serial_win32.cpp); kt7 adds the ports of serial device
// servers (serial/serial_network.h). The backends are rows of one table
// (serial_backend.h). Reads and writes follow the Windows
// COMMTIMEOUTS rules on every platform.
#include <cstddef>
#include <cstdint>

namespace platform {

struct CommTimeouts {
    uint32_t readIntervalTimeout;
    uint32_t readTotalTimeoutMultiplier;
    uint32_t readTotalTimeoutConstant;
    uint32_t writeTotalTimeoutMultiplier;
    uint32_t writeTotalTimeoutConstant;
};

// The line errors a backend learned of since the port's open (a UART's error
// flags, a serial device server's line state), for the link to read. Each
// backend that can tell them counts them here; the others leave them 0.
struct SerialLineErrors {
    uint32_t framing;
    uint32_t overrun;
    uint32_t parity;
    uint32_t breaks;
};

// The kind that grew most from `before` to `after`, in a word for a log and
// for the user ("framing error", ...); null when none grew (line_errors.cpp).
const char* grownLineErrorKind(const SerialLineErrors& before, const SerialLineErrors& after);

// How far into a driver's mark of a line error the last read ended
// (line_errors.h).
enum class LineMarkState : uint8_t { Data, SawFF, SawFF00 };

// What a backend keeps between reads to count the line errors.
struct LineErrorWatch {
    bool marked = false;  // the driver marks line errors in the input
    LineMarkState markState = LineMarkState::Data;
    bool overrunsCounted = false;  // the driver counts overruns for the port
    uint32_t overrunsBefore = 0;   // its count at the open
};

// Room for one line on a failure: a device path, the system's words, a hint.
constexpr int serialProblemSize = 512;

struct SerialPort {
    intptr_t handle = -1;        // file descriptor, or the Windows HANDLE's value
    CommTimeouts timeouts = {};  // in force for the next read or write
    // Set by the open where no line holds the bytes for their time on the wire
    // (a pseudo-terminal): each write then waits that time itself.
    bool pacesWrites = false;
    // Set by a program that empties the input before each command by
    // flushSerialInput rather than by reading until the line is quiet.
    bool flushesInput = false;
    // The last failure of an open, a timeout setting or an error clearing: the
    // system's error code (errno, GetLastError) and one line for the user
    // naming the device, the system's reason and a hint where one fits.
    int lastError = 0;
    char problem[serialProblemSize] = {};
    SerialLineErrors lineErrors = {};
    LineErrorWatch lineWatch = {};
    // The backend that opened the port (serial_backend.h), which every
    // operation below hands the port on to; null: the program's own.
    const struct SerialBackend* backend = nullptr;
};

constexpr intptr_t invalidSerialHandle = -1;

// The words of `problem`'s reason and hint: nvservice's German (the default),
// or English for kt7.
enum class ProblemWords { German, English };
void setPortProblemWords(ProblemWords words);

// Sets the line to 1200 baud, no parity, 8 data bits, 1 stop bit before the open.
// Windows: runs MODE through the command interpreter. POSIX: nothing here, the
// open sets the line with termios itself.
void prepareSerialLine(const char* portName);
// Opens the port exclusively, respecting and taking the port's lock where the
// system keeps such locks; handle is invalidSerialHandle when that failed,
// with lastError and problem saying why.
void openSerialPort(SerialPort& port, const char* portName);
// false (lastError and problem set) when the system refused the timeouts.
bool setSerialTimeouts(SerialPort& port, const CommTimeouts& timeouts);
// false (lastError and problem set) when the system could not clear them.
bool clearSerialErrors(SerialPort& port);
// Throws away at once what the system holds received and unread; false
// (lastError and problem set) when it could not.
bool flushSerialInput(SerialPort& port);
// Success flag of the system read; bytesRead tells how many came before a
// timeout, and is 0 when the read failed (a hang-up), whatever had come.
bool readSerial(SerialPort& port, void* bytes, uint32_t count, uint32_t* bytesRead);
bool writeSerial(SerialPort& port, const void* bytes, uint32_t count, uint32_t* bytesWritten);
bool closeSerialPort(SerialPort& port);
void pauseMilliseconds(uint32_t milliseconds);

// Whether the name may be handed to the system (Windows builds the MODE
// command line from it, so only letters, digits and . _ - \ : pass there).
bool portNameAllowed(const char* portName);
// The port names the system takes, in a few words for the usage.
const char* portNameHelp();
// The shortest name the system takes for the device `portName` leads to
// ("ttyUSB0" for /dev/ttyUSB0), into `shortName`; false when there is none
// shorter.
bool shortPortName(const char* portName, char* shortName, size_t size);

}  // namespace platform
