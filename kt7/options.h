#pragma once
// What kt7's command line asked for: the command, its operands and the
// options given, as every command reads them.
#include <string>
#include <vector>

namespace kt7 {

struct CommandRow;

struct Options {
    std::string command;
    const CommandRow* row = nullptr;  // the command's row; null outside the command line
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

}  // namespace kt7
