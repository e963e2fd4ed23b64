/*
 * Connects the menu's commands to the serial transfers and the file commands, handing them the
 * same port, log and buffer. Two flags carry state between commands: bufferFromFailedRead holds
 * back a write, and stepLost goes by address to the three transfers. The constructor opens the log
 * but not the port, so the port name can still be replaced before openPort is called.
 */
#include "console/service_context.h"

#include <cstring>

#include "console/file_commands.h"
#include "link/console_out.h"
#include "link/port.h"
#include "link/ram_transfers.h"

using namespace core;
using namespace serial_link;

namespace console {

ServiceContext::ServiceContext() {
    openServiceLog(log, "kt7.log");
    setPortName("com1");
    // Runs are appended to the same kt7.log; this line parts the new one from those before it.
    logText(log, "\n-------------------------------------------------------------\n");
    fillCatalogue(catalogue, CatalogueEdition::Console);
    for (int address = 0; address < slotCount; ++address) {
        buffer.setValue(address, 0);
    }
}

ServiceContext::~ServiceContext() {
    closeServiceLog(log);
    closePort();
}

void ServiceContext::setPortName(const char* name) {
    // At most 11 characters are copied, and strncpy adds no NUL when the name has 11 or more, so
    // the last byte is set separately.
    std::strncpy(portName, name, portNameSize - 1);
    portName[portNameSize - 1] = '\0';
}

int ServiceContext::openPort() {
    // The qualifier is needed: inside the class the member of the same name hides the free
    // function.
    return serial_link::openPort(portHandle, portName, log);
}

bool ServiceContext::closePort() {
    return serial_link::closePort(portHandle);
}

int ServiceContext::readCompleteRam() {
    int result = serial_link::readCompleteRam(portHandle, log, buffer, &stepLost);
    // A result of 0 counts as a failed read.
    bufferFromFailedRead = result == 0;
    return result;
}

// A buffer left by a failed read holds new values, the -1 mark and old
// values side by side; written back, that mix would reach the controller.
int ServiceContext::writeCompleteRam() {
    if (bufferFromFailedRead) {
        tellBoth(log,
                 "writeCompleteRam() abgelehnt: der Puffer stammt aus einem fehlgeschlagenen Lesen. "
                 "Erst Read NVRAM oder Load File!\n");
        return 0;
    }
    return serial_link::writeCompleteRam(portHandle, log, buffer, &stepLost);
}

int ServiceContext::verifyRam() {
    // Not held back by bufferFromFailedRead, which guards only the write.
    return serial_link::verifyRam(portHandle, log, buffer, &stepLost);
}

void ServiceContext::writeParameterFile(const char* fileName) {
    console::writeParameterFile(log, buffer, catalogue, fileName);
}

void ServiceContext::readParameterFile(const char* fileName) {
    // After a failed load the buffer still holds the mix from the failed read, so the flag must
    // stay set.
    if (console::readParameterFile(log, buffer, fileName)) {
        bufferFromFailedRead = false;
    }
}

void ServiceContext::saveGerProtFile(const char* fileName) {
    saveSettingReportFile(log, buffer, ReportLanguage::German, fileName);
}

void ServiceContext::saveEngProtFile(const char* fileName) {
    saveSettingReportFile(log, buffer, ReportLanguage::English, fileName);
}

}  // namespace console
