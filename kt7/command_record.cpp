/*
 * Carries one run's facts from its start into the service record, and reads stored values back
 * out. A RunRecord starts with the place, port and person, gains slots through keepValuesRead or
 * keepWrite, and is stored with its outcome by endRunRecord. In between, keepRunRecordBegun can
 * store a provisional copy; the id it leaves in run.record makes endRunRecord replace that entry
 * instead of appending a second one. The reading side goes through openRunRecord, which on success
 * leaves the open store for its caller to close.
 */
#include "kt7/command_record.h"

#include <algorithm>
#include <cstdlib>

#include "core/version.h"
#include "platform/process/user_places.h"
#include "platform/serial/port_identity.h"
#include "platform/serial/serial_network.h"

namespace kt7 {

namespace {

struct OutcomeRow {
    int exitCode;
    const char* words;
};
const OutcomeRow outcomeRows[] = {
    {exitDone, "done"},
    {exitDiffers, "differences found"},
    {exitUsage, "refused"},
    {exitPortFailed, "port not opened"},
    {exitTransferFailed, "transfer failed"},
    {exitFileFailed, "file not read or written"},
};

// An address counts as answered when it was walked over and is not among the failures, so one the
// read never reached gives false too.
bool answeredIn(const ControllerRead& read, int address) {
    return std::find(read.read.begin(), read.read.end(), address) != read.read.end() &&
           std::find(read.failed.begin(), read.failed.end(), address) == read.failed.end();
}

RecordedValues valuesOfRead(const ControllerRead& read) {
    RecordedValues values;
    // `present` tells that slots were walked, not that one answered: with read {3, 4} and failed
    // {3, 4} it is true while no slot is filled. With failed {4} alone, slot 3 gets its value and
    // slot 4 keeps its default.
    values.present = !read.read.empty();
    for (int address : read.read) {
        if (answeredIn(read, address)) {
            values.slots[address] = {true, read.values.getValue(address)};
        }
    }
    return values;
}

// The file's value of a slot sent: where it differed, the plan holds it; a
// slot sent again (--all) took the value it had.
int32_t sentValue(const WriteResult& result, int address, int32_t before) {
    for (const SlotDifference& difference : result.planned.differences) {
        if (difference.address == address) {
            return difference.b;
        }
    }
    return before;
}

}  // namespace

// An exit status without a row gives "ended", so the result is never null.
const char* outcomeWords(int exitCode) {
    for (const OutcomeRow& row : outcomeRows) {
        if (row.exitCode == exitCode) {
            return row.words;
        }
    }
    return "ended";
}

RecordPlace recordPlaceOf(const Options& options) {
    // getenv gives null for an unset variable, and that null is passed on as it is.
    return recordPlace(options.noRecord, options.record, std::getenv("KT7_RECORD"));
}

std::string recordIdentityOf(const std::string& port) {
    if (platform::isNetworkPortName(port.c_str())) {
        return port;
    }
    return platform::serialPortIdentity(port, environmentOr("KT7_SYS_ROOT", "/sys"),
                                        environmentOr("KT7_DEV_ROOT", "/dev"));
}

RunRecord beginRunRecord(const Options& options, const char* operation, const std::string& port) {
    RunRecord run;
    run.place = recordPlaceOf(options);
    // An unwanted run returns with its record unfilled, and endRunRecord tests `wanted` again
    // before it stores. A place without a path still counts as wanted; its problem is said at the
    // end, once there is something to keep.
    run.wanted = !run.place.off;
    if (!run.wanted) {
        return run;
    }
    Record& record = run.record;
    record.operation = operation;
    record.port = port;
    record.portIdentity = recordIdentityOf(port);
    record.controller = options.controller;
    record.person = options.by.empty() ? platform::loginName() : options.by;
    record.note = options.note;
    record.program = std::string("kt7 ") + core::kt7Version;
    return run;
}

void keepValuesRead(RunRecord& run, const ControllerRead& read) {
    run.transferred = true;
    run.record.values = valuesOfRead(read);
}

void keepWrite(RunRecord& run, const WriteResult& result) {
    run.transferred = true;
    Record& record = run.record;
    record.before = valuesOfRead(result.before);
    record.values = valuesOfRead(result.after);
    record.backupPath = result.backupSaved ? result.backupPath : "";
    const std::vector<int>& confirmed = result.written.confirmed;
    // With toWrite {3, 4, 5}, confirmed {3} and failedAt 4, slot 3 is kept as confirmed, slot 4 as
    // sent but unconfirmed, and slot 5 is left out.
    for (int address : result.toWrite) {
        bool isConfirmed = std::find(confirmed.begin(), confirmed.end(), address) != confirmed.end();
        if (!isConfirmed && address != result.written.failedAt) {
            continue;  // never sent
        }
        int32_t before = result.before.values.getValue(address);
        record.sent.push_back({address, before, sentValue(result, address, before), isConfirmed});
    }
}

// The words of a begun record that was never completed.
constexpr char unfinishedWords[] = "unfinished: kt7 ended before the write was done";

// Stores a copy marked as failed before the outcome is known, so that a run cut short still leaves
// an entry. The provisional time, status and words go into the copy alone; run.record takes over
// just the id, and only once the append succeeded.
void keepRunRecordBegun(RunRecord& run) {
    if (!run.wanted || run.place.path.empty()) {
        return;
    }
    Record begun = run.record;
    begun.time = std::time(nullptr);
    begun.exitCode = exitTransferFailed;
    begun.outcome = unfinishedWords;
    RecordStore store;
    if (openRecordStore(store, run.place.path, RecordAccess::Append) && appendRecord(store, begun)) {
        run.record.id = begun.id;
    }
    // A record that cannot be begun is said once, at the end, if it cannot be kept then either.
    closeRecordStore(store);
}

void endRunRecord(RunRecord& run, int exitCode, const Io& io) {
    // A record already begun has to be completed even when nothing was transferred, or it would go
    // on saying "unfinished"; hence the test of the id beside `transferred`.
    if (!run.wanted || (!run.transferred && run.record.id == 0)) {
        return;
    }
    run.record.time = std::time(nullptr);
    run.record.exitCode = exitCode;
    run.record.outcome = run.outcome.empty() ? outcomeWords(exitCode) : run.outcome;
    if (run.place.path.empty()) {
        say(io, "this transfer was not recorded: %s", run.place.problem.c_str());
        return;
    }
    RecordStore store;
    bool opened = openRecordStore(store, run.place.path, RecordAccess::Append);
    // A nonzero id means keepRunRecordBegun stored an entry, which is replaced; zero means there
    // is none yet, so the record is appended. The store's problem is read before the store is
    // closed.
    bool kept = opened && (run.record.id != 0 ? replaceRecord(store, run.record) : appendRecord(store, run.record));
    if (!kept) {
        say(io, "this transfer was not recorded: %s", store.problem.c_str());
    }
    closeRecordStore(store);
}

bool openRunRecord(const Options& options, const Io& io, RecordStore& store, RecordAccess access) {
    // --no-record keeps this run out of the record; what is in it may still be read.
    bool reading = access == RecordAccess::ReadOnly;
    RecordPlace place = recordPlace(options.noRecord && !reading, options.record, std::getenv("KT7_RECORD"));
    if (place.off) {
        say(io, "the service record is turned off (--no-record)");
        return false;
    }
    if (place.path.empty()) {
        say(io, "%s", place.problem.c_str());
        return false;
    }
    if (!openRecordStore(store, place.path, access)) {
        say(io, "%s", store.problem.c_str());
        return false;
    }
    return true;
}

bool loadRecordValues(const Options& options, const Io& io, const std::string& word, core::ConsoleBuffer& values,
                      Record* found) {
    RecordStore store;
    if (!openRunRecord(options, io, store, RecordAccess::ReadOnly)) {
        return false;
    }
    int64_t id = 0;
    Record record;
    // The word is resolved to an id first, and the record is fetched only if that worked.
    bool ok = resolveRecord(store, word, &id) && getRecord(store, id, record);
    if (ok && !record.values.present) {
        // Put into store.problem so that the one message below serves a word that does not
        // resolve, a record that cannot be fetched and a record without values.
        store.problem = word + " (" + record.operation + ", " + record.outcome + ") holds no values read";
        ok = false;
    }
    if (!ok) {
        say(io, "%s", store.problem.c_str());
    }
    closeRecordStore(store);
    // `values` and `found` are written on success alone, so after a failure the caller still has
    // what it passed in.
    if (ok) {
        values = bufferOf(record.values);
        if (found != nullptr) {
            *found = record;
        }
    }
    return ok;
}

}  // namespace kt7
