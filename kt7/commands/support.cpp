/*
 * Does the work the commands share: tells a port from a file, opens and reads either, asks before
 * a write and delivers the result. The two sides meet in loadSource, where a port goes through
 * openPortFor, readWithProgress and tellUnanswered, a file through loadFile, and both end in a
 * Source. A function here that returns an exit status has already said the reason for a failure,
 * so its caller just passes the status on. Progress is drawn on the error stream when that is a
 * terminal, and endProgress must clear it before other words follow.
 */
#include "kt7/commands/support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/text_sink.h"
#include "kt7/files.h"
#include "kt7/output.h"
#include "kt7/progress.h"
#include "platform/serial/serial_network.h"

using namespace platform;
using namespace core;
using namespace serial_link;

namespace kt7 {

namespace {

FileRules rulesOf(const Options& options) {
    return options.dosFile ? FileRules::Dos : FileRules::Console;
}

// What stands where a file belongs and would be read for ever: "a port", "a
// FIFO", or "" for anything a read ends on.
const char* endlessKindOf(const std::string& name) {
    // With an error_code the lookup does not throw. A name that is not there is neither kind, so
    // it gives "" and the file reader gets to report it.
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(name, error);
    if (std::filesystem::is_character_file(status)) {
        return "a port";
    }
    return std::filesystem::is_fifo(status) ? "a FIFO" : "";
}

// The way to say what was meant, where a port stands in a file's place.
std::string portHint(const Run& run, const std::string& name) {
    const CommandRow* row = run.options.row;
    // A FIFO is refused by loadFile too, but no advice about ports would help there.
    if (row == nullptr || !std::filesystem::is_character_file(name)) {
        return "";
    }
    switch (row->portForFile) {
    case PortForFile::NoHint:
        return "";
    case PortForFile::PortPrefix:
        // For /dev/ttyUSB0 this gives "; write port:/dev/ttyUSB0", ready to stand behind the
        // refusal.
        return "; write " + std::string(portPrefix) + name;
    case PortForFile::ReadIntoFile:
        return "; kt7 read " + name + " -o FILE saves the controller's slots";
    case PortForFile::PortComesFirst:
        break;
    }
    return std::string("; the port comes first: kt7 ") + row->name + " PORT FILE";
}

bool writesToStandardOutput(const Options& options) {
    return options.output.empty() || options.output == "-";
}

// The reason of a failed save: the system's where it gave one.
std::string fileProblemWords(FileStatus status, int error) {
    // Judged before `error`, so the user learns that the old file is kept even where the system
    // left an error number.
    if (status == FileStatus::NoRoom) {
        return "no room for the new content; the old file is kept";
    }
    if (status == FileStatus::OpenFailed && error == 0) {
        return "no right to write it";  // refused before the system was asked
    }
    return error != 0 ? std::strerror(error) : "the write failed";
}

bool isPortOperand(const std::string& operand) {
    // sizeof counts the closing zero, so the length compared is 5: "port:COM3" matches, "COM3"
    // does not, and an operand shorter than the prefix is simply unequal.
    return operand.compare(0, sizeof portPrefix - 1, portPrefix) == 0;
}

// show takes a port without "port:" too: a character device, a bare name like
// ttyUSB0 or COM3, \\.\COMn, or a serial device server's rfc2217:// or
// tcp:// name.
bool looksLikePort(const std::string& operand) {
    if (hasAddressScheme(operand.c_str())) {
        return true;
    }
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(operand, error);
    // What exists is judged by its kind, not its name: a regular file called ttyUSB0 is read as a
    // file, though the name alone would pass the test below.
    if (std::filesystem::exists(status)) {
        return std::filesystem::is_character_file(status);
    }
    // Nothing there: a device of /dev that is missing is a port that is not plugged in.
    return operand.compare(0, 4, "\\\\.\\") == 0 || operand.compare(0, 5, "/dev/") == 0 ||
           operand.find_first_of("/\\.") == std::string::npos;
}

}  // namespace

Progress progressFor(const Run& run, const std::string& what) {
    return progressLine(run.io.errIsTerminal ? run.io.err : nullptr, what);
}

void endProgress(const Run& run) {
    clearProgressLine(run.io.errIsTerminal ? run.io.err : nullptr);
}

int openPortFor(const Run& run, OpenSession& open, const std::string& portName) {
    if (portName.empty()) {
        say(run.io, "no port named");
        return exitUsage;
    }
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(portName, error);
    // Only something that exists and is no character device is refused here. A name the file
    // system does not know goes on to openSession, since a device server's name is no path.
    if (std::filesystem::exists(status) && !std::filesystem::is_character_file(status)) {
        say(run.io, "%s is no serial port", portName.c_str());
        return exitPortFailed;
    }
    if (!openSession(open.session, portName)) {
        const char* problem = open.session.port.problem;
        say(run.io, "cannot open port %s%s%s", portName.c_str(), *problem != '\0' ? ": " : "", problem);
        return exitPortFailed;
    }
    // Set before the log is tried: if the log cannot be opened, the destructor of OpenSession
    // still closes the port.
    open.open = true;
    if (!run.options.log.empty() && !openTransferLog(open.session, run.options.log)) {
        say(run.io, "cannot open the log file %s: %s", run.options.log.c_str(), std::strerror(errno));
        return exitFileFailed;
    }
    return exitDone;
}

void tellLineProblem(const Run& run, const Session& session) {
    if (session.port.problem[0] == '\0') {
        return;
    }
    // A server's connection is said in its own words; a local port's are
    // the system call's, which say nothing to a technician.
    if (isNetworkPortName(session.portName.c_str())) {
        say(run.io, "%s", session.port.problem);
    } else {
        say(run.io, "the port %s went away (%s)", session.portName.c_str(), std::strerror(session.port.lastError));
    }
}

ControllerRead readWithProgress(const Run& run, Session& session, const std::vector<int>& addresses,
                                OnFailure onFailure) {
    ControllerRead read = readSlots(session, addresses, onFailure, progressFor(run, "reading"));
    // The progress line is cleared before the words about a silent run, which would otherwise land
    // on it.
    endProgress(run);
    if (read.stoppedAnswering) {
        say(run.io, "%d slots in a row did not answer: the slots after them were not asked", silentRunLimit);
    }
    return read;
}

void tellUnanswered(const Run& run, const std::string& port, const ControllerRead& read) {
    std::string list;
    int silent = 0;
    for (size_t i = 0; i < read.failed.size(); ++i) {
        int address = read.failed[i];
        if (std::find(read.notAsked.begin(), read.notAsked.end(), address) != read.notAsked.end()) {
            continue;  // said once, as the slots after a silent run
        }
        std::string words = failureWordsAt(read, address);
        // A slot that brought nothing has the same words as an empty SlotRead, so comparing the
        // words sorts the silent slots from the others. With 3 and 9 silent, the list becomes "3,
        // 9" and is said once at the end.
        if (words == failureWords(SlotRead{false, 0})) {
            list += (list.empty() ? "" : ", ") + std::to_string(address);
            ++silent;
        } else {
            say(run.io, "slot %d (%s) of %s %s", address, slotName(address), port.c_str(), words.c_str());
        }
    }
    if (silent > 0) {
        say(run.io, "%d slot(s) of %s did not answer: %s", silent, port.c_str(), list.c_str());
    }
}

bool askYes(const Run& run, const std::string& question) {
    // Asked on the error stream, so redirected results stay free of it. The flush is needed
    // because the question ends without a newline.
    std::fprintf(run.io.err, "%s [y/N] ", question.c_str());
    std::fflush(run.io.err);
    char answer[16] = {};
    // End of input counts as no. An answer too long for the buffer is cut at 15 characters and
    // cannot match a word below.
    if (std::fgets(answer, sizeof answer, run.io.in) == nullptr) {
        return false;
    }
    std::string text(answer);
    // The forms without a newline are for input that ends right after the word. The comparison is
    // exact, so "YES" or " y" counts as no.
    return text == "y\n" || text == "Y\n" || text == "yes\n" || text == "y" || text == "yes";
}

bool askYesAbout(const Run& run, const std::vector<SlotChange>& changes, const std::string& question) {
    std::fputs(changeList(changes).c_str(), run.io.err);
    return askYes(run, question);
}

int yesOrTerminal(const Run& run) {
    if (run.options.yes || run.io.inIsTerminal) {
        return exitDone;
    }
    say(run.io, "no terminal to ask: add --yes");
    return exitUsage;
}

SlotCodes codesOf(const Options& options) {
    return options.raw ? SlotCodes::Raw : SlotCodes::ChoicesOnly;
}

std::string refusalWords(int address, int64_t value, SlotCodes codes) {
    ValueCheck check = checkSlotValue(address, value, codes);
    // Asked a second time under the raw rules, so --raw is offered only where it would help. Under
    // --raw itself a refused value fails both checks and gets no such hint.
    bool rawTakesIt = checkSlotValue(address, value, SlotCodes::Raw).ok;
    return check.reason + (rawTakesIt ? " (--raw sends it all the same)" : "");
}

int loadFile(const Run& run, const std::string& path, ConsoleBuffer& values) {
    // Must come before readParameters, which would wait on a port or a FIFO for an end that may
    // not come.
    const char* endless = endlessKindOf(path);
    if (*endless != '\0') {
        say(run.io, "%s is %s, not a parameter file%s", path.c_str(), endless, portHint(run, path).c_str());
        return exitUsage;
    }
    FileRead file = readParameters(path, rulesOf(run.options));
    if (!file.ok) {
        say(run.io, "%s: %s", path.c_str(), file.problem.c_str());
        return exitFileFailed;
    }
    // Reached only when the file was accepted, so after a failure the caller's buffer is
    // unchanged.
    values = file.values;
    return exitDone;
}

int deliver(const Run& run, const std::string& bytes) {
    const std::string& path = run.options.output;
    if (writesToStandardOutput(run.options)) {
        // With the stream known to be closed no write is tried, and the message names that as the
        // reason.
        if (run.io.outLost || !writeAllTo(run.io.out, bytes)) {
            say(run.io, "cannot write to standard output%s", run.io.outLost ? ": it is closed" : "");
            return exitFileFailed;
        }
        return exitDone;
    }
    // Cleared so that a number left by an earlier call is not taken for this save's reason;
    // fileProblemWords reads 0 as none given by the system.
    errno = 0;
    FileStatus status =
        writeWholeFile(path.c_str(), [&bytes](TextSink& sink) { sinkWrite(sink, bytes.data(), bytes.size()); });
    if (status != FileStatus::Ok) {
        say(run.io, "cannot write %s: %s", path.c_str(), fileProblemWords(status, errno).c_str());
        return exitFileFailed;
    }
    return exitDone;
}

Source loadSource(const Run& run, const std::string& operand, bool barePortAllowed) {
    Source source;
    bool port = isPortOperand(operand) || (barePortAllowed && looksLikePort(operand));
    if (!port) {
        source.label = operand;
        source.exit = loadFile(run, operand, source.values);
        return source;
    }
    std::string name = isPortOperand(operand) ? operand.substr(sizeof portPrefix - 1) : operand;
    // The prefix is taken off and put back, so "COM3" and "port:COM3" both get the label
    // "port:COM3".
    source.label = portPrefix + name;
    OpenSession open;
    source.exit = openPortFor(run, open, name);
    if (source.exit == exitDone) {
        // Failed slots do not change source.exit, which stays exitDone once the port is open. A
        // caller has to look at `unanswered` too, as commandShow does.
        ControllerRead read = readWithProgress(run, open.session, allAddresses(), OnFailure::GoOn);
        source.values = read.values;
        source.unanswered = read.failed;
        source.notAsked = read.notAsked;
        tellUnanswered(run, name, read);
        tellLineProblem(run, open.session);
    }
    return source;
}

}  // namespace kt7
