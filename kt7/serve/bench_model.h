#pragma once
// What the bench page shows: the controller as last read, the buffer being
// edited and a loaded file, slot by slot, with the differences and the values
// that cannot fit a slot; and the progress of the transfer under way.
#include <chrono>
#include <cstdint>
#include <string>
#include <nlohmann/json.hpp>

#include "core/parameter_buffer.h"

namespace kt7 {

struct Column {
    bool known = false;
    core::ConsoleBuffer values;
    bool silent[core::slotCount] = {};  // the controller gave no answer for the slot at its last read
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
// value, its text in the report's units, whether the slot takes it ("fits")
// and, where not, what it takes ("problem"); "differs" when
// the buffer and the controller disagree, "fileDiffers" when the buffer and
// the file do, "clock" for the controller's own clock slots.
nlohmann::json slotRowsJson(const BenchColumns& columns);

// One record for a whole transfer: a write's backup read, its writes (each
// with its read-back) and its verify count as one run of slots, so that the
// bar and the time left never start again halfway.
struct TransferProgress {
    bool running = false;
    std::string operation;      // "read", "verify", "write"
    std::string phase;          // what the slots being counted now are for, in words
    int done = 0;               // of the whole transfer
    int total = 0;              // of the whole transfer
    int phaseBase = 0;          // slots of the earlier phases
    int phaseTotal = 0;         // the slots the phase walks: a write's own slots while it writes
    const char* unit = "slot";  // what done and total count: "read" where each slot takes several
    bool stopping = false;      // a cancel came; the slot in progress finishes first
    std::chrono::steady_clock::time_point start;
};

void startTransfer(TransferProgress& progress, const std::string& operation, int total,
                   std::chrono::steady_clock::time_point now);
// The slots of the phases so far count as done from here on.
void startPhase(TransferProgress& progress, const std::string& phase, int phaseTotal, const char* unit = "slot");
// "secondsLeft" for the whole transfer at its pace so far; null before the first slot.
nlohmann::json progressJson(const TransferProgress& progress, std::chrono::steady_clock::time_point now);

// "slot 12 (Motor1: Beschleunigung)"
std::string slotInWords(int address);

}  // namespace kt7
