/*
 * Runs kt7's commands against a controller on a serial port and against parameter files, and turns
 * each outcome into an exit status. A command function gets the parsed options and the streams as
 * one Run, checks what it can without the controller, then opens the port through withOpenPort or
 * loadSource, and OpenSession closes it again on the way out. Results go to standard output or a
 * file by print and deliver; messages, the question and progress go to the error stream, so
 * redirected output holds results alone. A write is steered by hooks that show the plan, ask, and
 * hold ending signals until the last slot is sent.
 */
#include "kt7/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include "core/printf_like.h"
#include "core/setting_report.h"
#include "core/text_sink.h"
#include "kt7/compare.h"
#include "kt7/files.h"
#include "kt7/options.h"
#include "kt7/output.h"
#include "kt7/progress.h"
#include "kt7/session.h"
#include "kt7/slot_values.h"
#include "kt7/write_flow.h"
#include "platform/process/process.h"
#include "platform/serial/serial_network.h"
#include "platform/serial/serial_ports.h"

using namespace platform;
using namespace core;
using namespace serial_link;

namespace kt7 {

namespace {

// An array and not a pointer, so that sizeof gives its length at compile time: 6 with the closing
// null, hence the "sizeof portPrefix - 1" (5 characters) where operands are compared and cut.
constexpr char portPrefix[] = "port:";

// Holds references only, so a Run must not outlive the options and streams it was made from. The
// commands keep to that: their lambdas capture it by reference and are used up before the command
// returns.
struct Run {
    const Options& options;
    const Io& io;
};

// Without a terminal on the error stream the null stream goes in, and the Progress that comes back
// may be empty; code here that calls one directly tests it first.
Progress progressFor(const Run& run, const std::string& what) {
    return progressLine(run.io.errIsTerminal ? run.io.err : nullptr, what);
}

// Comes before any message that follows a progress display, or the message would land on the
// unfinished line.
void endProgress(const Run& run) {
    clearProgressLine(run.io.errIsTerminal ? run.io.err : nullptr);
}

// --- the port side ------------------------------------------------------------

struct OpenSession {
    Session session;
    // Set only once openSession has succeeded, so the destructor closes nothing that was never
    // opened. Whoever opens the session has to set it.
    bool open = false;
    ~OpenSession() {
        if (open) {
            closeSession(session);
        }
    }
};

// Opens the port, and the transfer log if one was asked for. On any status but exitDone the reason
// has already been said, and the caller just returns it.
int openPortFor(const Run& run, OpenSession& open, const std::string& portName) {
    if (portName.empty()) {
        say(run.io, "no port named");
        return exitUsage;
    }
    // A file given where the port goes is named as such; but a name without
    // "/" is a node in /dev where one is there, whatever the working folder holds.
    std::error_code error;
    // The overload with an error code does not throw: a name that stands for nothing gives a "not
    // found" status, passes the check below and is left for openSession to judge.
    std::filesystem::file_status status = std::filesystem::status(portName, error);
    // With a folder called ttyUSB0 in the working directory and an adapter at /dev/ttyUSB0, the
    // bare name ttyUSB0 counts as the node and the folder is ignored; ./ttyUSB0 has a slash and
    // means the folder.
    bool devNode = portName.find('/') == std::string::npos && std::filesystem::exists("/dev/" + portName, error);
    if (!devNode && std::filesystem::exists(status) && !std::filesystem::is_character_file(status)) {
        say(run.io, "%s is no serial port", portName.c_str());
        return exitPortFailed;
    }
    if (!openSession(open.session, portName)) {
        const char* problem = open.session.port.problem;
        // An empty problem text drops the colon too, so the message ends cleanly after the port's
        // name.
        say(run.io, "cannot open port %s%s%s", portName.c_str(), *problem != '\0' ? ": " : "", problem);
        return exitPortFailed;
    }
    // Marked before the log is tried, so that a log failure still closes the port when the
    // caller's OpenSession goes.
    open.open = true;
    if (!run.options.log.empty() && !openTransferLog(open.session, run.options.log)) {
        say(run.io, "cannot open the log file %s: %s", run.options.log.c_str(), std::strerror(errno));
        return exitFileFailed;
    }
    return exitDone;
}

// What broke the line during a transfer, said after the transfer's own words
// (a serial device server's connection lost); nothing on a line that held.
void tellLineProblem(const Run& run, const Session& session) {
    // Asked first because a vanished adapter has better advice to give than the port's own problem
    // text: the stable name under which it will be found again.
    if (portWentAway(session)) {
        say(run.io, "the adapter %s went away (unplugged, or its power lost); plugged in again, it is %s",
            session.devicePath.c_str(), session.stableName.c_str());
    } else if (session.port.problem[0] != '\0') {
        say(run.io, "%s", session.port.problem);
    }
}

// Opens the command's port (its first operand) and runs `body` on the session.
template <typename Body>
int withOpenPort(const Run& run, Body body) {
    // Lives to the end of the function, so tellLineProblem can still look at the session after the
    // body is done, and the port is closed after that. A line problem is only told; the status
    // stays the one the body gave.
    OpenSession open;
    int status = openPortFor(run, open, run.options.operands[0]);
    if (status != exitDone) {
        return status;
    }
    status = body(open.session);
    tellLineProblem(run, open.session);
    return status;
}

// The addresses that answered, in the order asked.
std::vector<int> answeredOf(const std::vector<int>& addresses, const std::vector<int>& failed) {
    // Keeps the order and the repeats of the request: addresses 5, 9, 5 with 9 failed give 5, 5.
    std::vector<int> answered;
    for (int address : addresses) {
        if (std::find(failed.begin(), failed.end(), address) == failed.end()) {
            answered.push_back(address);
        }
    }
    return answered;
}

ControllerRead readWithProgress(const Run& run, Session& session, const std::vector<int>& addresses,
                                OnFailure onFailure) {
    // The display is cleared before the message about silent slots is said. With OnFailure::Stop
    // the caller wants a complete read or none; with GoOn it takes what came and looks at
    // read.failed.
    ControllerRead read = readSlots(session, addresses, onFailure, progressFor(run, "reading"));
    endProgress(run);
    if (read.stoppedAnswering) {
        say(run.io, "%d slots in a row did not answer: the slots after them were not asked", silentRunLimit);
    }
    return read;
}

// The slots that brought nothing in one line; each that brought something else in a line of its own.
void tellUnanswered(const Run& run, const std::string& port, const ControllerRead& read) {
    std::string list;
    int silent = 0;
    for (size_t i = 0; i < read.failed.size(); ++i) {
        int address = read.failed[i];
        std::string words = failureWordsAt(read, address);
        // A silent slot is recognised by its words: they equal those for a SlotRead with no answer
        // and code 0. If slots 3 and 7 are silent and 12 failed otherwise, 12 gets its own line at
        // once and "3, 7" follows in the closing line with the count 2.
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

// --- the file side --------------------------------------------------------------

FileRules rulesOf(const Options& options) {
    return options.dosFile ? FileRules::Dos : FileRules::Console;
}

SlotCodes codesOf(const Options& options) {
    return options.raw ? SlotCodes::Raw : SlotCodes::ChoicesOnly;
}

// What stands where a file belongs and would be read for ever: "a port", "a
// FIFO", or "" for anything a read ends on.
const char* endlessKindOf(const std::string& name) {
    // status follows symbolic links, so a link to a serial device is recognised as a port too. A
    // missing file gives "" and is left to the reader to report.
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(name, error);
    if (std::filesystem::is_character_file(status)) {
        return "a port";
    }
    return std::filesystem::is_fifo(status) ? "a FIFO" : "";
}

// The way to say what was meant, where a port stands in a file's place.
std::string portHint(const Run& run, const std::string& name) {
    const std::string& command = run.options.command;
    // A FIFO gets no hint, since no port was meant. show needs none either: it takes a character
    // device as a port before loadFile is ever reached.
    if (!std::filesystem::is_character_file(name) || command == "show") {
        return "";
    }
    if (command == "diff") {
        return "; write " + std::string(portPrefix) + name;
    }
    if (command == "report") {
        return "; kt7 read " + name + " -o FILE saves the controller's slots";
    }
    return "; the port comes first: kt7 " + command + " PORT FILE";
}

// Fills values only on success; on failure the caller's buffer stays as it was and the reason has
// been said. A port or FIFO in the file's place is a usage error, an unreadable file a file error.
int loadFile(const Run& run, const std::string& path, ConsoleBuffer& values) {
    // Has to be asked before the file is opened, because reading from a port or FIFO might never
    // end.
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
    values = file.values;
    return exitDone;
}

// Why the slot does not take the value, with the way round it where there is one.
std::string refusalWords(int address, int64_t value, SlotCodes codes) {
    ValueCheck check = checkSlotValue(address, value, codes);
    // Checks the value a second time by the raw rules to learn whether --raw would help. With
    // --raw already given both checks are the same, so a refused value never gets the hint.
    bool rawTakesIt = checkSlotValue(address, value, SlotCodes::Raw).ok;
    return check.reason + (rawTakesIt ? " (--raw sends it all the same)" : "");
}

// A file to be written: every value a word the controller can hold.
int checkFileWords(const Run& run, const std::string& path, const ConsoleBuffer& values) {
    // Judged by the raw rules even without --raw: at this point it is not known which slots will
    // be sent, and slotsTakeTheirValues judges the codes of those once the plan is there. A
    // negative address means no slot was at fault.
    BufferCheck check = checkSlotValues(values, SlotCodes::Raw);
    if (check.address < 0) {
        return exitDone;
    }
    say(run.io, "%s: %s; nothing written", path.c_str(), check.check.reason.c_str());
    return exitFileFailed;
}

// The slots about to be sent: each a code its slot names. A code the
// controller holds already changes nothing (--all sends it again), so it is
// not judged: a backup of such a controller goes back as it came.
bool slotsTakeTheirValues(const Run& run, const WriteResult& plan, const ConsoleBuffer& file) {
    for (int address : plan.toWrite) {
        // With 9 a code the slot does not name: if the controller holds 9 and the file says 9, the
        // slot passes; if the controller holds 2, the file's 9 is refused and nothing is sent. The
        // first refusal ends the search.
        if (plan.before.values.getValue(address) != file.getValue(address) &&
            !checkSlotValue(address, file.getValue(address), codesOf(run.options)).ok) {
            say(run.io, "%s: %s; nothing written", run.options.operands[1].c_str(),
                refusalWords(address, file.getValue(address), codesOf(run.options)).c_str());
            return false;
        }
    }
    return true;
}

bool writesToStandardOutput(const Options& options) {
    return options.output.empty() || options.output == "-";
}

// The reason of a failed save: the system's where it gave one.
std::string fileProblemWords(FileStatus status, int error) {
    // The status goes before the error number: for these two cases it says more than the system's
    // text. Past them, an error of 0 must not reach strerror, which would describe no error at
    // all.
    if (status == FileStatus::NoRoom) {
        return "no room for a new file beside it; the old one is kept";
    }
    if (status == FileStatus::OpenFailed && error == 0) {
        return "no right to write it";  // refused before the system was asked
    }
    return error != 0 ? std::strerror(error) : "the write failed";
}

// Bytes to -o FILE (replaced whole, as the menu tools save), or to standard
// output without it or with "-o -".
int deliver(const Run& run, const std::string& bytes) {
    const std::string& path = run.options.output;
    if (writesToStandardOutput(run.options)) {
        // A lost output stream is tested first, so nothing is written to it and the message can
        // say that it is closed.
        if (run.io.outLost || !writeAllTo(run.io.out, bytes)) {
            say(run.io, "cannot write to standard output%s", run.io.outLost ? ": it is closed" : "");
            return exitFileFailed;
        }
        return exitDone;
    }
    // An errno left from an earlier call would be taken for the reason of this save.
    // fileProblemWords also reads 0 as "refused before the system was asked", which holds only if
    // it starts from 0.
    errno = 0;
    FileStatus status =
        writeWholeFile(path.c_str(), [&bytes](TextSink& sink) { sinkWrite(sink, bytes.data(), bytes.size()); });
    if (status != FileStatus::Ok) {
        say(run.io, "cannot write %s: %s", path.c_str(), fileProblemWords(status, errno).c_str());
        return exitFileFailed;
    }
    return exitDone;
}

// A value source of show and diff: a parameter file, or a controller.
struct Source {
    // When exit is not exitDone the values are not to be used. A controller with silent slots
    // still has exitDone: those slots stand in unanswered, and the caller decides what they mean
    // for its status. For a file that list stays empty.
    std::string label;
    ConsoleBuffer values;
    std::vector<int> unanswered;
    int exit = exitDone;
};

bool isPortOperand(const std::string& operand) {
    // An operand shorter than the prefix simply compares unequal, so "por" is taken for a file
    // name and needs no length check.
    return operand.compare(0, sizeof portPrefix - 1, portPrefix) == 0;
}

// show takes a port without "port:" too: a character device, a bare name like
// ttyUSB0 or COM3, \\.\COMn, or a serial device server's rfc2217:// or
// tcp:// name.
bool looksLikePort(const std::string& operand) {
    // Network names go first: their "//" would otherwise make them look like a file path in the
    // last test.
    if (isNetworkPortName(operand.c_str())) {
        return true;
    }
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(operand, error);
    // Whatever exists decides by its kind, and only a name that stands for nothing is judged by
    // its spelling. An existing file named backup is a file; if there is none, backup counts as a
    // port, while backup.par is still a file because of its dot.
    if (std::filesystem::exists(status)) {
        return std::filesystem::is_character_file(status);
    }
    return operand.compare(0, 4, "\\\\.\\") == 0 || operand.find_first_of("/\\.") == std::string::npos;
}

// Turns one operand into values, from a file or by reading all slots of a controller. The port is
// closed on return, so diff can name the same port twice: the first session has ended before the
// second one opens.
Source loadSource(const Run& run, const std::string& operand, bool barePortAllowed) {
    Source source;
    bool port = isPortOperand(operand) || (barePortAllowed && looksLikePort(operand));
    if (!port) {
        source.label = operand;
        source.exit = loadFile(run, operand, source.values);
        return source;
    }
    // Only the prefixed form is cut, but the label gets the prefix in either case: ttyUSB0 and
    // port:ttyUSB0 are both shown as port:ttyUSB0.
    std::string name = isPortOperand(operand) ? operand.substr(sizeof portPrefix - 1) : operand;
    source.label = portPrefix + name;
    OpenSession open;
    source.exit = openPortFor(run, open, name);
    if (source.exit == exitDone) {
        ControllerRead read = readWithProgress(run, open.session, allAddresses(), OnFailure::GoOn);
        source.values = read.values;
        source.unanswered = read.failed;
        tellUnanswered(run, name, read);
        tellLineProblem(run, open.session);
    }
    return source;
}

// --- the commands -----------------------------------------------------------------

int readInto(const Run& run, Session& session) {
    const std::string& port = run.options.operands[0];
    // Stops at the first failure, because a parameter file with gaps must not be saved. With
    // --json what was read until then is still printed, with the failed slot listed.
    ControllerRead read = readWithProgress(run, session, allAddresses(), OnFailure::Stop);
    if (!read.failed.empty()) {
        int address = read.failed.front();
        say(run.io, "slot %d (%s) %s: nothing written", address, slotName(address),
            failureWordsAt(read, address).c_str());
        if (run.options.json) {
            print(run.io, slotsJson(portPrefix + port, read.values, read.read, read.failed));
        }
        return exitTransferFailed;
    }
    if (run.options.json) {
        // With --json the file is written only if -o names one. The document is printed even when
        // that save failed; the status carries the failure.
        int status = run.options.output.empty() ? int(exitDone) : deliver(run, parameterFileText(read.values));
        print(run.io, slotsJson(portPrefix + port, read.values, read.read, read.failed));
        return status;
    }
    return deliver(run, parameterFileText(read.values));
}

int commandRead(const Run& run) {
    return withOpenPort(run, [&run](Session& session) { return readInto(run, session); });
}

int commandShow(const Run& run) {
    Source source = loadSource(run, run.options.operands[0], true);
    if (source.exit != exitDone) {
        return source.exit;
    }
    print(run.io, run.options.json ? slotsJson(source.label, source.values, allAddresses(), source.unanswered)
                                   : slotTable(source.values, answeredOf(allAddresses(), source.unanswered), true));
    // The table leaves silent slots out, so the status is what tells a script that the picture is
    // incomplete.
    return source.unanswered.empty() ? exitDone : exitTransferFailed;
}

int comparisonExit(const Comparison& comparison) {
    // Silent slots outrank differences: with 2 slots differing and 1 unanswered the comparison is
    // incomplete, and the status is exitTransferFailed, not exitDiffers.
    if (!comparison.unanswered.empty()) {
        return exitTransferFailed;
    }
    return comparison.differences.empty() ? exitDone : exitDiffers;
}

void printComparison(const Run& run, const Comparison& comparison, const std::string& a, const std::string& b) {
    print(run.io, run.options.json ? comparisonJson(comparison, a, b) : comparisonText(comparison, a, b));
}

int commandDiff(const Run& run) {
    Source a = loadSource(run, run.options.operands[0], false);
    if (a.exit != exitDone) {
        return a.exit;
    }
    Source b = loadSource(run, run.options.operands[1], false);
    if (b.exit != exitDone) {
        return b.exit;
    }
    // One list for both sides, since a slot missing on either one cannot be compared. A slot
    // silent on both stands in it twice.
    std::vector<int> unanswered = a.unanswered;
    unanswered.insert(unanswered.end(), b.unanswered.begin(), b.unanswered.end());
    Comparison comparison = compareSlots(a.values, b.values, unanswered);
    printComparison(run, comparison, a.label, b.label);
    return comparisonExit(comparison);
}

int commandVerify(const Run& run) {
    const std::string& port = run.options.operands[0];
    const std::string& path = run.options.operands[1];
    ConsoleBuffer file;
    // The file is loaded before the port is touched, so a wrong file name costs no transfer.
    int loaded = loadFile(run, path, file);
    if (loaded != exitDone) {
        return loaded;
    }
    // The prefix makes loadSource take the operand as a port whatever it looks like, which is why
    // bare ports need not be allowed here.
    Source controller = loadSource(run, portPrefix + port, false);
    if (controller.exit != exitDone) {
        return controller.exit;
    }
    // The controller's clock runs on: it differs from any file, as write leaves it.
    WriteChoice clock;
    clock.includeClock = run.options.includeClock;
    Comparison comparison = compareSlots(controller.values, file, controller.unanswered, clockSlotsLeftOut(clock));
    printComparison(run, comparison, controller.label, path);
    return comparisonExit(comparison);
}

// The question before a write; any answer but y or yes keeps the controller as it is.
bool askYes(const Run& run, const std::string& question) {
    // Asked on the error stream, so the question is seen and stays out of the results when
    // standard output is redirected.
    std::fprintf(run.io.err, "%s [y/N] ", question.c_str());
    std::fflush(run.io.err);
    // Holds "yes", its newline and the closing null with room to spare; a longer line is cut and
    // matches nothing. The forms without a newline are for input that ends right after the answer,
    // and input that ends before any answer is a no.
    char answer[16] = {};
    if (std::fgets(answer, sizeof answer, run.io.in) == nullptr) {
        return false;
    }
    std::string text(answer);
    return text == "y\n" || text == "Y\n" || text == "yes\n" || text == "y" || text == "yes";
}

// Nobody can answer the question without a terminal: a script says --yes.
int yesOrTerminal(const Run& run) {
    // Called before the port is opened, so a script that forgot --yes fails at once and not after
    // the whole backup read.
    if (run.options.yes || run.io.inIsTerminal) {
        return exitDone;
    }
    say(run.io, "no terminal to ask: add --yes");
    return exitUsage;
}

// A named backup must be a new file, and never the file to be written.
int checkBackupName(const Run& run) {
    const std::string& backup = run.options.backup;
    if (backup.empty()) {
        return exitDone;
    }
    std::error_code error;
    // Compares the files themselves and not their names, so another spelling or a link to the same
    // file is caught. If the backup does not exist yet, the result is false and the check goes on.
    if (std::filesystem::equivalent(backup, run.options.operands[1], error)) {
        say(run.io, "the backup %s is the file to be written; nothing written", backup.c_str());
        return exitFileFailed;
    }
    // Does not follow links. A symbolic link, even a dangling one, therefore counts as existing
    // and is refused below as no regular file, with or without --backup-overwrite.
    std::filesystem::file_status status = std::filesystem::symlink_status(backup, error);
    if (!std::filesystem::exists(status)) {
        return exitDone;
    }
    if (!std::filesystem::is_regular_file(status)) {
        say(run.io, "the backup %s exists and is no regular file; nothing written", backup.c_str());
        return exitFileFailed;
    }
    if (!run.options.backupOverwrite) {
        say(run.io, "the backup %s exists (--backup-overwrite replaces it); nothing written", backup.c_str());
        return exitFileFailed;
    }
    return exitDone;
}

void tellPlan(const Run& run, const WriteResult& plan) {
    say(run.io, "backup of %s saved as %s", run.options.operands[0].c_str(), plan.backupPath.c_str());
    // Under --json standard output is to hold the one document printed at the end, so the table is
    // left out; the messages go to the error stream either way.
    if (!run.options.json) {
        print(run.io, comparisonText(plan.planned, portPrefix + run.options.operands[0], run.options.operands[1]));
    }
    for (const SlotDifference& difference : plan.planned.differences) {
        // The planned comparison still lists clock slots, so without this line a user would expect
        // them to be written.
        if (isClockSlot(difference.address) && !run.options.includeClock) {
            say(run.io, "slot %d (%s) is the controller's clock: left out (--include-clock writes it)",
                difference.address, slotName(difference.address));
        }
    }
}

// How to put the backup back, by the name that finds the port even after a re-plug.
void tellRestore(const Run& run, const Session& session, const WriteResult& result) {
    say(run.io, "the backup is %s; to put it back: kt7 write %s %s --all --yes", result.backupPath.c_str(),
        session.stableName.c_str(), result.backupPath.c_str());
}

int tellWriteResult(const Run& run, const Session& session, const WriteResult& result) {
    const std::string& port = run.options.operands[0];
    // The branches follow the steps of a write, from backup read to verify, and the first one that
    // fits is told. Keep the order: an empty toWrite means "nothing to write" only after the
    // backup is known to be read and saved.
    if (result.before.failed.size() > 0) {
        int address = result.before.failed.front();
        say(run.io, "backup read: slot %d (%s) %s: nothing written", address, slotName(address),
            failureWordsAt(result.before, address).c_str());
    } else if (!result.backupSaved) {
        say(run.io, "cannot save the backup %s (%s): nothing written", result.backupPath.c_str(),
            result.backupError != 0 ? std::strerror(result.backupError) : "no name left free");
    } else if (result.toWrite.empty()) {
        say(run.io, "nothing to write");
    } else if (result.declined) {
        say(run.io, "nothing written");
    } else if (result.written.failedAt >= 0) {
        int address = result.written.failedAt;
        say(run.io, "slot %d (%s) was not confirmed: stopped after %d slot(s); the backup is %s", address,
            slotName(address), int(result.written.confirmed.size()), result.backupPath.c_str());
        // The slot that was not confirmed may have been stored all the same.
        tellRestore(run, session, result);
    } else {
        say(run.io, "wrote %d slot(s) to %s", int(result.written.confirmed.size()), port.c_str());
        tellUnanswered(run, port, result.after);
        if (!noDifference(result.verified) && !run.options.json) {
            print(run.io, comparisonText(result.verified, portPrefix + port, run.options.operands[1]));
        }
        say(run.io, "verify: %s", comparisonSummary(result.verified).c_str());
    }
    return result.exit;
}

int writeFile(const Run& run, Session& session, const ConsoleBuffer& file);

void printWriteJson(const Run& run, const WriteResult& result) {
    WrittenSlots write;
    write.port = portPrefix + run.options.operands[0];
    write.file = run.options.operands[1];
    write.backup = result.backupSaved ? result.backupPath : "";
    write.written = result.written.confirmed;
    write.stopped = result.written.stopped;
    write.notConfirmed = result.written.failedAt;
    // Without a read-back there is no comparison to report, and a null goes in its place, so an
    // unfinished write is not shown as verified.
    bool verified = !result.after.read.empty();
    print(run.io, writeJson(write, verified ? &result.verified : nullptr));
}

int tellStopped(const Run& run, const Session& session, const WriteResult& result, const char* signal) {
    const std::string& port = run.options.operands[0];
    say(run.io, "%s: stopped after %d of %d slot(s): the controller on %s is half-written", signal,
        int(result.written.confirmed.size()), int(result.toWrite.size()), port.c_str());
    tellRestore(run, session, result);
    return exitTransferFailed;
}

int commandWrite(const Run& run) {
    const std::string& path = run.options.operands[1];
    ConsoleBuffer file;
    // From here each step runs only if those before it gave exitDone; otherwise the first failure
    // is carried down unchanged. If loadFile fails, the word check and the backup check are
    // skipped, only its message is said, and the port is never opened.
    int status = yesOrTerminal(run);
    status = status != exitDone ? status : loadFile(run, path, file);
    status = status != exitDone ? status : checkFileWords(run, path, file);
    status = status != exitDone ? status : checkBackupName(run);
    if (status != exitDone) {
        return status;
    }
    return withOpenPort(run, [&run, &file](Session& session) { return writeFile(run, session, file); });
}

// From the yes to the last slot written an ending signal waits: the slot in
// progress is finished, the write stops there and says what it left.
struct SignalsHeldWhileWriting {
    // Makes hold and release harmless to repeat. writeFile releases in the verify hook and again
    // after the write, and the destructor covers any other way out.
    bool held = false;
    const char* signal = nullptr;  // the one that stopped the write
    void hold() {
        if (!held) {
            holdTermination();
            held = true;
        }
    }
    void release() {
        if (held) {
            held = false;
            releaseTermination();
        }
    }
    ~SignalsHeldWhileWriting() { release(); }
};

int writeFile(const Run& run, Session& session, const ConsoleBuffer& file) {
    // Declared before the hooks that capture it by reference, and alive until writeParameterFile
    // has returned.
    SignalsHeldWhileWriting signals;
    WriteHooks hooks;
    hooks.reading = progressFor(run, "backup read");
    hooks.writing = progressFor(run, "writing");
    Progress verifying = progressFor(run, "verifying");
    // The first report of the verify means that the last slot is written, so signals are let
    // through again here. The hook is set even without a terminal, when there is no progress to
    // show, because the release depends on it.
    hooks.verifying = [&signals, verifying](int done, int total) {
        signals.release();
        if (verifying) {
            verifying(done, total);
        }
    };
    // Keeps the name of the signal as well as answering, since tellStopped names it after the
    // write has ended.
    hooks.stopWriting = [&signals] {
        signals.signal = takePendingTermination();
        return signals.signal != nullptr;
    };
    // Tells a refusal apart from a plain no. Both make confirm return false, but a refusal has
    // already said its reason and ends in exitFileFailed.
    bool refused = false;
    hooks.confirm = [&run, &file, &refused, &signals](const WriteResult& plan) {
        endProgress(run);
        tellPlan(run, plan);
        refused = !slotsTakeTheirValues(run, plan, file);
        std::string question =
            "Write " + std::to_string(plan.toWrite.size()) + " slot(s) to " + run.options.operands[0] + "?";
        // A refused plan is never put to the user, and --yes skips the question but not the check
        // of the values.
        bool yes = !refused && (run.options.yes || askYes(run, question));
        // Held only after the yes, so an interrupt at the question still ends the program at once,
        // with nothing written yet.
        if (yes) {
            signals.hold();
        }
        return yes;
    };
    WriteChoice choice;
    choice.includeClock = run.options.includeClock;
    choice.all = run.options.all;
    choice.replaceBackup = run.options.backupOverwrite;
    WriteResult result = writeParameterFile(session, file, choice, run.options.backup, hooks);
    // Needed where no verify ran, as after a stopped or failed write; after a verify it does
    // nothing.
    signals.release();
    endProgress(run);
    if (run.options.json) {
        printWriteJson(run, result);
    }
    if (result.written.stopped) {
        return tellStopped(run, session, result, signals.signal);
    }
    // With no slot to send the plan is told here, after the fact. If only the clock differs, the
    // user still learns where the backup is and that the clock was left out.
    if (result.backupSaved && result.toWrite.empty()) {
        tellPlan(run, result);
    }
    return refused ? exitFileFailed : tellWriteResult(run, session, result);
}

int commandGet(const Run& run) {
    std::vector<int> addresses;
    // Operand 0 is the port, so addresses start at 1. All are parsed before the port opens: one
    // bad address and nothing is read.
    for (size_t i = 1; i < run.options.operands.size(); ++i) {
        int address = 0;
        if (!parseSlotAddress(run.options.operands[i], &address)) {
            say(run.io, "%s is no slot address (0 to 63)", run.options.operands[i].c_str());
            return exitUsage;
        }
        addresses.push_back(address);
    }
    return withOpenPort(run, [&run, &addresses](Session& session) {
        const std::string& port = run.options.operands[0];
        ControllerRead read = readWithProgress(run, session, addresses, OnFailure::GoOn);
        tellUnanswered(run, port, read);
        print(run.io, run.options.json ? slotsJson(portPrefix + port, read.values, addresses, read.failed)
                                       : slotTable(read.values, answeredOf(addresses, read.failed), false));
        return read.failed.empty() ? exitDone : exitTransferFailed;
    });
}

int setSlots(const Run& run, Session& session, const ConsoleBuffer& values, const std::vector<int>& addresses);

// One ADDR=VALUE of set into `values`; false, said, when it is none or the slot does not take it.
bool takeSetting(const Run& run, const std::string& pair, ConsoleBuffer& values, std::vector<int>& addresses) {
    size_t equals = pair.find('=');
    int address = 0;
    int64_t value = 0;
    // The missing "=" must be tested first: npos + 1 wraps to 0, and the whole text would then be
    // parsed as the value. For "12=7" equals is 2, the address text "12" and the value text "7".
    if (equals == std::string::npos || !parseSlotAddress(pair.substr(0, equals), &address) ||
        !parseSlotNumber(pair.substr(equals + 1), &value)) {
        say(run.io, "%s is not ADDR=VALUE (address 0 to 63, value a whole number)", pair.c_str());
        return false;
    }
    if (!checkSlotValue(address, value, codesOf(run.options)).ok) {
        say(run.io, "%s", refusalWords(address, value, codesOf(run.options)).c_str());
        return false;
    }
    // Narrowed only after the check in 64 bits, so an oversized number is refused as typed and not
    // judged by what is left of it. With 5=1 5=2 the buffer keeps 2, and address 5 is listed
    // twice.
    values.setValue(address, int32_t(value));
    addresses.push_back(address);
    return true;
}

int commandSet(const Run& run) {
    ConsoleBuffer values;
    std::vector<int> addresses;
    // Every pair has to pass before the question is asked or the port opened, so a typing error in
    // the last one leaves the controller untouched.
    for (size_t i = 1; i < run.options.operands.size(); ++i) {
        if (!takeSetting(run, run.options.operands[i], values, addresses)) {
            return exitUsage;
        }
    }
    int status = yesOrTerminal(run);
    if (status != exitDone) {
        return status;
    }
    const std::string& port = run.options.operands[0];
    if (!run.options.yes && !askYes(run, "Set " + std::to_string(addresses.size()) + " slot(s) on " + port + "?")) {
        say(run.io, "nothing written");
        return exitDiffers;
    }
    return withOpenPort(run, [&](Session& session) { return setSlots(run, session, values, addresses); });
}

// Each slot: its old value, the write, the read-back; the first failure stops.
// The slots set so far, as text lines or the JSON document.
void printChanges(const Run& run, const std::vector<SlotChange>& changes, int failedAt) {
    if (run.options.json) {
        print(run.io, setJson(portPrefix + run.options.operands[0], changes, failedAt));
        return;
    }
    std::string done;
    for (const SlotChange& change : changes) {
        // snprintf keeps within the buffer. The 52 pads the slot's name and does not cut it, so a
        // longer name pushes the values to the right.
        char line[160];
        std::snprintf(line, sizeof line, "%2d  %-52s  %6d -> %d\n", change.address, slotName(change.address),
                      int(change.old), int(change.now));
        done += line;
    }
    print(run.io, done);
}

int setSlots(const Run& run, Session& session, const ConsoleBuffer& values, const std::vector<int>& addresses) {
    Progress progress = progressFor(run, "setting");
    int total = int(addresses.size());
    std::vector<SlotChange> changes;
    // Shows the start before the first slot is done; the count then rises once per confirmed slot.
    if (progress) {
        progress(0, total);
    }
    for (int address : addresses) {
        // Reads each slot just before writing it, so the old value shown is the one that was
        // replaced.
        ControllerRead old = readSlots(session, {address}, OnFailure::Stop, Progress());
        // A failed read keeps the write from being tried, as its old value would be unknown. Slots
        // set before the failure stay set; they are printed together with the address that failed.
        if (!old.failed.empty() || writeSlots(session, values, {address}, Progress()).failedAt >= 0) {
            endProgress(run);
            printChanges(run, changes, address);
            if (!old.failed.empty()) {
                say(run.io, "slot %d (%s) %s: not written", address, slotName(address),
                    failureWordsAt(old, address).c_str());
            } else {
                say(run.io, "slot %d (%s): writing %d was not confirmed", address, slotName(address),
                    int(values.getValue(address)));
            }
            return exitTransferFailed;
        }
        changes.push_back(SlotChange{address, old.values.getValue(address), values.getValue(address)});
        if (progress) {
            progress(int(changes.size()), total);
        }
    }
    endProgress(run);
    printChanges(run, changes, -1);
    return exitDone;
}

bool appendToString(void* context, const char* bytes, size_t count) {
    // The context is the std::string that commandReport puts into its TextSink; it must outlive
    // the sink's use.
    static_cast<std::string*>(context)->append(bytes, count);
    return true;
}

int commandReport(const Run& run) {
    const Options& options = run.options;
    // Both options are checked before the file is read. The language must be given, while an empty
    // form means the console one.
    if (options.lang != "de" && options.lang != "en") {
        say(run.io, "report needs --lang de or --lang en");
        return exitUsage;
    }
    if (!options.form.empty() && options.form != "console" && options.form != "dos") {
        say(run.io, "--form is console or dos, not %s", options.form.c_str());
        return exitUsage;
    }
    ConsoleBuffer values;
    int loaded = loadFile(run, options.operands[0], values);
    if (loaded != exitDone) {
        return loaded;
    }
    std::string text;
    TextSink sink{&text, appendToString, false};
    writeSettingReport(sink, reportValuesOf(values),
                       options.lang == "de" ? ReportLanguage::German : ReportLanguage::English,
                       options.form == "dos" ? ReportForm::Dos : ReportForm::Console);
    return deliver(run, text);
}

// "KT7" when slot 0 answered, "no answer", or "not opened" (busy or gone).
std::string probePort(const Run& run, const std::string& device) {
    OpenSession open;
    if (!openSession(open.session, device)) {
        return "not opened";
    }
    open.open = true;
    // The log is an extra here: the probe goes on whether or not it could be opened.
    if (!run.options.log.empty()) {
        openTransferLog(open.session, run.options.log);
    }
    int32_t value = 0;
    // Only whether slot 0 answered counts; the value read is dropped. The session closes on
    // return, so each port is free again before the next is probed.
    return probeSlotZero(open.session, &value) ? "KT7" : "no answer";
}

int commandPorts(const Run& run) {
    // Named ports are taken as they are: a serial device server's is in no list.
    std::vector<SerialPortInfo> ports;
    for (const std::string& named : run.options.operands) {
        SerialPortInfo port;
        port.device = named;
        ports.push_back(port);
    }
    if (ports.empty()) {
        ports = systemSerialPorts();
    }
    std::vector<std::string> probes;
    for (const SerialPortInfo& port : ports) {
        // The list stays empty without --probe. With it there is one entry per port in the same
        // order, so ports and probes match by index.
        if (run.options.probe) {
            probes.push_back(probePort(run, port.device));
        }
    }
    print(run.io, run.options.json ? portsJson(ports, probes) : portsText(ports, probes));
    if (ports.empty() && !run.options.json) {
        say(run.io, "no serial ports found");
    }
    return exitDone;
}

}  // namespace

// Writes one whole line, prefix and newline included, so formats passed in end without a newline.
// The arguments go through vfprintf: a std::string has to be passed as c_str().
void say(const Io& io, const char* format, ...) {
    std::fputs("kt7: ", io.err);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(io.err, format, arguments);
    va_end(arguments);
    std::fputc('\n', io.err);
    std::fflush(io.err);
}

void print(const Io& io, const std::string& text) {
    // Stops at the first null character, so it is for text; deliver passes bytes on with their
    // count.
    std::fputs(text.c_str(), io.out);
    std::fflush(io.out);
}

namespace {

// A command as the table runs it: the parsed line and the streams as one Run.
template <int (*command)(const Run&)>
int runCommand(const Options& options, const Io& io) {
    // The command is a template argument, so each one gets its own plain function taking options
    // and streams. The temporary Run lasts until the command returns, long enough for the
    // references in its lambdas.
    return command(Run{options, io});
}

}  // namespace

// A const at namespace scope is visible only in its own source file unless an earlier declaration
// makes it extern, so a new command needs that declaration as well as its line here.
const RunCommand runPorts = runCommand<commandPorts>;
const RunCommand runRead = runCommand<commandRead>;
const RunCommand runShow = runCommand<commandShow>;
const RunCommand runDiff = runCommand<commandDiff>;
const RunCommand runVerify = runCommand<commandVerify>;
const RunCommand runWrite = runCommand<commandWrite>;
const RunCommand runGet = runCommand<commandGet>;
const RunCommand runSet = runCommand<commandSet>;
const RunCommand runReport = runCommand<commandReport>;

}  // namespace kt7
