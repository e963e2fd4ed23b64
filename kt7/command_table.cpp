/*
 * Turns a command line into one command's run and its exit status. The table holds each command's
 * operands, options, help words and function, and the parser, the help texts and the dispatch all
 * read it. runCommandLine parses the words, checks the file options, answers most help requests
 * and --version itself, and otherwise hands the parsed options to the row's function.
 */
#include "kt7/command_table.h"

#include "core/program_info.h"
#include "kt7/command_line.h"
#include "kt7/file_options.h"
#include "kt7/serve/serve_command.h"
#include "kt7/session.h"

namespace kt7 {

// Each command's run, in the file of kt7/commands/ that bears its name.
extern const RunCommand runPorts;
extern const RunCommand runRead;
extern const RunCommand runShow;
extern const RunCommand runDiff;
extern const RunCommand runVerify;
extern const RunCommand runWrite;
extern const RunCommand runGet;
extern const RunCommand runSet;
extern const RunCommand runReport;

namespace {

int runHelp(const Options& options, const Io& io) {
    if (options.operands.empty()) {
        print(io, overallHelp());
        return exitDone;
    }
    // The row allows one operand at most, and a name not in the table is a usage error with the
    // nearest command suggested.
    const CommandRow* asked = findCommand(options.operands[0]);
    if (asked == nullptr) {
        say(io, "%s", unknownCommandProblem(options.operands[0]).c_str());
        return exitUsage;
    }
    print(io, commandHelp(*asked));
    return exitDone;
}

// The numbers are the least and most operands, -1 meaning no upper limit. The options are long
// names parted by single spaces and must match the parser's spelling; "help" goes with every
// command unlisted. The LeftOutPort value decides when the default port is put in front: "get 7
// 12" has enough operands, but its first is a one- or two-digit number, so the port is still
// added. The run functions are copied while the table is built at start-up, so their definitions
// need constant initialisers.
const std::vector<CommandRow> commands = {
    {"ports", "[PORT...]", 0, -1, "probe json", "list the serial ports, or only the PORTs named", LeftOutPort::Never,
     PortForFile::NoHint, runPorts},
    {"read", "PORT", 1, 1, "output json log", "read the 64 slots into a parameter file", LeftOutPort::TooFew,
     PortForFile::NoHint, runRead},
    {"show", "FILE|PORT", 1, 1, "json dos-file log", "the 64 slots as a table", LeftOutPort::Never, PortForFile::NoHint,
     runShow},
    {"diff", "A B", 2, 2, "json dos-file log", "the slots that differ; A and B files or port:PORT", LeftOutPort::Never,
     PortForFile::PortPrefix, runDiff},
    {"verify", "PORT FILE", 2, 2, "include-clock json dos-file log", "compare the controller with a file",
     LeftOutPort::TooFew, PortForFile::PortComesFirst, runVerify},
    {"write", "PORT FILE", 2, 2, "backup backup-overwrite include-clock all yes raw json dos-file log",
     "back up, then write the slots that differ", LeftOutPort::TooFew, PortForFile::PortComesFirst, runWrite},
    {"get", "PORT ADDR...", 2, -1, "json log", "read single slots", LeftOutPort::TooFewOrAddress, PortForFile::NoHint,
     runGet},
    {"set", "PORT ADDR=VALUE...", 2, -1, "yes raw json log", "write single slots", LeftOutPort::TooFewOrSetting,
     PortForFile::NoHint, runSet},
    {"report", "FILE", 1, 1, "lang form output dos-file", "the setting report of a parameter file", LeftOutPort::Never,
     PortForFile::ReadIntoFile, runReport},
    {"serve", "PORT", 1, 1, "listen log", "the bench page in the browser, this computer only", LeftOutPort::TooFew,
     PortForFile::NoHint, serveCommand},
    {"help", "[COMMAND]", 0, 1, "", "the help, or a command's", LeftOutPort::Never, PortForFile::NoHint, runHelp},
};

}  // namespace

const std::vector<CommandRow>& commandTable() {
    return commands;
}

// The match is exact. The pointer leads into the constant table, which never grows, so parsed
// lines can hold it until the program ends.
const CommandRow* findCommand(const std::string& name) {
    for (const CommandRow& row : commands) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

int runCommandLine(const std::vector<std::string>& arguments, const char* defaultPort, const Io& io) {
    if (arguments.empty()) {
        std::fputs(overallHelp().c_str(), io.err);
        return exitUsage;
    }
    ParsedLine line = parseCommandLine(arguments, defaultPort);
    // Skipped for --help, so that a command's help is shown whatever its file options say.
    if (line.ok && !line.options.help) {
        line.problem = fileOptionProblem(line.options);
        line.ok = line.problem.empty();
    }
    if (!line.ok) {
        say(io, "%s", line.problem.c_str());
        // The hint names the command when one was recognised, as in "kt7 write --help", and is
        // plain "kt7 --help" otherwise.
        std::string command = line.command != nullptr ? std::string(line.command->name) + " " : "";
        std::fprintf(io.err, "Try \"kt7 %s--help\".\n", command.c_str());
        return exitUsage;
    }
    if (line.command == nullptr) {
        // Without a command only --help and --version are taken.
        if (line.options.version) {
            core::printVersion("kt7");
        } else {
            print(io, overallHelp());
        }
        return exitDone;
    }
    // The help command's own --help is the help all the same.
    if (line.options.help && line.command->run != runHelp) {
        print(io, commandHelp(*line.command));
        return exitDone;
    }
    return line.command->run(line.options, io);
}

}  // namespace kt7
