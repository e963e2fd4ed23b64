/*
 * Builds one sentence from the slot number, named twice, and the backup path, which goes in as
 * given.
 */
#include "kt7/line_lost_words.h"

namespace kt7 {

std::string lineLostWords(int address, const std::string& backupPath) {
    std::string slot = "slot " + std::to_string(address);
    return "the line to the controller was lost at " + slot + ": " + slot + " may or may not be stored; the backup " +
           backupPath + " holds the controller as it was before";
}

}  // namespace kt7
