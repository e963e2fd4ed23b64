#pragma once
// Parameter files as kt7 reads them: strictly, 64 lines of value, address and
// name, nothing guessed.
#include <string>

#include "core/parameter_buffer.h"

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

}  // namespace kt7
