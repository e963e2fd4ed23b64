#pragma once
// What the bench page shows: the controller as last read, the buffer being
// edited and a loaded file, slot by slot, with the differences and the values
// that cannot fit a slot; and the progress of the transfer under way.
#include <chrono>
#include <cstdint>
#include <string>
#include <nlohmann/json.hpp>

#include "core/parameter_buffer.h"

// A controller slot holds 0..65535: the range the DOS tool keeps and sends,
// and wide enough for every five-character reply of the controller.
constexpr int32_t slotValueMin = 0;
constexpr int32_t slotValueMax = 65535;
bool valueFitsSlot(int32_t value);

struct Column {
    bool known = false;
    ConsoleBuffer values;
    bool silent[slotCount] = {};  // the controller gave no answer for the slot at its last read
};

struct BenchColumns {
    Column controller;
    // Empty until a read or a load fills it, so that the 64 zeros of a fresh
    // start are never written, saved or reported as if they were settings.
    Column buffer;
    Column file;
    std::string fileName;
};

// 64 rows: address, name, the three columns (null where unknown) with the
// value, its text in the report's units and whether it fits; "differs" when
// the buffer and the controller disagree, "fileDiffers" when the buffer and
// the file do.
nlohmann::json slotRowsJson(const BenchColumns& columns);

struct TransferProgress {
    bool running = false;
    std::string operation;  // "read", "verify", "write"
    std::string phase;      // what the slots being counted are for, in words
    int done = 0;
    int total = 0;
    std::chrono::steady_clock::time_point phaseStart;
};

void startPhase(TransferProgress& progress, const std::string& phase, int total,
                std::chrono::steady_clock::time_point now);
// "secondsLeft" at the pace of the phase so far; null before the first slot.
nlohmann::json progressJson(const TransferProgress& progress, std::chrono::steady_clock::time_point now);

// "slot 12 (Motor1: Beschleunigung)"
std::string slotInWords(int address);
