#pragma once
// What the kt7 commands share: the parsed line and the streams as one Run,
// the port opened for a command, slots read with a progress line, parameter
// files loaded by the strict rules, and results delivered to -o or standard
// output.
#include <cstdint>
#include <string>
#include <vector>

#include "core/parameter_buffer.h"
#include "kt7/commands.h"
#include "kt7/output.h"
#include "kt7/session.h"
#include "kt7/slot_values.h"

namespace kt7 {

// A controller where a file could stand: "port:" and its port.
constexpr char portPrefix[] = "port:";

struct Run {
    const Options& options;
    const Io& io;
};

// A command as the table runs it: the parsed line and the streams as one Run.
template <int (*command)(const Run&)>
int runCommand(const Options& options, const Io& io) {
    return command(Run{options, io});
}

// The progress line of `what` on a terminal; none elsewhere.
Progress progressFor(const Run& run, const std::string& what);
void endProgress(const Run& run);

// --- the port side ------------------------------------------------------------

struct OpenSession {
    Session session;
    bool open = false;
    ~OpenSession() {
        if (open) {
            closeSession(session);
        }
    }
};

// Opens the port and, with --log, its transfer log; said when either fails.
int openPortFor(const Run& run, OpenSession& open, const std::string& portName);

// What broke the line during a transfer, said after the transfer's own words
// (a serial device server's connection lost); nothing on a line that held.
void tellLineProblem(const Run& run, const Session& session);

// Opens the command's port (its first operand) and runs `body` on the session.
template <typename Body>
int withOpenPort(const Run& run, Body body) {
    OpenSession open;
    int status = openPortFor(run, open, run.options.operands[0]);
    if (status != exitDone) {
        return status;
    }
    status = body(open.session);
    tellLineProblem(run, open.session);
    return status;
}

ControllerRead readWithProgress(const Run& run, Session& session, const std::vector<int>& addresses,
                                OnFailure onFailure);

// The slots that brought nothing in one line; each that brought something else in a line of its own.
void tellUnanswered(const Run& run, const std::string& port, const ControllerRead& read);

// The question before a write; any answer but y or yes keeps the controller as it is.
bool askYes(const Run& run, const std::string& question);
// The question with each slot it is about above it (old -> new, in units).
bool askYesAbout(const Run& run, const std::vector<SlotChange>& changes, const std::string& question);

// Nobody can answer the question without a terminal: a script says --yes.
int yesOrTerminal(const Run& run);

// --- the file side --------------------------------------------------------------

SlotCodes codesOf(const Options& options);

// Why the slot does not take the value, with the way round it where there is one.
std::string refusalWords(int address, int64_t value, SlotCodes codes);

// A parameter file by --dos-file's rules or the console's; said when it is refused.
int loadFile(const Run& run, const std::string& path, core::ConsoleBuffer& values);

// Bytes to -o FILE (replaced whole, as the menu tools save), or to standard
// output without it or with "-o -".
int deliver(const Run& run, const std::string& bytes);

// A value source of show and diff: a parameter file, or a controller.
struct Source {
    std::string label;
    core::ConsoleBuffer values;
    std::vector<int> unanswered;
    std::vector<int> notAsked;  // of `unanswered`: after the controller fell silent
    int exit = exitDone;
};

// "port:NAME" is a controller, read whole; with `barePortAllowed` so is
// anything that looks like a port; anything else a parameter file.
Source loadSource(const Run& run, const std::string& operand, bool barePortAllowed);

}  // namespace kt7
