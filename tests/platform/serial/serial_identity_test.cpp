/*
 * Checks how a USB serial adapter is named so that it can be found again after its device node
 * changes. The first test builds by-id names from USB descriptions. The others share one list of
 * plugged ports and go both ways through it: from a stored identity to the present node, and from
 * a node to the name worth storing. Two adapters in that list share a by-id name, which makes
 * lookups by it ambiguous and forces the choice of another name.
 */
#include "platform/serial/serial_ports.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

TEST(UdevByIdName, MadeAsUdevMakesIt) {
    struct Case {
        UsbIdentity usb;
        const char* name;
    };
    // An empty serial leaves out its part of the name, and an empty last field leaves out the port
    // suffix. In the last row the interface field is empty, and then no name is made at all,
    // although the other fields would do.
    const Case cases[] = {
        {{"FTDI", "FT232R USB UART", "A10K1234", "0403", "6001", "00", "0"},
         "usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"},
        // blanks at the ends dropped, runs made one "_", unsafe characters "_"
        {{"  Prolific  Technology Inc. ", "USB-Serial/Controller", "", "067b", "2303", "00", "0"},
         "usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0"},
        // no strings: the ids stand in; a ttyACM has no port number
        {{"", "", "", "2341", "0043", "01", ""}, "usb-2341_0043-if01"},
        {{"QEMU", "QEMU USB SERIAL", "KT7A1", "0403", "6001", "", "0"}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(udevByIdName(c.usb), c.name) << c.name;
    }
}

// Sets only the fields these tests give; the rest of the port keeps its defaults.
SerialPortInfo adapter(const char* device, const char* serial, const char* usbPath, const char* byId) {
    SerialPortInfo port;
    port.device = device;
    port.usbSerial = serial;
    port.usbPath = usbPath;
    port.byId = byId;
    return port;
}

// The last two have no serial and the same by-id name, so only the USB path tells them apart. The
// first has no USB identity at all.
const std::vector<SerialPortInfo> plugged = {
    adapter("/dev/ttyS0", "", "", ""),
    adapter("/dev/ttyUSB1", "KT7A1", "1-1", "/dev/serial/by-id/usb-FTDI_X_KT7A1-if00-port0"),
    adapter("/dev/ttyUSB2", "", "1-2", "/dev/serial/by-id/usb-Pl_Y-if00-port0"),
    adapter("/dev/ttyUSB3", "", "1-3", "/dev/serial/by-id/usb-Pl_Y-if00-port0"),
};

TEST(FindPortByIdentity, LeadsToTheNodeOfNow) {
    struct Case {
        const char* name;
        IdentityLookup outcome;
        const char* device;
    };
    // "usb:" takes either a serial or a USB path. With nothing after it, it must not match the
    // ports whose serial is empty. A plain device name is reported as no identity, which differs
    // from an identity that is not plugged in.
    const Case cases[] = {
        {"usb:KT7A1", IdentityLookup::Found, "/dev/ttyUSB1"},
        {"usb:1-3", IdentityLookup::Found, "/dev/ttyUSB3"},
        {"/dev/serial/by-id/usb-FTDI_X_KT7A1-if00-port0", IdentityLookup::Found, "/dev/ttyUSB1"},
        {"usb:NOSUCH", IdentityLookup::NotFound, ""},
        {"usb:", IdentityLookup::NotFound, ""},
        {"/dev/serial/by-id/usb-Pl_Y-if00-port0", IdentityLookup::Ambiguous, ""},
        {"ttyUSB1", IdentityLookup::NotAnIdentity, ""},
        {"/dev/ttyUSB1", IdentityLookup::NotAnIdentity, ""},
    };
    for (const Case& c : cases) {
        PortByIdentity found = findPortByIdentity(c.name, plugged, "/dev");
        EXPECT_EQ(found.outcome, c.outcome) << c.name;
        EXPECT_EQ(found.device, c.device) << c.name;
    }
    PortByIdentity twoAlike = findPortByIdentity("/dev/serial/by-id/usb-Pl_Y-if00-port0", plugged, "/dev");
    // The message lists each candidate with its USB path, so the user can copy a name that is
    // unique.
    EXPECT_EQ(identityProblem("the name", twoAlike),
              "the name is ambiguous: 2 adapters go by it (/dev/ttyUSB2 at usb:1-2, /dev/ttyUSB3 at usb:1-3); "
              "name one by its USB path");
}

// The serial is preferred, then the by-id name, then the USB path, each only if no other port
// shares it. A port without an identity, or one not in the list such as /dev/pts/3, keeps the name
// as given.
TEST(StablePortName, TheNameThatSurvivesARePlug) {
    EXPECT_EQ(stablePortName("ttyUSB1", "/dev/ttyUSB1", plugged), "usb:KT7A1");
    EXPECT_EQ(stablePortName("ttyUSB2", "/dev/ttyUSB2", plugged), "usb:1-2");  // its by-id name is shared
    EXPECT_EQ(stablePortName("com1", "/dev/ttyS0", plugged), "com1");
    EXPECT_EQ(stablePortName("./ttyKT7", "/dev/pts/3", plugged), "./ttyKT7");
    // Both serials are "0001", so the serial is passed over and the by-id name, which differs, is
    // chosen before the path.
    std::vector<SerialPortInfo> twinSerials = {adapter("/dev/ttyUSB0", "0001", "1-1", "/dev/serial/by-id/a"),
                                               adapter("/dev/ttyUSB1", "0001", "1-2", "/dev/serial/by-id/b")};
    EXPECT_EQ(stablePortName("ttyUSB1", "/dev/ttyUSB1", twinSerials), "/dev/serial/by-id/b");
}

}  // namespace
