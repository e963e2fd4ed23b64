// The names Windows takes for its devices wherever they stand in a path, so
// that a parameter file or a report never goes to a port or a printer.
#include <gtest/gtest.h>

#include "platform/files/device_names.h"

using namespace platform;

namespace {

struct DeviceNameCase {
    const char* name;
    bool device;
};

TEST(WindowsDeviceNames, AreKnownInAnyCaseWithOrWithoutExtensionAndFolder) {
    const DeviceNameCase cases[] = {
        {"com1", true},
        {"COM9", true},
        {"Com3.txt", true},
        {"lpt1", true},
        {"LPT9.log", true},
        {"aux", true},
        {"prn", true},
        {"nul", true},
        {"NUL.txt", true},
        {"con", true},
        {"C:\\daten\\com1.txt", true},
        {"sub/aux.ini", true},
        {"c:nul", true},
        {"nul .txt", true},
        {"com0", false},
        {"com10", false},
        {"com", false},
        {"comma.txt", false},
        {"console", false},
        {"nul1", false},
        {"a.nul", false},
        {"com1x.txt", false},
        {"lpt", false},
        {"", false},
        {"nul/params.txt", false},
    };
    for (const DeviceNameCase& c : cases) {
        EXPECT_EQ(c.device, isWindowsDeviceName(c.name)) << "'" << c.name << "'";
    }
}

}  // namespace
