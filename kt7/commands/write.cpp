/*
 * Writes a parameter file to a controller, with a backup before and a verify after. commandWrite
 * settles what can be judged without the port, then writeFile gives writeParameterFile a set of
 * hooks and gets one WriteResult back, from which the closing words and the exit status are
 * chosen. The confirm hook stands between the backup and the first write: there the plan is told,
 * the values are judged and the question is asked. One SignalsHeldWhileWriting is shared by the
 * hooks and the end of writeFile, so both see the same signal.
 */
#include "kt7/commands/support.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "kt7/compare.h"
#include "kt7/files.h"
#include "kt7/line_words.h"
#include "kt7/output.h"
#include "kt7/write_flow.h"
#include "platform/process/process.h"

using namespace platform;
using namespace core;

namespace kt7 {

namespace {

// A file to be written: every value a word the controller can hold.
int checkFileWords(const Run& run, const std::string& path, const ConsoleBuffer& values) {
    // Raw rules, whatever the options say: this asks only what a slot can hold. Whether a code is
    // one its slot names can be judged only once the controller's present values are known, in
    // slotsTakeTheirValues. A negative address means that no slot was refused.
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
        // If the controller holds 9 and the file says 9, the slot passes unjudged; if it holds 3
        // and the file says 9, then 9 must pass the check.
        if (plan.before.values.getValue(address) != file.getValue(address) &&
            !checkSlotValue(address, file.getValue(address), codesOf(run.options)).ok) {
            say(run.io, "%s: %s; nothing written", run.options.operands[1].c_str(),
                refusalWords(address, file.getValue(address), codesOf(run.options)).c_str());
            return false;
        }
    }
    return true;
}

// A named backup must be a new file, and never the file to be written.
int checkBackupName(const Run& run) {
    const std::string& backup = run.options.backup;
    if (backup.empty()) {
        return exitDone;
    }
    std::error_code error;
    // Compares the files themselves, not the spelling, so another path or a link to the same file
    // is caught. A backup that does not exist yet gives false here and goes on.
    if (std::filesystem::equivalent(backup, run.options.operands[1], error)) {
        say(run.io, "the backup %s is the file to be written; nothing written", backup.c_str());
        return exitFileFailed;
    }
    // Looks at a link itself, not at its target: a link, even one that leads nowhere, counts as
    // existing and is refused below as no regular file.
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
    // Under --json the comparison is held back, since standard output is to carry only the JSON
    // document; what goes through say() is still told.
    if (!run.options.json) {
        print(run.io, comparisonText(plan.planned, portPrefix + run.options.operands[0], run.options.operands[1]));
    }
    for (const SlotDifference& difference : plan.planned.differences) {
        if (isClockSlot(difference.address) && !run.options.includeClock) {
            say(run.io, "slot %d (%s) is the controller's clock: left out (--include-clock writes it)",
                difference.address, slotName(difference.address));
        }
    }
}

void tellWayBack(const Run& run, const WriteResult& result) {
    const std::string& port = run.options.operands[0];
    say(run.io, "the backup is %s; to put it back: kt7 write %s %s --all --yes", result.backupPath.c_str(),
        port.c_str(), result.backupPath.c_str());
}

// `lineLost`: the line went away, so the slot not confirmed may hold either value.
int tellWriteResult(const Run& run, const WriteResult& result, bool lineLost) {
    const std::string& port = run.options.operands[0];
    // The tests follow the order of the work and the first that fits gives the words, so each
    // later branch can count on a backup that was read and saved. Moved further down, a failed
    // backup read could be told as a failed save.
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
        say(run.io, "nothing written; the backup %s is removed again, as there is nothing to put back",
            result.backupPath.c_str());
    } else if (result.written.failedAt >= 0 && lineLost) {
        say(run.io, "%s", lineLostInWriteWords(result.written.failedAt, result.backupPath).c_str());
        tellWayBack(run, result);
    } else if (result.written.failedAt >= 0) {
        int address = result.written.failedAt;
        say(run.io, "slot %d (%s) was not confirmed: stopped after %d slot(s); the backup is %s", address,
            slotName(address), int(result.written.confirmed.size()), result.backupPath.c_str());
    } else {
        say(run.io, "wrote %d slot(s) to %s", int(result.written.confirmed.size()), port.c_str());
        tellUnanswered(run, port, result.after);
        // The table appears only when the verify found a difference; the summary line is said
        // either way.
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
    // The comparison is handed over only when the closing read brought slots and was not stopped;
    // otherwise a null pointer tells writeJson that there is no verify to report.
    bool verified = !result.after.read.empty() && !result.after.stopped;
    print(run.io, writeJson(write, verified ? &result.verified : nullptr));
}

// Where a signal stopped the write: what was written, and the way back
// once anything was.
int tellStopped(const Run& run, const WriteResult& result, const char* signal) {
    const std::string& port = run.options.operands[0];
    int written = int(result.written.confirmed.size());
    // Tested from the earliest stop to the latest. Both early returns come before any write, so
    // they offer no way back; from there on slots may have changed, and the command that restores
    // the backup is said.
    if (!result.backupSaved) {
        say(run.io, "%s: stopped in the backup read: nothing written to %s, no backup made", signal, port.c_str());
        return exitTransferFailed;
    }
    if (result.declined) {
        say(run.io, "%s: stopped before the first write: nothing written to %s, no backup kept", signal, port.c_str());
        return exitTransferFailed;
    }
    if (result.after.stopped) {
        say(run.io, "%s: stopped in the closing verify: all %d slot(s) were written to %s, not verified", signal,
            written, port.c_str());
    } else {
        // With 12 slots confirmed out of 40 planned this says "stopped after 12 of 40 slot(s)".
        say(run.io, "%s: stopped after %d of %d slot(s): the controller on %s is half-written", signal, written,
            int(result.toWrite.size()), port.c_str());
    }
    tellWayBack(run, result);
    return exitTransferFailed;
}

int commandWrite(const Run& run) {
    const std::string& path = run.options.operands[1];
    ConsoleBuffer file;
    // Each step runs only if those before it gave exitDone, so the first refusal is the one that
    // is said, and the port is opened only after all of them passed.
    int status = yesOrTerminal(run);
    status = status != exitDone ? status : loadFile(run, path, file);
    status = status != exitDone ? status : checkFileWords(run, path, file);
    status = status != exitDone ? status : checkBackupName(run);
    if (status != exitDone) {
        return status;
    }
    return withOpenPort(run, [&run, &file](Session& session) { return writeFile(run, session, file); });
}

// From the port's open to the write's last words an ending signal waits,
// but for the question: the slot in progress is finished, the write stops
// there and says what it did. A second signal changes nothing of that.
struct SignalsHeldWhileWriting {
    // Pairs each holdTermination with one releaseTermination: a second hold() or release() in a
    // row does nothing, so the destructor can call release() whatever happened before.
    bool held = false;
    const char* signal = nullptr;  // the first that came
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
    bool stopHere() {
        // Once a signal is noted, no other is fetched and each later call answers true, so the
        // hooks may ask as often as they like.
        signal = signal != nullptr ? signal : takePendingTermination();
        return signal != nullptr;
    }
    // Those that came while the last words were said end nothing more: the
    // exit status tells how the write ended.
    ~SignalsHeldWhileWriting() {
        // Waiting signals are taken out before release(), which would otherwise let them through
        // and end the program before its exit status is returned.
        while (held && takePendingTermination() != nullptr) {
        }
        release();
    }
};

int writeFile(const Run& run, Session& session, const ConsoleBuffer& file) {
    // Declared ahead of `hooks`, whose functions keep a reference to it, so it outlives them.
    SignalsHeldWhileWriting signals;
    signals.hold();
    WriteHooks hooks;
    hooks.reading = progressFor(run, "backup read");
    hooks.writing = progressFor(run, "writing");
    hooks.verifying = progressFor(run, "verifying");
    hooks.stopReading = [&signals] { return signals.stopHere(); };
    hooks.stopWriting = hooks.stopReading;
    // The confirm hook can only answer yes or no, so a refused value looks like a declined
    // question to writeParameterFile. This flag keeps the two apart for the exit status.
    bool refused = false;
    hooks.confirm = [&run, &file, &refused, &signals](const WriteResult& plan) {
        endProgress(run);
        // A signal from the backup read is honoured before anything is asked. The answer no stops
        // the write, and tellStopped later gives the reason.
        if (signals.stopHere()) {
            return false;
        }
        tellPlan(run, plan);
        refused = !slotsTakeTheirValues(run, plan, file);
        std::string question =
            "Write " + std::to_string(plan.toWrite.size()) + " slot(s) to " + run.options.operands[0] + "?";
        // A refused value wins over --yes: that option skips the question, not the check.
        if (refused || run.options.yes) {
            return !refused;
        }
        std::vector<SlotChange> changes;
        for (int address : plan.toWrite) {
            int32_t old = plan.before.values.getValue(address);
            // Slots sent again with the value they hold are counted in the question but not
            // listed: with 40 to write and 3 that differ, the question says 40 under a list of 3.
            if (old != file.getValue(address)) {
                changes.push_back(SlotChange{address, old, file.getValue(address)});
            }
        }
        // At the question a signal ends the program as ever: nothing is written yet.
        signals.release();
        bool yes = askYesAbout(run, changes, question);
        // Held again before the answer goes back, since the first write may follow at once.
        signals.hold();
        return yes;
    };
    WriteChoice choice;
    choice.includeClock = run.options.includeClock;
    choice.all = run.options.all;
    choice.replaceBackup = run.options.backupOverwrite;
    WriteResult result = writeParameterFile(session, file, choice, run.options.backup, hooks);
    endProgress(run);
    if (run.options.json) {
        printWriteJson(run, result);
    }
    // Comes before the other endings: a signal in the confirm hook also leaves a declined plan,
    // which tellWriteResult would put down to the user's answer.
    if (signals.signal != nullptr) {
        return tellStopped(run, result, signals.signal);
    }
    // With nothing to send, the backup's name and any clock slot left out are told here, ahead of
    // the words "nothing to write".
    if (result.backupSaved && result.toWrite.empty()) {
        tellPlan(run, result);
    }
    // A refused value was already explained by slotsTakeTheirValues, so only the status is left to
    // return. Otherwise a problem text on the port is what marks the line as lost.
    return refused ? exitFileFailed : tellWriteResult(run, result, session.port.problem[0] != '\0');
}

}  // namespace

extern const RunCommand runWrite = runCommand<commandWrite>;

}  // namespace kt7
