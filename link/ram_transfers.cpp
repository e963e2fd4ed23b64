#include "link/ram_transfers.h"

#include "link/console_out.h"
#include "link/slot_commands.h"

using namespace platform;
using namespace core;

namespace serial_link {

int readCompleteRam(SerialPort& port, ServiceLog& log, ConsoleBuffer& buffer) {
    tellBoth(log, "readCompleteRam()\n");
    TransferLine line = startTransfer(StepAtStart::Trusted);
    for (int address = 0; address < slotCount; ++address) {
        consolePrintf(".");
        SlotRead read = readSlotInTransfer(port, log, line, address);
        int32_t value = read.ok ? read.value : failedRead;
        buffer.setValue(address, value);
        logPrintf(log, "Addr[%d] = %d\n", address, int(value));
        if (value == failedRead) {
            endTransfer(port, log, line);
            consolePrintf("readCompleteRam() failed!\n");
            return 0;
        }
    }
    return endTransfer(port, log, line) ? 1 : 0;
}

int writeCompleteRam(SerialPort& port, ServiceLog& log, const ConsoleBuffer& buffer) {
    tellBoth(log, "writeCompleteRam()\n");
    TransferLine line = startTransfer(StepAtStart::Trusted);
    for (int address = 0; address < slotCount; ++address) {
        consolePrintf(".");
        int32_t value = buffer.getValue(address);
        consolePrintf(writeRamLineFormat, int(value), address);
        if (!writeSlotInTransfer(port, log, line, address, value)) {
            endTransfer(port, log, line);
            tellLogFirst(log, "Fehler beim Schreiben ins RAM Addr = %d\n", address);
            return 0;
        }
    }
    return endTransfer(port, log, line) ? 1 : 0;
}

int verifyRam(SerialPort& port, ServiceLog& log, const ConsoleBuffer& buffer) {
    tellBoth(log, "verifyRam()\n");
    int result = 1;
    TransferLine line = startTransfer(StepAtStart::Trusted);
    for (int address = 0; address < slotCount; ++address) {
        SlotRead read = readSlotInTransfer(port, log, line, address);
        if (read.ok && read.value == buffer.getValue(address)) {
            tellBoth(log, "Verify for address %d OK!\n", address);
        } else {
            tellBoth(log, "Verify failed for address %d!\n", address);
            result = 0;
        }
    }
    return endTransfer(port, log, line) ? result : 0;
}

}  // namespace serial_link
