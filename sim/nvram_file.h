#pragma once
// The controller's 64 slot values: the factory set, and keeping them in a parameter file.
#include <cstdint>
#include "sim/controller.h"

namespace sim {

// A plausible delivery state of a controller (gear 144, 800 mA, rates 0.5x .. 64x).
extern const int32_t factorySlotValues[controllerSlotCount];

enum class NvramLoad { Loaded, Short, Missing, Failed, NotAFile };

struct NvramLoadResult {
    NvramLoad outcome;
    int valuesRead;  // lines the file held (Loaded: 64)
};

// Missing: the memory is left as it is. Short: the missing addresses hold 0.
// Failed: the file exists but cannot be read; the memory is left as it is.
// NotAFile: the name stands for a device, a FIFO, a folder or a symbolic link,
// which a save would replace with a file; the memory is left as it is.
NvramLoadResult loadNvramFile(const char* path, int32_t memory[controllerSlotCount]);

// Writes the file in the console program's edition of the format; the old
// file is replaced only by a whole new one, so a reader never sees half a file.
bool saveNvramFile(const char* path, const int32_t memory[controllerSlotCount]);

}  // namespace sim
