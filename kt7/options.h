#pragma once
// kt7's command line: a command, its operands and GNU-style options
// (--name, --name=value, --name value, -o value, -ovalue, -y; "--" ends them),
// checked against the command's own list of options.
#include <string>
#include <vector>

struct Options {
    std::string command;
    std::vector<std::string> operands;
    bool help = false;
    bool version = false;
    bool json = false;
    bool dosFile = false;
    bool includeClock = false;
    bool all = false;
    bool yes = false;
    bool probe = false;
    bool raw = false;              // choice slots take any word
    bool backupOverwrite = false;  // a named backup that exists is replaced
    std::string output;            // -o; empty: standard output
    std::string backup;
    std::string log;
    std::string lang;
    std::string form;
    std::string listen;  // kt7 serve; empty: loopback only
};

struct CommandSpec {
    const char* name;
    const char* operands;  // for the usage line
    int minOperands;
    int maxOperands;      // -1: no limit
    const char* options;  // long names it takes, blank-separated
    const char* summary;
};
const std::vector<CommandSpec>& commandSpecs();
const CommandSpec* findCommand(const std::string& name);

struct ParsedLine {
    bool ok = false;
    std::string problem;  // for the usage message
    Options options;
};
// Without a command, only --help and --version are taken. `defaultPort`
// (KT7_PORT), when given, is the port of a command whose operands leave it out.
ParsedLine parseCommandLine(const std::vector<std::string>& arguments, const char* defaultPort = nullptr);

std::string overallHelp();
std::string commandHelp(const CommandSpec& spec);
