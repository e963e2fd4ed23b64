#pragma once
// The one object of nvservice: port name and open port, kt7.log, the buffer
// of slot values and the slot names. It lives in main's scope for the whole
// run; its destructor closes the log, then the port.
#include <cstdint>
#include "core/parameter_buffer.h"
#include "core/slot_catalogue.h"
#include "link/service_log.h"
#include "platform/serial/serial_port.h"

namespace console {

constexpr int portNameSize = 12;  // at most 11 characters and the NUL
constexpr int fileNameSize = 256;

// The keys of the menu, one line each, as its help and the usage show them.
constexpr int menuKeyLineCount = 10;
extern const char* const menuKeyLines[menuKeyLineCount];

struct ServiceContext {
    char portName[portNameSize] = {};
    platform::SerialPort portHandle;
    serial_link::ServiceLog log;
    core::ConsoleBuffer buffer;
    core::SlotCatalogue catalogue;
    // Set by a Read NVRAM that failed, cleared by one that succeeded or by a
    // loaded file; Write + Verify refuses such a buffer.
    bool bufferFromFailedRead = false;
    // Set by a transfer that left the controller's replies out of step: the
    // next one brings them in step before its first slot.
    bool stepLost = false;

    ServiceContext();
    ~ServiceContext();
    ServiceContext(const ServiceContext&) = delete;
    ServiceContext& operator=(const ServiceContext&) = delete;

    // The caller checks the length first; a longer name is cut at the field.
    void setPortName(const char* name);

    int openPort();
    bool closePort();
    int readCompleteRam();
    int writeCompleteRam();
    int verifyRam();

    void writeParameterFile(const char* fileName);
    void readParameterFile(const char* fileName);
    void saveGerProtFile(const char* fileName);
    void saveEngProtFile(const char* fileName);

    void runMenu();
    void showHelp();
    void showBuffer();
};

}  // namespace console
