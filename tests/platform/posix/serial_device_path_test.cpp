// Where a port name leads on Linux.
#include "platform/posix/serial_device_path.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {

TEST(SerialDevicePath, PathsComNamesAndDeviceNames) {
    // A name with a slash is kept as it is. "com" in either case with a number from 1 up counts
    // from zero on Linux, so Com10 gives ttyS9. The other names, com0 and com1a among them, just
    // get "/dev/" in front.
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"./ttyKT7", "./ttyKT7"}, {"/dev/pts/7", "/dev/pts/7"}, {"com1", "/dev/ttyS0"}, {"COM2", "/dev/ttyS1"},
        {"Com10", "/dev/ttyS9"},  {"ttyUSB0", "/dev/ttyUSB0"},  {"com0", "/dev/com0"},  {"comX", "/dev/comX"},
        {"com", "/dev/com"},      {"com1a", "/dev/com1a"},      {"", "/dev/"},
    };
    for (const auto& c : cases) {
        char path[64];
        ASSERT_TRUE(serialDevicePath(c.name, path, sizeof path)) << c.name;
        EXPECT_EQ(std::string(path), c.path) << c.name;
    }
}

TEST(SerialDevicePath, APathThatDoesNotFitIsRefused) {
    // Eleven bytes hold "/dev/ttyS0" exactly: ten characters and the terminating null.
    char path[11];
    EXPECT_FALSE(serialDevicePath("ttyUSB0", path, sizeof path));  // "/dev/ttyUSB0" needs 13
    EXPECT_TRUE(serialDevicePath("ttyS0", path, sizeof path));
}

}  // namespace
