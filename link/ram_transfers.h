#pragma once
// The whole-memory transfers of nvservice: walks over the addresses 0 to 63.
#include "core/parameter_buffer.h"
#include "link/service_log.h"
#include "platform/serial/serial_port.h"

namespace serial_link {

// `stepLost`, where given, carries from one transfer to the next that the
// line was left out of step (TransferLine): the next one checks it before
// its first slot, so that what the controller still owed reaches no slot.

// Fills the buffer; stops at the first slot that reads -1 (stored as -1). 1 when all 64 came.
int readCompleteRam(platform::SerialPort& port, ServiceLog& log, core::ConsoleBuffer& buffer, bool* stepLost = nullptr);
// Writes and confirms every slot; stops at the first one not confirmed. 1 when all 64 were.
int writeCompleteRam(platform::SerialPort& port, ServiceLog& log, const core::ConsoleBuffer& buffer,
                     bool* stepLost = nullptr);
// Compares every slot with the buffer; a failed read is always a difference. 1 when all agree.
int verifyRam(platform::SerialPort& port, ServiceLog& log, const core::ConsoleBuffer& buffer, bool* stepLost = nullptr);

}  // namespace serial_link
