#pragma once
// The parameter file and report commands of nvservice: each announces itself
// on the console and in the log, then tells there too when the file failed.
#include "core/parameter_buffer.h"
#include "core/setting_report.h"
#include "core/slot_catalogue.h"
#include "link/service_log.h"

namespace console {

// What became of the file is told on the console and in the log; a failed
// load leaves the buffer unchanged. readParameterFile: true when the buffer
// now holds the file's values (a short file included).
void writeParameterFile(serial_link::ServiceLog& log, const core::ConsoleBuffer& buffer,
                        const core::SlotCatalogue& catalogue, const char* fileName);
bool readParameterFile(serial_link::ServiceLog& log, core::ConsoleBuffer& buffer, const char* fileName);
void saveSettingReportFile(serial_link::ServiceLog& log, const core::ConsoleBuffer& buffer,
                           core::ReportLanguage language, const char* fileName);

}  // namespace console
