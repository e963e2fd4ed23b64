// kt7 history [NAME|PORT] [--slot ADDR] [--since DATE] [--json], and
// kt7 history show @ID.
#include "kt7/command_record.h"
#include "kt7/record/utc_time.h"
#include "kt7/record_text.h"
#include "kt7/slot_values.h"

namespace kt7 {

namespace {

// A word of history: a controller's name where the record knows one, else a port.
bool filterOf(const Options& options, const Io& io, RecordStore& store, RecordFilter& filter) {
    // The dates and addresses are parsed straight into the filter. An option not given leaves its
    // field at the default, which the later code takes as no limit.
    if (!options.since.empty() && !parseUtcDate(options.since, &filter.since)) {
        say(io, "--since takes a date YYYY-MM-DD, not %s", options.since.c_str());
        return false;
    }
    if (!options.slot.empty() && !parseSlotAddress(options.slot, &filter.address)) {
        say(io, "%s is no slot address (0 to 63)", options.slot.c_str());
        return false;
    }
    if (options.operands.empty()) {
        return true;
    }
    const std::string& word = options.operands[0];
    std::vector<Controller> controllers;
    if (!listControllers(store, controllers)) {
        say(io, "%s", store.problem.c_str());
        return false;
    }
    // Names go first, so a word that is both a controller's name and a port selects the
    // controller. A word that matches no name is not refused: it becomes a port identity, and may
    // simply match no records.
    for (const Controller& controller : controllers) {
        if (controller.name == word) {
            filter.controller = word;
            return true;
        }
    }
    filter.portIdentity = recordIdentityOf(word);
    return true;
}

int showRecord(const Options& options, const Io& io, RecordStore& store) {
    // The word "show" is itself an operand, so one reference makes two.
    if (options.operands.size() != 2) {
        say(io, "history show takes one record: @ID, @last or @NAME:last");
        return exitUsage;
    }
    int64_t id = 0;
    Record record;
    // The order matters: resolveRecord fills in the id that getRecord looks up, and getRecord is
    // not called if the reference cannot be resolved. Either failure leaves its reason in
    // store.problem.
    if (!resolveRecord(store, options.operands[1], &id) || !getRecord(store, id, record)) {
        say(io, "%s", store.problem.c_str());
        return exitFileFailed;
    }
    print(io, options.json ? recordJson(record) : recordText(record));
    return exitDone;
}

int listHistory(const Options& options, const Io& io, RecordStore& store) {
    if (options.operands.size() > 1) {
        say(io, "history takes one controller's name or port, or show @ID");
        return exitUsage;
    }
    RecordFilter filter;
    if (!filterOf(options, io, store, filter)) {
        return exitUsage;
    }
    // Slot 0 is a valid address, so the test is for zero or more; a negative address means no
    // --slot was given. The story keeps the rest of the filter, so --since and the controller or
    // port still narrow it.
    if (filter.address >= 0) {
        std::vector<SlotEvent> story;
        if (!slotStory(store, filter, filter.address, story)) {
            say(io, "%s", store.problem.c_str());
            return exitFileFailed;
        }
        print(io, options.json ? slotStoryJson(filter.address, story) : slotStoryText(filter.address, story));
        return exitDone;
    }
    std::vector<Record> records;
    if (!listRecords(store, filter, records)) {
        say(io, "%s", store.problem.c_str());
        return exitFileFailed;
    }
    // An empty result is no error. The message replaces the text only when a controller or port
    // was named; JSON still prints its empty result, so that a program reading it gets valid
    // output.
    if (records.empty() && !options.json && !options.operands.empty()) {
        say(io, "no records of %s%s", options.operands[0].c_str(), options.since.empty() ? "" : " since that day");
        return exitDone;
    }
    print(io, options.json ? historyJson(records) : historyText(records));
    return exitDone;
}

int commandHistory(const Options& options, const Io& io) {
    RecordStore store;
    if (!openRunRecord(options, io, store, RecordAccess::ReadOnly)) {
        return exitFileFailed;
    }
    bool show = !options.operands.empty() && options.operands[0] == "show";
    int status = show ? showRecord(options, io, store) : listHistory(options, io, store);
    // Both branches return a status instead of leaving the command, so the store is closed on
    // every path after a successful open.
    closeRecordStore(store);
    return status;
}

}  // namespace

extern const RunCommand runHistory = commandHistory;

}  // namespace kt7
