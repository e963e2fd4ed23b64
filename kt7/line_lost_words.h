#pragma once
// The words for a line to the controller that went away in the middle of a
// write (an adapter pulled out, a server's connection lost), as kt7 and the
// bench page say them.
#include <string>

namespace kt7 {

// "the line to the controller was lost at slot 12: slot 12 may or may not be
// stored; the backup B holds the controller as it was before"
std::string lineLostWords(int address, const std::string& backupPath);

}  // namespace kt7
