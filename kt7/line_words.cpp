/*
 * Judges a broken line by the port's problem text and composes the messages about it from shared
 * pieces, so the short and the long wording begin alike.
 */
#include "kt7/line_words.h"

namespace kt7 {

bool lineWasLost(const Session& session) {
    return session.port.problem[0] != '\0';
}

std::string lineLostWords(int address) {
    return "the line to the controller was lost at slot " + std::to_string(address);
}

std::string backupHoldsWords(const std::string& backupPath) {
    return "; the backup " + backupPath + " holds the controller as it was before";
}

// With an empty path the sentence ends after "may or may not be stored".
std::string lineLostInWriteWords(int address, const std::string& backupPath) {
    std::string words = lineLostWords(address) + ": slot " + std::to_string(address) + " may or may not be stored";
    return backupPath.empty() ? words : words + backupHoldsWords(backupPath);
}

}  // namespace kt7
