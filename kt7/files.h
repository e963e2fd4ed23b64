#pragma once
// Parameter files as kt7 reads and writes them: read with the console
// reader's rules (or the DOS rules), written byte for byte as nvservice saves
// them; the backup a write makes first.
#include <cstdio>
#include <ctime>
#include <string>

#include "core/parameter_buffer.h"
#include "core/setting_report.h"

struct FileRead {
    bool ok = false;
    ConsoleBuffer values;
    std::string warning;  // a short file; empty when none
    std::string problem;  // why it could not be read; empty when ok
};
enum class FileRules { Console, Dos };
FileRead readParameters(const std::string& path, FileRules rules);
// A file's bytes already in memory (an upload), read with the console rules.
FileRead readParameterText(const std::string& bytes);

// The slot's name in nvservice's edition of the catalogue.
const char* slotName(int address);

// The parameter file's bytes for these values, names of nvservice's edition.
std::string parameterFileText(const ConsoleBuffer& values);
// The setting report's bytes, as `kt7 report` writes them.
std::string settingReportText(const ConsoleBuffer& values, ReportLanguage language, ReportForm form);
// Writes the file; false when it could not be created or written.
bool saveParameters(const std::string& path, const ConsoleBuffer& values);
// The whole text to an open stream; false when the write failed.
bool writeAllTo(FILE* stream, const std::string& text);

// kt7-backup-<port>-<YYYYMMDD>-<HHMMSS>.txt; the port's last path part, with
// anything but letters, digits, "." "_" "-" as "_".
std::string backupFileName(const std::string& portName, const std::tm& when);
// That name, or with -2, -3, ... before ".txt" where a file of it exists, so
// that no earlier backup is overwritten.
std::string freeBackupName(const std::string& portName, const std::tm& when);
