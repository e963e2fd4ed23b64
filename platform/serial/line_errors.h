#pragma once
// The line errors a POSIX driver marks in the input (termios PARMRK with
// INPCK): a byte received with a framing or parity error arrives as
// 0xFF 0x00 c, a break as 0xFF 0x00 0x00, and a data byte 0xFF as 0xFF 0xFF.
// A read may end inside such a mark; the rest comes with the next read.
#include <cstdint>

#include "platform/serial/serial_port.h"

namespace platform {

// Decodes `count` bytes in place: the data bytes stay, in order, at the front;
// each mark is counted into `errors`. Returns how many data bytes there are.
// On an 8-bit line without parity a marked byte is a framing error: the
// driver has no parity to check.
uint32_t decodeLineMarks(LineMarkState& state, unsigned char* bytes, uint32_t count, SerialLineErrors& errors);

}  // namespace platform
