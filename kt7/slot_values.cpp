/*
 * Judges slot values before they are sent and reads slot addresses and values from text. Parsing
 * settles only whether a word is a number; whether a slot takes that number is left to
 * checkSlotValue, whose refusal names the slot, what it takes and the value given.
 */
#include "kt7/slot_values.h"

#include <cstdlib>

#include "core/setting_report.h"
#include "kt7/files.h"

using namespace core;

namespace kt7 {

namespace {

std::string slotWords(int address) {
    std::string name = slotName(address);
    return "slot " + std::to_string(address) + (name.empty() ? "" : " (" + name + ")");
}

std::string codeWords(int address, int code) {
    char text[96];
    reportSlotText(address, code, text, sizeof text);
    return std::to_string(code) + " (" + text + ")";
}

// "0 (left) or 1 (right)", "0 (Microstep), 1 (Half Step) or 2 (Full Step)"
std::string choiceWords(int address, int count) {
    std::string words;
    for (int code = 0; code < count; ++code) {
        // With three codes, code 1 gets a comma (1 + 1 is not 3) and code 2 gets " or " (2 + 1 is
        // 3).
        const char* joint = code == 0 ? "" : code + 1 == count ? " or " : ", ";
        words += joint + codeWords(address, code);
    }
    return words;
}

ValueCheck refusal(int address, const std::string& allowed, int64_t value) {
    return ValueCheck{false, slotWords(address) + " takes " + allowed + ", not " + std::to_string(value)};
}

}  // namespace

// Raw sets the choice count to 0, which skips the first test. For a slot with two choices, 2 is
// refused under ChoicesOnly and passes under Raw; 70000 is refused under both.
ValueCheck checkSlotValue(int address, int64_t value, SlotCodes codes) {
    int choices = codes == SlotCodes::ChoicesOnly ? reportChoiceCount(address) : 0;
    if (choices > 0 && (value < 0 || value >= choices)) {
        return refusal(address, choiceWords(address, choices), value);
    }
    if (value < 0 || value > slotWordMax) {
        return refusal(address, "0 to " + std::to_string(slotWordMax), value);
    }
    return ValueCheck{};
}

BufferCheck checkSlotValues(const ConsoleBuffer& values, SlotCodes codes) {
    for (int address = 0; address < slotCount; ++address) {
        ValueCheck check = checkSlotValue(address, values.getValue(address), codes);
        if (!check.ok) {
            return BufferCheck{address, check};
        }
    }
    return BufferCheck{};
}

// Two digits at most, so atoi cannot overflow. "07" gives 7; "64" returns false, though 64 has by
// then been stored.
bool parseSlotAddress(const std::string& text, int* address) {
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *address = std::atoi(text.c_str());
    return *address < slotCount;
}

bool parseSlotNumber(const std::string& text, int64_t* value) {
    size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    // Eighteen digits always fit an int64_t, so strtoll cannot overflow. A lone "-" fails the
    // first test, and "+5" fails the digit test.
    if (text.size() <= first || text.size() - first > 18 ||
        text.find_first_not_of("0123456789", first) != std::string::npos) {
        return false;
    }
    *value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

}  // namespace kt7
