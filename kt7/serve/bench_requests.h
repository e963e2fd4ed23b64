#pragma once
// What the bench page's requests carry, read strictly: a write as the
// technician confirmed it, a slot's value, and the bytes of a loaded file
// before kt7's parameter reader sees them.
#include <cstdint>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "core/parameter_buffer.h"

namespace kt7 {

// {"value": N}, N a whole number of 32 bits; false for anything else.
bool parseSlotValue(const nlohmann::json& parsed, int32_t& value);

struct ReadRequest {
    bool confirm = false;  // each slot read until two reads in a row agree
};

// Empty when the body is a read request (none, {} or {"confirm": BOOL}), else
// what is wrong with it. A field the read does not know is refused rather than
// left out, so that a misspelt confirm never gives a single read unseen.
std::string parseReadRequest(const std::string& body, ReadRequest& request);

struct WriteRequest {
    bool includeClock = false;
    std::string note;  // kept with the write's record
    bool hasSlots = false;
    std::vector<int> slots;       // ascending, as the table sends them
    std::vector<int32_t> values;  // the value confirmed for each
};

// Empty when the body is a write request, else what is wrong with it. Each
// slot comes with the value the technician confirmed, so that the write can
// never send a value the page did not show.
std::string parseWriteRequest(const std::string& body, WriteRequest& request);

// The first listed slot whose value is not the buffer's; -1 when all are.
int firstValueNotInBuffer(const core::ConsoleBuffer& buffer, const WriteRequest& request);

// What an editor may make of a parameter file, said as what it is rather
// than as a line the reader cannot take: a UTF-8 byte-order mark is dropped,
// UTF-16 and binary files are refused. Empty when the text may be read.
std::string textKindProblem(std::string& text);

}  // namespace kt7
