#pragma once
// What differs between two sets of slot values, and which slots a write sends.
#include <cstdint>
#include <vector>

#include "core/parameter_buffer.h"

namespace kt7 {

struct SlotDifference {
    int address;
    int32_t a;
    int32_t b;
};

struct Comparison {
    std::vector<SlotDifference> differences;  // ascending address
    std::vector<int> unanswered;              // slots of a controller that did not answer
    std::vector<int> leftOut;                 // slots not compared (the clock after a write)
    std::vector<int> notAsked;                // of `unanswered`: never asked, after the controller fell silent
};

// Compares every slot except those in `unanswered` and `leftOut`, which are
// listed as such; those of `notAsked` among the unanswered as not asked.
Comparison compareSlots(const core::ConsoleBuffer& a, const core::ConsoleBuffer& b,
                        const std::vector<int>& unanswered = {}, const std::vector<int>& leftOut = {},
                        const std::vector<int>& notAsked = {});
bool noDifference(const Comparison& comparison);

// The controller's own clock: 49 the current date, 50 universal time.
bool isClockSlot(int address);

struct WriteChoice {
    bool includeClock = false;   // also write 49 and 50
    bool all = false;            // every slot, not only those that differ
    bool replaceBackup = false;  // a named backup that exists is replaced (--backup-overwrite)
};
// The slots a write sends, ascending: those where `file` differs from
// `controller` (every slot with `all`), the clock slots only with includeClock.
std::vector<int> slotsToWrite(const core::ConsoleBuffer& controller, const core::ConsoleBuffer& file,
                              WriteChoice choice);
// The clock slots a write leaves alone.
std::vector<int> clockSlotsLeftOut(WriteChoice choice);

}  // namespace kt7
