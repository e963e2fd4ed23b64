/*
 * Walks the slots in address order and moves or compares one value per slot between the controller
 * and a ConsoleBuffer. Reading and writing stop at the first failure, which leaves the slots after
 * it as they were; verifying goes on to the end. All three return 1 or 0.
 */
#include "link/ram_transfers.h"

#include "link/console_out.h"
#include "link/slot_commands.h"

using namespace platform;
using namespace core;

namespace serial_link {

int readCompleteRam(SerialPort& port, ServiceLog& log, ConsoleBuffer& buffer) {
    tellBoth(log, "readCompleteRam()\n");
    for (int address = 0; address < slotCount; ++address) {
        consolePrintf(".");
        int32_t value = readRam(port, log, address);
        buffer.setValue(address, value);
        logPrintf(log, "Addr[%d] = %d\n", address, int(value));
        if (value == failedRead) {
            consolePrintf("readCompleteRam() failed!\n");
            return 0;
        }
    }
    return 1;
}

int writeCompleteRam(SerialPort& port, ServiceLog& log, const ConsoleBuffer& buffer) {
    tellBoth(log, "writeCompleteRam()\n");
    for (int address = 0; address < slotCount; ++address) {
        consolePrintf(".");
        if (writeRam(port, log, address, buffer.getValue(address)) == 0) {
            tellLogFirst(log, "Fehler beim Schreiben ins RAM Addr = %d\n", address);
            return 0;
        }
    }
    return 1;
}

int verifyRam(SerialPort& port, ServiceLog& log, const ConsoleBuffer& buffer) {
    tellBoth(log, "verifyRam()\n");
    int result = 1;
    for (int address = 0; address < slotCount; ++address) {
        // readSlot instead of readRam, as readRam would give -1 for a failed read, and that would
        // match a buffer value of -1.
        SlotRead read = readSlot(port, log, address);
        if (read.ok && read.value == buffer.getValue(address)) {
            tellBoth(log, "Verify for address %d OK!\n", address);
        } else {
            tellBoth(log, "Verify failed for address %d!\n", address);
            // Stays 0 from here on, while the walk continues to report further addresses.
            result = 0;
        }
    }
    return result;
}

}  // namespace serial_link
