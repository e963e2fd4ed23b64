/*
 * Turns the results of controller reads and writes into the sentences a user reads. A read is
 * first split by verifyView into settings and clock slots, because a clock difference is told
 * apart and not counted with the settings; verifyWords then words that split. writeWords goes
 * through a write's outcome from its earliest stop to its final verify and returns at the first
 * case that fits, so the order of its checks decides what is said. The functions keep no state and
 * take no lock: they work on the results handed to them.
 */
#include "kt7/serve/bench_words.h"

#include <algorithm>

#include "kt7/line_words.h"
#include "kt7/output.h"
#include "kt7/serve/bench_model.h"

using namespace core;
using namespace serial_link;

namespace kt7 {

namespace {

// Must match the number of addresses isClockSlot accepts: verifyWords subtracts it to get the
// count of compared slots, 64 - 2 = 62.
constexpr int clockSlotCount = 2;

std::vector<int> clockAddresses() {
    std::vector<int> clock;
    for (int address = 0; address < slotCount; ++address) {
        if (isClockSlot(address)) {
            clock.push_back(address);
        }
    }
    return clock;
}

// "; the clock slot 49 differs", said only of clock slots that differ.
std::string clockWords(const std::vector<SlotDifference>& clock, const char* one = "differs",
                       const char* both = "differ") {
    if (clock.empty()) {
        return "";
    }
    // A single slot is named by its own address, but the wording for two is fixed text, so it
    // holds only while the clock slots are 49 and 50.
    if (clock.size() == 1) {
        return "; the clock slot " + std::to_string(clock.front().address) + " " + one;
    }
    return std::string("; the clock slots 49 and 50 ") + both;
}

// Why nothing was written, or empty when the write went ahead.
std::string writeStopWords(const WriteResult& result, bool lineLost) {
    // The checks follow the order of the write's steps: backup read, save, then the comparison
    // with the last read. The first one that ended the write supplies the words.
    if (result.before.stopped) {
        return "write cancelled during the backup read; nothing was written";
    }
    if (!result.before.failed.empty()) {
        return failureAtWords(result.before, lineLost) + " while reading the backup; nothing was written";
    }
    if (!result.backupSaved) {
        return "the backup " + result.backupPath + " could not be saved; nothing was written";
    }
    if (result.declined) {
        return "the controller changed since it was last read; nothing was written, and the table shows what it "
               "holds now: check the slots and confirm again";
    }
    return "";
}

std::string settingsWords(const VerifyView& view, bool includeClock) {
    if (includeClock) {
        return verifyWords(view);
    }
    // The clock entries are cleared in a copy so that verifyWords does not report them as
    // differing; they are then added from the untouched view as deliberately left alone.
    VerifyView settingsOnly = view;
    settingsOnly.clock.clear();
    return verifyWords(settingsOnly) + clockWords(view.clock, "was left as it is", "were left as they are");
}

std::string jobBackupWords(const JobBackups& backups) {
    std::string words = backupHoldsWords(backups.before);
    // The two paths are the same unless an earlier write of the job stopped halfway; then the
    // first backup is named as the one to go back to.
    if (backups.thisWrite != backups.before) {
        words += " (this write's backup " + backups.thisWrite + " holds it half-written)";
    }
    return words;
}

}  // namespace

std::string plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

VerifyView verifyView(const ControllerRead& read, const ConsoleBuffer& wanted) {
    VerifyView view;
    view.settings = compareSlots(read.values, wanted, read.failed, clockAddresses());
    // The second comparison leaves the clock slots in, and only their differences are kept from
    // it.
    for (const SlotDifference& difference : compareSlots(read.values, wanted, read.failed).differences) {
        if (isClockSlot(difference.address)) {
            view.clock.push_back(difference);
        }
    }
    return view;
}

std::string verifyWords(const VerifyView& view) {
    const Comparison& settings = view.settings;
    if (noDifference(settings)) {
        return "the controller holds the buffer's values" + clockWords(view.clock);
    }
    // With slots 5, 9 and 12 silent and one other differing, this names slot 5 "and 2 more slots",
    // then says "1 of 62 slots differs". Silent slots do not lower the 62.
    std::string words;
    if (!settings.unanswered.empty()) {
        words = "no answer at " + slotInWords(settings.unanswered.front());
        if (settings.unanswered.size() > 1) {
            words += " and " + plural(settings.unanswered.size() - 1, "more slot", "more slots");
        }
        words += "; ";
    }
    int compared = slotCount - clockSlotCount;
    return words + std::to_string(settings.differences.size()) + " of " + std::to_string(compared) + " slots " +
           (settings.differences.size() == 1 ? "differs" : "differ") + clockWords(view.clock);
}

std::string failureAtWords(const ControllerRead& read, bool lineLost) {
    // Needs at least one failed address, since front() of an empty vector is undefined;
    // writeStopWords checks this before it calls.
    int address = read.failed.front();
    if (lineLost) {
        return lineLostWords(address);
    }
    std::string words = failureWordsAt(read, address);
    // Silence is recognised by its text: the words for this slot are compared with those
    // failureWords gives an unanswered read. Both must keep the same wording, or a silent slot
    // falls through to the general sentence.
    if (words == failureWords(SlotRead{false, 0})) {
        return "no answer at " + slotInWords(address);
    }
    return slotInWords(address) + " " + words;
}

std::string addressList(const std::vector<int>& addresses) {
    std::string list;
    for (int address : addresses) {
        list += (list.empty() ? "" : ", ") + std::to_string(address);
    }
    return list;
}

std::string writeWords(const WriteResult& result, const ConsoleBuffer& wanted, bool includeClock, bool lineLost,
                       const JobBackups& backups) {
    std::string stopped = writeStopWords(result, lineLost);
    if (!stopped.empty()) {
        return stopped;
    }
    const std::vector<int>& confirmed = result.written.confirmed;
    std::string backup = jobBackupWords(backups);
    // From here on slots may have been sent, so each halfway ending names the backup. With five
    // slots to write and 3 and 7 confirmed, it says "2 of 5 slots written (3, 7)".
    if (result.written.stopped) {
        return "write cancelled: " + std::to_string(confirmed.size()) + " of " +
               plural(result.toWrite.size(), "slot", "slots") + " written (" + addressList(confirmed) +
               "), so the controller is half-written" + backup;
    }
    // A negative failedAt means no slot failed. The lost line is tested first, as the next check
    // would also match it and blame the slot.
    if (result.written.failedAt >= 0 && lineLost) {
        return lineLostInWriteWords(result.written.failedAt, "") + "; " + plural(confirmed.size(), "slot", "slots") +
               " before it written" + backup;
    }
    if (result.written.failedAt >= 0) {
        return "not confirmed at " + slotInWords(result.written.failedAt) + "; " +
               plural(confirmed.size(), "slot", "slots") + " before it written" + backup;
    }
    // Nothing was sent, so the backup read still describes the controller and is compared in place
    // of a later verify.
    if (result.toWrite.empty()) {
        return "no slot to write: " + settingsWords(verifyView(result.before, wanted), includeClock);
    }
    std::string written = plural(confirmed.size(), "slot", "slots") + " written";
    // A cancelled verify has not covered all slots, so it is not compared with the buffer; only
    // the confirmed writes are reported.
    if (result.after.stopped) {
        return written + " and confirmed; the verify after them was cancelled";
    }
    return written + "; " + settingsWords(verifyView(result.after, wanted), includeClock);
}

}  // namespace kt7
