#pragma once
// The DOS services the runtime and the DOS platform files call: handle-based
// files and devices (INT 21h), program execution, the interrupt vectors and
// program termination. A .COM program has one segment for code, data and
// stack, so a pointer's offset is all DOS needs (DS = ES = CS = SS).
#include <stddef.h>
#include <stdint.h>

// What one call gave: `value` is the result (a handle, a count) when `ok`,
// else the DOS error code.
struct DosResult {
    bool ok;
    uint16_t value;
};

constexpr uint8_t openForReading = 0;
constexpr uint16_t attributeReadOnly = 0x01;
constexpr uint16_t attributeDirectory = 0x10;
constexpr uint16_t dosErrorFileNotFound = 2;
constexpr uint16_t dosErrorPathNotFound = 3;
constexpr uint16_t dosErrorAccessDenied = 5;
constexpr uint8_t divideErrorExitCode = 200;
// DOS error codes that the messages name.
constexpr uint16_t dosErrorWriteFault = 29;

DosResult dosCreate(const char* path);     // replaces a file, opens a device
DosResult dosCreateNew(const char* path);  // fails where the name exists
DosResult dosDelete(const char* path);
DosResult dosRename(const char* from, const char* to);  // fails where `to` exists
DosResult dosAttributes(const char* path);
DosResult dosCommit(uint16_t handle);  // the file's buffers onto the disk
DosResult dosOpen(const char* path, uint8_t mode);
DosResult dosRead(uint16_t handle, void* bytes, uint16_t count);
DosResult dosWrite(uint16_t handle, const void* bytes, uint16_t count);
DosResult dosClose(uint16_t handle);
// A buffered stream (as fopen gives) over an open handle, and back; the
// stream closes the handle. nullptr when no stream is free (the handle is closed).
struct FILE;
FILE* dosStreamOf(uint16_t handle, bool writing);
uint16_t dosHandleOf(FILE* file);

// The date and time as DOS keeps them.
struct DosClock {
    uint16_t year;
    uint8_t month, day, hour, minute, second;
};
DosClock dosClock();
// Runs the program at `path` with a command tail of at most 126 characters
// and this program's environment, and waits for it to end.
DosResult dosExecute(const char* path, const char* tail);

// The vectors this program takes over (division by zero, BIOS Ctrl-Break,
// Ctrl-C, critical error), saved and set by the start-up code.
extern "C" void dosTakeOverVectors();
// Exchanges the vectors in place with the ones saved at start.
void dosSwapVectors();
// True once Ctrl-Break was pressed.
bool dosBreakPressed();
// Gives the system its vectors back and ends the program.
extern "C" [[noreturn]] void dosTerminate(uint8_t exitCode);
// A short text for a DOS error code.
const char* dosErrorText(uint16_t code);
