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
    bool fix = false;
    bool confirm =
        false;  // kt7 read: every slot read until two reads agree              // kt7 doctor: mend what it can now
    bool raw = false;              // choice slots take any word
    bool backupOverwrite = false;  // a named backup that exists is replaced
    std::string output;            // -o; empty: standard output
    std::string backup;
    std::string log;
    std::string lang;
    std::string form;
    std::string listen;  // kt7 serve; empty: loopback only
    // The service record.
    bool noRecord = false;
    bool otherController = false;  // write: values of another controller all the same
    bool visit = false;            // report: the changes between two records
    std::string record;            // --record FILE; empty: KT7_RECORD or the data folder
    std::string controller;        // the controller's name for this run
    std::string by;                // the person; empty: the login name
    std::string note;
    std::string slot;   // history: one slot's story
    std::string since;  // history, report: YYYY-MM-DD
};

}  // namespace kt7
