#pragma once
// kt7-sim's command line.
#include <cstddef>
#include "sim/fault_plan.h"

namespace sim {

struct SimOptions {
    const char* linkPath = nullptr;     // serve a pseudo-terminal, linked here
    const char* devicePath = nullptr;   // or serve a real serial device
    const char* nvramPath = nullptr;    // slot values loaded from / saved to this parameter file
    const char* tracePath = nullptr;    // every byte received is appended here
    const char* lineLogPath = nullptr;  // each line setting the program's side takes is appended here
    int baud = 0;                       // 0: unpaced
    FaultPlan faults;
};

enum class OptionsOutcome { Run, Help, Version, Bad };

// On Bad, `message` tells what is wrong (one line, no line end).
OptionsOutcome parseSimOptions(int argc, const char* const* argv, SimOptions& options, char* message,
                               size_t messageSize);

extern const char simUsage[];

}  // namespace sim
