#pragma once
// kt7's commands, one row each, as a shell keeps its built-in commands: the
// command line, the help and the dispatch all read the same row.
#include <string>
#include <vector>

#include "kt7/commands.h"
#include "kt7/options.h"

namespace kt7 {

const std::vector<CommandRow>& commandTable();
const CommandRow* findCommand(const std::string& name);

// The whole command line (argv without the program's name): parsed, then the
// command's row run. `defaultPort` is KT7_PORT's value or null. Gives kt7's exit status.
int runCommandLine(const std::vector<std::string>& arguments, const char* defaultPort, const Io& io);

}  // namespace kt7
