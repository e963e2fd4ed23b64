/*
 * Feeds received bytes into a one-byte register at the pace of a serial line, on a clock the
 * caller passes in. Handing over stamps each byte with a due time and queues it in a ring; the
 * register reads first move in whatever is due by then. Starting the chip comes first and empties
 * queue, flags and loss count.
 */
#include "platform/pc/com1_chip.h"

namespace platform {

namespace {

int64_t later(int64_t a, int64_t b) {
    return a > b ? a : b;
}

// Moves every byte whose time has come into the register, in order.
void arrive(Com1Chip& chip, int64_t nowNs) {
    while (chip.count > 0 && chip.pendingDueNs[chip.head] <= nowNs) {
        if (chip.dataReady) {
            chip.overrun = true;
            ++chip.bytesLost;
        }
        chip.receiveBuffer = chip.pending[chip.head];
        chip.dataReady = true;
        chip.head = (chip.head + 1) % com1PendingCapacity;
        --chip.count;
    }
}

}  // namespace

int64_t com1CharacterNs(unsigned baud) {
    // At 9600 baud this is 1041666 ns, the fraction dropped.
    return baud > 0 ? int64_t{com1BitsPerCharacter} * 1000000000LL / baud : 0;
}

void startCom1Chip(Com1Chip& chip, int64_t characterNs, int64_t nowNs) {
    chip = Com1Chip{};
    chip.characterNs = characterNs;
    chip.earliestNs = nowNs;
    chip.lineFreeNs = nowNs;
}

size_t com1Room(const Com1Chip& chip) {
    return com1PendingCapacity - chip.count;
}

// Due times use earliestNs from before this call, so it moves up to nowNs only after the loop.
// With earliestNs and lineFreeNs at 0, characterNs 100 and three bytes at nowNs 250, they are due
// at 0, 100 and 200; a read at 250 finds the third, the other two lost.
void handOver(Com1Chip& chip, int64_t nowNs, const uint8_t* bytes, size_t count) {
    arrive(chip, nowNs);
    for (size_t i = 0; i < count && chip.count < com1PendingCapacity; ++i) {
        // A byte is complete one character time after its start bit.
        int64_t due = later(chip.earliestNs, chip.lineFreeNs);
        size_t slot = (chip.head + chip.count) % com1PendingCapacity;
        chip.pending[slot] = bytes[i];
        chip.pendingDueNs[slot] = due;
        ++chip.count;
        chip.lineFreeNs = due + chip.characterNs;
    }
    noArrivalBefore(chip, nowNs);
}

void noArrivalBefore(Com1Chip& chip, int64_t nowNs) {
    chip.earliestNs = later(chip.earliestNs, nowNs);
}

uint8_t readCom1LineStatus(Com1Chip& chip, int64_t nowNs) {
    // Arrivals come first, so that an overrun they cause shows in this same status.
    arrive(chip, nowNs);
    uint8_t status = com1TransmitterIdle;
    if (chip.dataReady) {
        status |= dataReadyBit;
    }
    if (chip.overrun) {
        status |= com1Overrun;
        chip.overrun = false;  // reading the status clears the error bits
    }
    return status;
}

uint8_t readCom1ReceiveBuffer(Com1Chip& chip, int64_t nowNs) {
    arrive(chip, nowNs);
    chip.dataReady = false;
    return chip.receiveBuffer;
}

int64_t nextCom1ArrivalNs(const Com1Chip& chip) {
    return chip.count > 0 ? chip.pendingDueNs[chip.head] : -1;
}

}  // namespace platform
