#include "sim/nvram_file.h"

#include <cstdio>
#include <cstring>
#include "core/parameter_file.h"
#include "core/slot_catalogue.h"
#include "platform/files/file_places.h"

using namespace platform;
using namespace core;

namespace sim {

const int32_t factorySlotValues[controllerSlotCount] = {
    50,   50,                     // periods per revolution (200 full steps)
    144,  144,                    // gear reduction
    25,   25,                     // backlash compensation time * 10 ms
    80,   80,                     // current at high speed * 10 mA
    300,  300,                    // current regulator switching frequency, Hz
    1,    0,                      // turn direction
    20,   20,                     // acceleration
    10,   20,    160, 640, 1280,  // rates 1..5 * 0.05
    0,                            // encoders
    0,                            // Ex_N_S
    128,  64,                     // brightness text, lamp
    2000, 2000,                   // encoder resolution (500 lines * 4)
    1,    1,                      // encoder direction
    200,  200,                    // backlash compensation frequency, Hz
    50,                           // tolerance angle * 0.01 degree
    0,    0,                      // comet tracking
    144,                          // teeth of the right-ascension worm wheel
    0,    0,                      // PEC declination, timer
    10,                           // exposure time, minutes
    3350, 5077,                   // object: right ascension 1/10 min, declination from -90
    42,   1976,  0,   1,          // running numbers Messier, NGC, IC, star
    0,                            // key swapping
    1520, 10756,                  // SetRef right ascension, declination
    0,                            // not used
    40,   40,                     // current at low speed * 10 mA
    30,                           // spiral spacing
    9131, 132,                    // date (days from the reference day), time * 10 min
    0,    0,                      // waveform: micro step
    1,                            // reference objects: two stars
    0,                            // language: German
    150,  150,                    // current switching frequency, Hz
    5,    5,                      // 4th harmonic, percent
    0,    0,     0,   0,   0,
};

NvramLoadResult loadNvramFile(const char* path, int32_t memory[controllerSlotCount]) {
    switch (pathKind(path)) {
    case PathKind::Missing:
        return NvramLoadResult{NvramLoad::Missing, 0};
    case PathKind::RegularFile:
        break;
    case PathKind::Other:
    case PathKind::DeviceName:
        return NvramLoadResult{NvramLoad::NotAFile, 0};
    }
    ConsoleBuffer buffer;
    ConsoleLoadResult result = loadConsoleParameterFile(path, buffer);
    if (result.status != FileStatus::Ok) {
        return NvramLoadResult{NvramLoad::Failed, 0};
    }
    for (int address = 0; address < controllerSlotCount; ++address) {
        memory[address] = buffer.getValue(address);
    }
    NvramLoad outcome = result.valuesRead < controllerSlotCount ? NvramLoad::Short : NvramLoad::Loaded;
    return NvramLoadResult{outcome, result.valuesRead};
}

bool saveNvramFile(const char* path, const int32_t memory[controllerSlotCount]) {
    static SlotCatalogue catalogue;
    static bool catalogueFilled = false;
    if (!catalogueFilled) {
        fillCatalogue(catalogue, CatalogueEdition::Console);
        catalogueFilled = true;
    }
    ConsoleBuffer buffer;
    for (int address = 0; address < controllerSlotCount; ++address) {
        buffer.setValue(address, memory[address]);
    }
    return saveParameterFile(path, buffer, catalogue) == FileStatus::Ok;
}

}  // namespace sim
