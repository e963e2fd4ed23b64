#pragma once
// The receive side of the PC's COM1 chip as plain logic on the caller's clock:
// one receive buffer register and its data-ready bit. The bytes that the OS
// hands over reach the register one after another at the line's pace, however
// many came at once; a byte that reaches the register before the one there was
// read takes its place (an overrun: the older one is lost), as on the PC.
//
// When a byte arrived is known only roughly: the OS tells nothing, so a byte
// counts as arriving at the earliest moment it could have: not before the
// last look that found nothing, and not before the byte ahead of it has had
// its time on the line. So what came while the program looked elsewhere (at
// the keyboard, or while it sent) has come and gone by the next look, as on
// the PC, while bytes that the program finds as it polls pass one by one.
#include <cstddef>
#include <cstdint>
#include "platform/pc/pc.h"

namespace platform {

// Line status bits besides data ready (pc.h).
constexpr uint8_t com1Overrun = 0x02;
// A transmitter with nothing to send, as the chip shows it between commands.
constexpr uint8_t com1TransmitterIdle = 0x60;
constexpr int com1BitsPerCharacter = 10;  // start bit, 8 data bits, stop bit
// Bytes handed over but not yet through the register; what does not fit waits in the OS.
constexpr size_t com1PendingCapacity = 1024;

struct Com1Chip {
    int64_t characterNs = 0;
    uint8_t pending[com1PendingCapacity] = {};
    int64_t pendingDueNs[com1PendingCapacity] = {};
    size_t head = 0;
    size_t count = 0;
    int64_t earliestNs = 0;  // nothing handed over later arrived before this
    int64_t lineFreeNs = 0;  // the next byte can complete no earlier than this
    uint8_t receiveBuffer = 0;
    bool dataReady = false;
    bool overrun = false;  // since the last line status read
    uint32_t bytesLost = 0;
};

int64_t com1CharacterNs(unsigned baud);
void startCom1Chip(Com1Chip& chip, int64_t characterNs, int64_t nowNs);

// Room for bytes handed over, so that a caller takes no more from the OS.
size_t com1Room(const Com1Chip& chip);
// Bytes the OS handed over at nowNs (at most com1Room of them are kept).
void handOver(Com1Chip& chip, int64_t nowNs, const uint8_t* bytes, size_t count);
// Nothing handed over later arrived before nowNs: the OS had nothing more
// then, or the caller's clock stood still and what comes counts from now.
void noArrivalBefore(Com1Chip& chip, int64_t nowNs);

uint8_t readCom1LineStatus(Com1Chip& chip, int64_t nowNs);
// Clears data ready; gives the register as it stands, the last byte again when none waits.
uint8_t readCom1ReceiveBuffer(Com1Chip& chip, int64_t nowNs);
// When the next handed-over byte reaches the register; -1 when none is pending.
int64_t nextCom1ArrivalNs(const Com1Chip& chip);

}  // namespace platform
