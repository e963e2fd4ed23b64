#pragma once
// The controller's slot commands as nvservice sends them: a read fetches one
// NVRAM slot with up to three tries, a write stores one and confirms it by
// reading it back, three attempts in all.
#include <cstddef>
#include <cstdint>
#include "link/service_log.h"
#include "platform/serial_port.h"

// Wire formats. The read command ends with CR (filled in as %c), the write
// command with LF; a value wider than five characters makes it longer.
constexpr char readCommandFormat[] = "R%05d%c";
constexpr char readCommandEnd = 13;
constexpr char writeCommandFormat[] = "W%2d %5d\n";
constexpr int readCommandLength = 7;
constexpr int replyLength = 5;
constexpr int slotTries = 3;
constexpr uint32_t settleMilliseconds = 10;

// Room for the longest write command: two 11-character numbers and 4 bytes.
constexpr size_t commandSize = 32;

// The command's length without its terminating NUL.
int formatReadCommand(char (&command)[commandSize], int address);
int formatWriteCommand(char (&command)[commandSize], int address, int32_t value);

struct SlotRead {
    bool ok;        // a complete reply came
    int32_t value;  // its number; meaningful only when ok
};
// One slot read with its tries; keeps a failed read apart from a value of -1.
// A probe of an unknown port asks once (tries 1).
SlotRead readSlot(SerialPort& port, ServiceLog& log, int address, int tries = slotTries);

constexpr int32_t failedRead = -1;
// The slot's value, or failedRead when no complete reply came in three tries.
int32_t readRam(SerialPort& port, ServiceLog& log, int address);
// Sends the write and confirms it by a read-back, three attempts in all; true
// when a read-back gave the value written. A failed read-back never confirms,
// whatever the value. Nothing goes to the console.
bool writeSlot(SerialPort& port, ServiceLog& log, int address, int32_t value);
// writeSlot after nvservice's console line; 1 when confirmed, else 0.
int writeRam(SerialPort& port, ServiceLog& log, int address, int32_t value);
