#pragma once
// The backup a write makes first: a new file, named by the port and the time.
#include <ctime>
#include <string>

#include "core/parameter_buffer.h"

namespace kt7 {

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
