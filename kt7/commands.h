#pragma once
// What runs a kt7 command: the parsed command line in, kt7's exit status out.
// Each command is a file of kt7/commands/ and a row of the command table.
#include "kt7/io.h"
#include "kt7/options.h"

namespace kt7 {

using RunCommand = int (*)(const Options& options, const Io& io);

// Which operands, as given, leave out the port that comes first, so that
// KT7_PORT takes its place.
enum class LeftOutPort {
    Never,            // the first operand is no port
    TooFew,           // fewer operands than the command takes
    TooFewOrAddress,  // or a first one that is a slot address (get)
    TooFewOrSetting,  // or a first one that is ADDR=VALUE (set)
};

// What a port given where the command reads a parameter file is told.
enum class PortForFile {
    NoHint,          // the command takes a port there, or reads no file
    PortPrefix,      // a controller is "port:NAME" (diff)
    ReadIntoFile,    // kt7 read makes the file (report)
    PortComesFirst,  // the order of the operands (verify, write)
};

struct CommandRow {
    const char* name;
    const char* operands;  // for the usage line
    int minOperands;
    int maxOperands;      // -1: no limit
    const char* options;  // long names it takes, blank-separated
    const char* help;     // what it does, in a line
    LeftOutPort leftOutPort;
    PortForFile portForFile;
    RunCommand run;
};

}  // namespace kt7
