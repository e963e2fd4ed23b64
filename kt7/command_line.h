#pragma once
// kt7's command line through CLI11: a command of the table, its operands and
// GNU-style options (--name, --name=value, --name value, -o value, -ovalue,
// bundles as -yh; "--" ends them), checked against the command's own row.
#include <string>
#include <vector>

#include "kt7/command_table.h"
#include "kt7/options.h"

namespace kt7 {

struct ParsedLine {
    bool ok = false;
    std::string problem;  // for the usage message
    Options options;
    const CommandRow* command = nullptr;  // null: none given (--help or --version alone)
};
// Without a command, only --help and --version are taken. `defaultPort`
// (KT7_PORT), when given, is the port of a command whose operands leave it out.
ParsedLine parseCommandLine(const std::vector<std::string>& arguments, const char* defaultPort = nullptr);

// "unknown command raed; did you mean read?"
std::string unknownCommandProblem(const std::string& word);
// Whether kt7 has an option of this long name (without "--").
bool isKnownOption(const std::string& longName);

std::string overallHelp();
std::string commandHelp(const CommandRow& row);

}  // namespace kt7
