/*
 * Reads, writes or verifies the whole RAM slot by slot, in ascending address order, as one
 * transfer on the line. Each transfer begins with startAfter and leaves through endWith, also when
 * a slot fails. The caller's stepLost flag links one transfer to the next: it is read at the start
 * and set anew at the end.
 */
#include "link/ram_transfers.h"

#include "link/console_out.h"
#include "link/slot_commands.h"

using namespace platform;
using namespace core;

namespace serial_link {

namespace {

// Without a flag from the caller the line counts as in step.
TransferLine startAfter(const bool* stepLost) {
    return startTransfer(stepLost != nullptr && *stepLost ? StepAtStart::Checked : StepAtStart::Trusted);
}

// The transfer's result, 0 where it left the line out of step.
int endWith(SerialPort& port, ServiceLog& log, TransferLine& line, bool* stepLost, int result) {
    bool inStep = endTransfer(port, log, line);
    if (stepLost != nullptr) {
        *stepLost = !inStep;
    }
    // A transfer whose slots all succeeded still returns 0 when the line ended out of step.
    return inStep ? result : 0;
}

}  // namespace

int readCompleteRam(SerialPort& port, ServiceLog& log, ConsoleBuffer& buffer, bool* stepLost) {
    tellBoth(log, "readCompleteRam()\n");
    TransferLine line = startAfter(stepLost);
    for (int address = 0; address < slotCount; ++address) {
        consolePrintf(".");
        SlotRead read = readSlotInTransfer(port, log, line, address);
        // failedRead doubles as the failure mark, so a slot that really held this value would also
        // end the read. On failure the buffer keeps the slots read so far, failedRead at this
        // address, and its old values after it.
        int32_t value = read.ok ? read.value : failedRead;
        buffer.setValue(address, value);
        logPrintf(log, "Addr[%d] = %d\n", address, int(value));
        if (value == failedRead) {
            endWith(port, log, line, stepLost, 0);
            consolePrintf("readCompleteRam() failed!\n");
            return 0;
        }
    }
    return endWith(port, log, line, stepLost, 1);
}

int writeCompleteRam(SerialPort& port, ServiceLog& log, const ConsoleBuffer& buffer, bool* stepLost) {
    tellBoth(log, "writeCompleteRam()\n");
    TransferLine line = startAfter(stepLost);
    for (int address = 0; address < slotCount; ++address) {
        consolePrintf(".");
        int32_t value = buffer.getValue(address);
        consolePrintf(writeRamLineFormat, int(value), address);
        if (!writeSlotInTransfer(port, log, line, address, value)) {
            // Slots before this address stay written; the result is 0 whatever endWith returns.
            endWith(port, log, line, stepLost, 0);
            tellLogFirst(log, "Fehler beim Schreiben ins RAM Addr = %d\n", address);
            return 0;
        }
    }
    return endWith(port, log, line, stepLost, 1);
}

int verifyRam(SerialPort& port, ServiceLog& log, const ConsoleBuffer& buffer, bool* stepLost) {
    tellBoth(log, "verifyRam()\n");
    int result = 1;
    TransferLine line = startAfter(stepLost);
    for (int address = 0; address < slotCount; ++address) {
        // A mismatch or failed read does not stop the loop, so each slot gets its own verdict.
        SlotRead read = readSlotInTransfer(port, log, line, address);
        if (read.ok && read.value == buffer.getValue(address)) {
            tellBoth(log, "Verify for address %d OK!\n", address);
        } else {
            tellBoth(log, "Verify failed for address %d!\n", address);
            result = 0;
        }
    }
    return endWith(port, log, line, stepLost, result);
}

}  // namespace serial_link
