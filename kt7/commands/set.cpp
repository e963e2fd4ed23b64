/*
 * Reads or sets single slots of the controller named by the first operand. The operands after it
 * are parsed before the port is opened, so a bad one costs no traffic on the line. A set keeps its
 * new values in a ConsoleBuffer and their addresses in a vector beside it; the question and the
 * writing both walk that vector, so slots are set in the order of the line. Without --yes the
 * slots are read once for the question and again, one by one, right before each write.
 */
#include "kt7/commands/support.h"

#include <cstdio>

#include "kt7/files.h"
#include "kt7/output.h"

using namespace core;

namespace kt7 {

namespace {

int commandGet(const Run& run) {
    std::vector<int> addresses;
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
        // One slot that fails does not stop the rest: what came is printed, and the exit status
        // tells that something is missing.
        ControllerRead read = readWithProgress(run, session, addresses, OnFailure::GoOn);
        tellUnanswered(run, port, read);
        print(run.io, run.options.json ? slotsJson(portPrefix + port, read.values, addresses, read.failed)
                                       : slotTable(read.values, addresses, false, read.failed));
        return read.failed.empty() ? exitDone : exitTransferFailed;
    });
}

int setSlots(const Run& run, Session& session, const ConsoleBuffer& values, const std::vector<int>& addresses);

// One ADDR=VALUE of set into `values`; false, said, when it is none or the slot does not take it.
bool takeSetting(const Run& run, const std::string& pair, ConsoleBuffer& values, std::vector<int>& addresses) {
    // The first '=' parts the pair, so "12=5" gives "12" and "5", while "12=5=6" hands "5=6" to
    // the number parser.
    size_t equals = pair.find('=');
    int address = 0;
    int64_t value = 0;
    if (equals == std::string::npos || !parseSlotAddress(pair.substr(0, equals), &address) ||
        !parseSlotNumber(pair.substr(equals + 1), &value)) {
        say(run.io, "%s is not ADDR=VALUE (address 0 to 63, value a whole number)", pair.c_str());
        return false;
    }
    // Judged as the full 64-bit number, since the cast to int32_t below could turn a huge value
    // into a small one.
    if (!checkSlotValue(address, value, codesOf(run.options)).ok) {
        say(run.io, "%s", refusalWords(address, value, codesOf(run.options)).c_str());
        return false;
    }
    values.setValue(address, int32_t(value));
    // An address named twice is kept twice: "7=1 7=2" leaves 2 in the buffer and 7 two times in
    // the list, so setSlots goes to slot 7 twice with the value 2.
    addresses.push_back(address);
    return true;
}

// The question, with each slot's value now and the one it gets.
int askAboutSettings(const Run& run, Session& session, const ConsoleBuffer& values, const std::vector<int>& addresses) {
    // A slot whose present value is not known cannot be shown in the question, so one failure ends
    // the command before anything is written.
    ControllerRead now = readWithProgress(run, session, addresses, OnFailure::Stop);
    if (!now.failed.empty()) {
        int address = now.failed.front();
        say(run.io, "slot %d (%s) %s: nothing written", address, slotName(address),
            failureWordsAt(now, address).c_str());
        return exitTransferFailed;
    }
    std::vector<SlotChange> changes;
    for (int address : addresses) {
        changes.push_back(SlotChange{address, now.values.getValue(address), values.getValue(address)});
    }
    const std::string& port = run.options.operands[0];
    if (!askYesAbout(run, changes, "Set " + std::to_string(addresses.size()) + " slot(s) on " + port + "?")) {
        say(run.io, "nothing written");
        return exitDiffers;
    }
    return exitDone;
}

int commandSet(const Run& run) {
    ConsoleBuffer values;
    std::vector<int> addresses;
    for (size_t i = 1; i < run.options.operands.size(); ++i) {
        if (!takeSetting(run, run.options.operands[i], values, addresses)) {
            return exitUsage;
        }
    }
    // Settled before the port is opened: with nobody to ask and no --yes, the controller is not
    // touched.
    int status = yesOrTerminal(run);
    if (status != exitDone) {
        return status;
    }
    return withOpenPort(run, [&](Session& session) {
        int asked = run.options.yes ? int(exitDone) : askAboutSettings(run, session, values, addresses);
        return asked != exitDone ? asked : setSlots(run, session, values, addresses);
    });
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
    // Off a terminal there is no progress line to call.
    if (progress) {
        progress(0, total);
    }
    for (int address : addresses) {
        // The old value is read right before the write, so the report shows what this write
        // replaced. The || below keeps a slot from being written when that read failed.
        ControllerRead old = readSlots(session, {address}, OnFailure::Stop, Progress());
        if (!old.failed.empty() || writeSlots(session, values, {address}, Progress()).failedAt >= 0) {
            endProgress(run);
            // Slots set before the failure stay set, so they are printed ahead of the failure's
            // own words.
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
        // Reached only when the write named no failed slot, so `changes` holds just the slots that
        // were set and its size serves as the progress count.
        changes.push_back(SlotChange{address, old.values.getValue(address), values.getValue(address)});
        if (progress) {
            progress(int(changes.size()), total);
        }
    }
    endProgress(run);
    printChanges(run, changes, -1);
    return exitDone;
}

}  // namespace

// A const at namespace scope is internal to its file by default; `extern` lets the rest of the
// program reach the command.
extern const RunCommand runGet = runCommand<commandGet>;
extern const RunCommand runSet = runCommand<commandSet>;

}  // namespace kt7
