#pragma once
// The DOS services of nvservice-dos on a POSIX system: the COM1 device and
// chip (dos_com_posix.cpp) and the PC text screen and keyboard
// (dos_screen_ncurses.cpp).
#include <cstddef>
#include <cstdint>

// COM1. The device standing for "com1" is named by NVSERVICE_COM1.
constexpr const char* comDeviceVariable = "NVSERVICE_COM1";
constexpr const char* defaultComDevice = "/dev/ttyS0";
constexpr unsigned comBaud = 1200;

void dosSwapInterruptVectors();   // nothing to swap here
void dosRunModeCommand();         // 1200 baud, 8N1, raw, on the device itself
bool dosCreateComDevice(const char* name);
bool dosCloseComDevice();
// One write, returning once the characters have left the line, and not before
// their time at 1200 baud has passed (a pseudo-terminal has no line to wait for).
bool dosWriteComDevice(const char* bytes, size_t count);
// Reads of the line status (0x3FD) and receive buffer (0x3F8) registers.
uint8_t dosInPort(uint16_t port);
const char* dosComDeviceName();
const char* dosComErrorText();

// Screen and keyboard. Ctrl-C stands for Ctrl-Break: at a key read or a
// screen output it restores the terminal and ends the program with code 255.
constexpr int breakExitCode = 255;

void dosScreenStart();
void dosScreenEnd();
void dosScreenWrite(const char* bytes, size_t count);
void dosScreenClear();
void dosScreenLowIntensity();
void dosScreenMoveCursor(int column, int row);
uint8_t dosReadKey();
size_t dosReadLine(char* text, size_t capacity);
