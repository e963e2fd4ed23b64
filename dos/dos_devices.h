#pragma once
// What nvservice-dos needs of the PC: the COM1 serial device and chip, the
// text screen and the keyboard. main.cpp fills these records with the
// platform layer; tests fill them with scripted stand-ins.
#include <cstddef>
#include <cstdint>

struct ComHardware {
    // The steps of opening the link, in the order openLink takes them.
    void (*swapInterruptVectors)();
    void (*runModeCommand)();                  // MODE com1:12,n,8,1
    bool (*createDevice)(const char* name);    // comDevice, for output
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
    void (*moveCursor)(int column, int row);   // both from 1
    // Without echo; a key without a character comes as 0, then its scan code.
    uint8_t (*readKey)();
    // With echo, at most `capacity` - 1 characters; gives the length.
    size_t (*readLine)(char* text, size_t capacity);
};
