#pragma once
// The controller's command language: a line of ASCII ended by CR or LF.
//   R<address>                read a slot (leading zeros or blanks before the digits)
//   W<address> <value>        store a slot (one or more blanks between, optional sign)
//   (empty line, CR)          prompt
// An LF straight after a CR belongs to that CR and is skipped.
#include <cstdint>

namespace sim {

enum class CommandKind { None, Read, Write, LoneCr, Garbage };

struct Command {
    CommandKind kind = CommandKind::None;
    int address = 0;    // as received; the controller itself refuses addresses past 63
    int32_t value = 0;  // Write only
};

constexpr int wireCommandCapacity = 40;

struct LineAssembler {
    char line[wireCommandCapacity] = {};
    int length = 0;
    bool overflowed = false;  // the line grew past the capacity: garbage
    bool lastWasCr = false;
};

// Feeds one received byte; gives a command (other than None) when the byte ended a line.
Command feedCommandByte(LineAssembler& assembler, unsigned char byte);

}  // namespace sim
