#pragma once
// What kt7 and the bench page say when the line to the controller broke
// during a transfer (an adapter unplugged, a device server's connection
// gone): one wording for both, in the technician's terms rather than the
// system call that noticed it.
#include <string>

#include "kt7/session.h"

namespace kt7 {

// The port noticed that the line broke since it was opened.
bool lineWasLost(const Session& session);
// "the line to the controller was lost at slot 12"
std::string lineLostWords(int address);
// "the line to the controller was lost at slot 12: slot 12 may or may not be
// stored; the backup P holds the controller as it was before" (the backup
// part only when a path is given): a write's last command may have been
// stored though its confirmation never came.
std::string lineLostInWriteWords(int address, const std::string& backupPath);
// "; the backup P holds the controller as it was before"
std::string backupHoldsWords(const std::string& backupPath);

}  // namespace kt7
