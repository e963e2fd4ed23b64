#pragma once
// Parameter files as kt7 reads and writes them: read strictly (64 lines of
// value, address and name, nothing guessed), written byte for byte as
// nvservice saves them; the backup a write makes first.
#include <cstdio>
#include <ctime>
#include <string>

#include "core/parameter_buffer.h"
#include "core/setting_report.h"

namespace kt7 {

struct FileRead {
    bool ok = false;
    core::ConsoleBuffer values;
    std::string problem;  // why it was refused ("line 3: no value"); empty when ok
    int line = 0;         // the line the problem stands in, from 1; 0 when it is the whole file
};
// Either way a file is taken only whole: 64 lines "value address name" in
// address order, each name from either program's edition of the catalogue,
// CR LF or LF line ends, empty lines after the last one ignored. A value is
// read whole, whatever its width. Console: a decimal whole number of 32 bits.
// Dos: what the DOS reader also takes besides, "$" hex values, empty lines
// anywhere and lone CR line ends, values 0 to 65535 only.
enum class FileRules { Console, Dos };
FileRead readParameters(const std::string& path, FileRules rules);
// A file's bytes already in memory (an upload).
FileRead readParameterText(const std::string& bytes, FileRules rules = FileRules::Console);

// The slot's name in nvservice's edition of the catalogue.
const char* slotName(int address);

// The parameter file's bytes for these values, names of nvservice's edition.
std::string parameterFileText(const core::ConsoleBuffer& values);
// The setting report's bytes, as `kt7 report` writes them.
std::string settingReportText(const core::ConsoleBuffer& values, core::ReportLanguage language, core::ReportForm form);
// Writes the file; false when it could not be created or written.
bool saveParameters(const std::string& path, const core::ConsoleBuffer& values);
// The whole text to an open stream; false when the write failed.
bool writeAllTo(FILE* stream, const std::string& text);

// kt7-backup-<port>-<YYYYMMDD>-<HHMMSS>.txt; the port's last path part, with
// anything but letters, digits, "." "_" "-" as "_".
std::string backupFileName(const std::string& portName, const std::tm& when);
enum class BackupSave { Saved, Exists, Failed };
// The backup at a name the technician chose: made as a new file, never over
// anything that exists nor through a link; with `replace` it takes the place
// of an existing regular file (still never a link or a device).
BackupSave saveBackup(const std::string& path, const core::ConsoleBuffer& values, bool replace);
// The backup at backupFileName, or with -2, -3, ... before ".txt" where that
// name is taken, made as a new file so that no earlier backup is ever
// overwritten; the name it got, "" when none could be made.
std::string saveBackupUnderFreeName(const std::string& portName, const std::tm& when,
                                    const core::ConsoleBuffer& values);

}  // namespace kt7
