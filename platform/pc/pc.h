#pragma once
// What nvservice-dos needs of the PC: the COM1 serial device and chip, the
// text screen and the keyboard, as two records of services. Each platform
// file fills them (com1_posix.cpp and screen_ncurses.cpp on a POSIX
// system); the tests fill them with scripted stand-ins.
#include <stddef.h>
#include <stdint.h>

namespace platform {

// The COM1 chip's registers that the link reads; it writes none.
constexpr uint16_t receiveBufferPort = 0x3F8;
constexpr uint16_t lineStatusPort = 0x3FD;
constexpr uint8_t dataReadyBit = 0x01;  // of the line status register

struct ComHardware {
    // The steps of opening the link, in the order openLink takes them.
    void (*swapInterruptVectors)();
    void (*runModeCommand)();  // MODE com1:12,n,8,1
    // Creates the system's serial device "com1" for output (comDevice).
    bool (*createComDevice)();
    bool (*closeDevice)();
    // One system write; true once every character has been handed over.
    bool (*writeDevice)(const char* bytes, size_t count);
    uint8_t (*inPort)(uint16_t port);
    // For messages: the system's name of the device and its last error.
    const char* (*deviceName)();
    const char* (*lastErrorText)();
};

struct ScreenDevice {
    void (*write)(const char* bytes, size_t count);
    void (*clear)();
    void (*lowIntensity)();
    void (*moveCursor)(int column, int row);  // both from 1
    // Without echo; a key without a character comes as 0, then its scan code.
    uint8_t (*readKey)();
    // With echo, at most `capacity` - 1 characters; gives the length.
    size_t (*readLine)(char* text, size_t capacity);
    // True once the keyboard has no more input: the program then ends as after X.
    bool (*inputEnded)();
};

// Ctrl-Break at a key read, a screen output or a device write ends the
// program with this code; SIGHUP and SIGTERM, where a system has them, end it
// with 128 and the signal's number, the terminal given back first.
constexpr int breakExitCode = 255;
constexpr int signalExitCodeBase = 128;

// The platform's own services, filled by its files.
extern const ComHardware dosComHardware;
extern const ScreenDevice dosScreenDevice;

// Around the whole run: the screen and keyboard set up (false when the
// terminal cannot be used, which is then said on standard error), and given
// back with the screen as it stands.
bool dosScreenStart();
void dosScreenEnd();
// Ends the program when Ctrl-Break was pressed or an ending signal came
// (dosCheckEndSignals: the signal alone), for waits outside the screen's.
void dosCheckBreak();
void dosCheckEndSignals();
// After the screen is given back: why comDevice could not be created, in the
// platform's words (which device stands for "com1" differs between systems).
void dosReportOpenFailure();
// For the usage: which device stands for "com1" on this system.
const char* dosComDeviceHelp();
// On standard error: the program reads no arguments, `first` of them was not
// used, and how COM1's device is chosen instead.
void dosReportUnusedArgument(const char* first);

}  // namespace platform
