#pragma once
// What a controller slot takes, checked before anything is sent: a word,
// 0 to 65535, and for a slot the report shows as a choice only the codes it
// names there, unless the technician asks for raw values.
#include <cstdint>
#include <string>

#include "core/parameter_buffer.h"

namespace kt7 {

constexpr int64_t slotWordMax = 65535;

enum class SlotCodes { ChoicesOnly, Raw };

struct ValueCheck {
    bool ok = true;
    std::string reason;  // when not ok: "slot 10 (Motor1: Drehrichtung) takes 0 (left) or 1 (right), not 2"
};
ValueCheck checkSlotValue(int address, int64_t value, SlotCodes codes);

// The first slot, in address order, whose value its slot does not take.
struct BufferCheck {
    int address = -1;  // -1 when every value fits
    ValueCheck check;
};
BufferCheck checkSlotValues(const core::ConsoleBuffer& values, SlotCodes codes);

// The words of get's and set's operands: a slot address "12" (0 to 63), and
// a value "70000" or "-5", a decimal whole number read whole for
// checkSlotValue to judge. False when the word is none.
bool parseSlotAddress(const std::string& text, int* address);
bool parseSlotNumber(const std::string& text, int64_t* value);

}  // namespace kt7
