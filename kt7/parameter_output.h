#pragma once
// Parameter files and setting reports as kt7 writes them: byte for byte as
// nvservice saves them.
#include <cstdio>
#include <string>

#include "core/parameter_buffer.h"
#include "core/setting_report.h"

namespace kt7 {

// The parameter file's bytes for these values, names of nvservice's edition.
std::string parameterFileText(const core::ConsoleBuffer& values);
// The setting report's bytes, as `kt7 report` writes them.
std::string settingReportText(const core::ConsoleBuffer& values, core::ReportLanguage language, core::ReportForm form);
// Writes the file; false when it could not be created or written.
bool saveParameters(const std::string& path, const core::ConsoleBuffer& values);
// The whole text to an open stream; false when the write failed.
bool writeAllTo(FILE* stream, const std::string& text);

}  // namespace kt7
