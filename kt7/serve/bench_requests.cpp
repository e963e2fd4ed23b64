/*
 * Turns the bodies of the bench page's requests into checked structures and sorts out loaded files
 * that cannot be parameter text. The parsers return an empty string on success and otherwise the
 * words of the refusal; they fill the caller's request as they go, so it may be used only after an
 * empty answer. JSON is parsed without exceptions, so malformed text becomes a refusal like any
 * other. Whether a write still fits the table is for the caller to find out, with
 * firstValueNotInBuffer for the values.
 */
#include "kt7/serve/bench_requests.h"

#include <algorithm>

#include "kt7/serve/bench_record.h"

using namespace core;

namespace kt7 {

using nlohmann::json;

namespace {

constexpr char writeForm[] =
    "give the write as {\"includeClock\": false, \"slots\": [{\"address\": 6, \"value\": 95}, ...]}";

constexpr char readForm[] =
    "give the read as {\"confirm\": true} (each slot read until two reads agree), {\"confirm\": false} "
    "or no content";

// Empty when the entry names a slot and a value, else what is wrong with it.
std::string parseWriteSlot(const json& slot, WriteRequest& request) {
    if (!slot.is_object() || !slot.contains("address") || !slot.contains("value")) {
        return writeForm;
    }
    const json& address = slot["address"];
    // An unsigned number above the range of long long turns negative in the conversion and so
    // fails the lower bound.
    if (!address.is_number_integer() || address.get<long long>() < 0 || address.get<long long>() >= slotCount) {
        return "each slot's address is a slot address 0 to 63";
    }
    int32_t value = 0;
    if (!parseSlotValue(slot, value)) {
        return "each slot's value is a whole number of 32 bits";
    }
    // Both lists grow together, after all checks have passed, so that slots[n] and values[n]
    // belong to one entry.
    request.slots.push_back(address.get<int>());
    request.values.push_back(value);
    return "";
}

bool isUtf16Mark(const std::string& bytes) {
    return bytes.size() >= 2 &&
           ((bytes[0] == '\xff' && bytes[1] == '\xfe') || (bytes[0] == '\xfe' && bytes[1] == '\xff'));
}

// A NUL in every other byte: UTF-16 written without its mark.
bool looksUtf16(const std::string& bytes) {
    // At most 32 pairs, the first 64 bytes, are looked at; a lone last byte is left out.
    size_t pairs = std::min<size_t>(bytes.size() / 2, 32);
    size_t nulFirst = 0, nulSecond = 0;
    for (size_t n = 0; n < pairs; ++n) {
        nulFirst += bytes[2 * n] == '\0' ? 1 : 0;
        nulSecond += bytes[2 * n + 1] == '\0' ? 1 : 0;
    }
    // ASCII text has its NUL second in each pair in little-endian order and first in big-endian. A
    // single pair without it makes the answer no, and so does an empty text.
    return pairs > 0 && (nulFirst == pairs || nulSecond == pairs);
}

// Control bytes that no text file holds (tab, line ends and a DOS end-of-file mark aside).
bool looksBinary(const std::string& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        // Unsigned, since a byte from 0x80 up would be negative as a signed char and pass for a
        // control byte; accented letters are thus let through.
        unsigned char byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\x1a') || byte == 0x7f;
    });
}

}  // namespace

bool parseSlotValue(const json& parsed, int32_t& value) {
    if (!parsed.is_object() || !parsed.contains("value")) {
        return false;
    }
    const json& number = parsed["value"];
    if (!number.is_number_integer()) {
        return false;
    }
    // Checked before the signed conversion: 18446744073709551615 would come out of it as -1 and
    // pass the range check.
    if (number.is_number_unsigned() && number.get<uint64_t>() > uint64_t(INT32_MAX)) {
        return false;
    }
    long long wide = number.get<long long>();
    if (wide < INT32_MIN || wide > INT32_MAX) {
        return false;
    }
    value = int32_t(wide);
    return true;
}

std::string parseReadRequest(const std::string& body, ReadRequest& request) {
    json parsed = json::parse(body.empty() ? "{}" : body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return readForm;
    }
    for (const auto& field : parsed.items()) {
        if (field.key() != "confirm") {
            return std::string("a read takes no other field than confirm; ") + readForm;
        }
    }
    if (parsed.contains("confirm")) {
        if (!parsed["confirm"].is_boolean()) {
            return "confirm must be true or false";
        }
        request.confirm = parsed["confirm"].get<bool>();
    }
    return "";
}

std::string parseWriteRequest(const std::string& body, WriteRequest& request) {
    json parsed = json::parse(body.empty() ? "{}" : body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return writeForm;
    }
    if (parsed.contains("includeClock")) {
        if (!parsed["includeClock"].is_boolean()) {
            return "includeClock must be true or false";
        }
        request.includeClock = parsed["includeClock"].get<bool>();
    }
    if (!parseRecordNote(parsed, request.note)) {
        return "note must be a text of at most " + std::to_string(recordNoteLimit) + " bytes";
    }
    // Kept apart from an empty list: a write without slots is well formed here, and
    // checkWritePlanLocked refuses it with the slots the table would send.
    request.hasSlots = parsed.contains("slots");
    if (!request.hasSlots) {
        return "";
    }
    const json& slots = parsed["slots"];
    if (!slots.is_array()) {
        return writeForm;
    }
    for (const json& slot : slots) {
        std::string problem = parseWriteSlot(slot, request);
        if (!problem.empty()) {
            return problem;
        }
    }
    return "";
}

// Gives the index into the request's lists, not the slot address, so that the caller can name both
// the slot and its confirmed value.
int firstValueNotInBuffer(const ConsoleBuffer& buffer, const WriteRequest& request) {
    for (size_t n = 0; n < request.slots.size(); ++n) {
        if (buffer.getValue(request.slots[n]) != request.values[n]) {
            return int(n);
        }
    }
    return -1;
}

std::string textKindProblem(std::string& text) {
    if (text.compare(0, 3, "\xef\xbb\xbf") == 0) {
        text.erase(0, 3);
    }
    // Asked before looksBinary, which would take the NUL bytes of UTF-16 for control bytes and
    // give the less helpful answer.
    if (isUtf16Mark(text) || looksUtf16(text)) {
        return "a UTF-16 text file, not a parameter file: save it as plain text (ASCII) and load it again";
    }
    if (looksBinary(text)) {
        return "a binary file, not a parameter file";
    }
    return "";
}

}  // namespace kt7
