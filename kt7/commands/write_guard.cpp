#include "kt7/commands/write_guard.h"

#include "kt7/record/utc_time.h"

namespace kt7 {

namespace {

// Another controller's record matches "much better" when it differs in at
// most a quarter as many slots as this controller's does, and in at least
// this many fewer: one slot changed by hand is no other controller.
constexpr int clearlyFewerSlots = 4;

bool muchBetter(int other, int named) {
    return other * 4 <= named && named - other >= clearlyFewerSlots;
}

// The run's controller: --controller, else the name bound to the port.
std::string runController(RecordStore& store, const RunRecord& record) {
    return record.record.controller.empty() ? controllerOfIdentity(store, record.record.portIdentity)
                                            : record.record.controller;
}

// The guard reads the record only where there is one: a record that cannot be
// read decides nothing, and the run's end says that it was not kept.
bool openForGuard(const Run& run, const RunRecord& record, RecordStore& store) {
    return record.wanted && !run.options.otherController && !record.place.path.empty() &&
           openRecordStore(store, record.place.path, RecordAccess::ReadOnly);
}

std::string dated(const std::string& name, int64_t id, std::time_t time) {
    return name + " (@" + std::to_string(id) + ", " + utcText(time) + " UTC)";
}

// The newest record of the controller with values; id 0 when none.
Record newestOf(RecordStore& store, const std::string& name) {
    Record newest;
    int64_t id = 0;
    if (resolveRecord(store, "@" + name + ":last", &id)) {
        getRecord(store, id, newest);
    }
    return newest;
}

// Whose values these are, when the record holds them only for other names than `own`.
bool otherOrigin(RecordStore& store, const core::ConsoleBuffer& file, const Record& sourceRecord,
                 const std::string& own, Record& origin) {
    if (sourceRecord.id != 0) {
        origin = sourceRecord;
        return !origin.controller.empty() && origin.controller != own;
    }
    std::vector<Record> found;
    if (!recordsWithHash(store, contentHash(file), found)) {
        return false;
    }
    for (const Record& record : found) {
        if (record.controller == own) {
            return false;
        }
    }
    for (const Record& record : found) {
        if (!record.controller.empty()) {
            origin = record;
            return true;
        }
    }
    return false;
}

int refuseOtherSource(const Run& run, const Record& origin, const std::string& own, RecordStore& store) {
    Record newest = newestOf(store, own);
    std::string ownWords = newest.id != 0 ? dated(own, newest.id, newest.time) : own + " (no record yet)";
    say(run.io, "%s holds the values of %s, not of %s on %s: nothing written (--other-controller writes it)",
        run.options.operands[1].c_str(), dated(origin.controller, origin.id, origin.time).c_str(), ownWords.c_str(),
        run.options.operands[0].c_str());
    return exitFileFailed;
}

}  // namespace

int guardWriteSource(const Run& run, const RunRecord& record, const core::ConsoleBuffer& file,
                     const Record& sourceRecord) {
    RecordStore store;
    if (!openForGuard(run, record, store)) {
        return exitDone;
    }
    std::string own = runController(store, record);
    Record origin;
    int status = exitDone;
    if (!own.empty() && otherOrigin(store, file, sourceRecord, own, origin)) {
        status = refuseOtherSource(run, origin, own, store);
    }
    closeRecordStore(store);
    return status;
}

bool guardBackupRead(const Run& run, const RunRecord& record, const core::ConsoleBuffer& backup) {
    RecordStore store;
    if (!openForGuard(run, record, store)) {
        return true;
    }
    std::string own = runController(store, record);
    std::vector<ControllerLikeness> likeness;
    bool listed = !own.empty() && likenessToControllers(store, backup, likeness);
    closeRecordStore(store);
    const ControllerLikeness* named = nullptr;
    for (const ControllerLikeness& entry : likeness) {
        named = entry.name == own ? &entry : named;
    }
    if (!listed || named == nullptr || likeness.front().name == own ||
        !muchBetter(likeness.front().differing, named->differing)) {
        return true;
    }
    const ControllerLikeness& best = likeness.front();
    say(run.io, "the controller on %s matches %s: %d slot(s) differ, much better than %s: %d slot(s) differ",
        run.options.operands[0].c_str(), dated(best.name, best.recordId, best.time).c_str(), best.differing,
        dated(own, named->recordId, named->time).c_str(), named->differing);
    if (!run.io.inIsTerminal) {
        say(run.io, "nothing written (--other-controller writes it as %s all the same)", own.c_str());
        return false;
    }
    return askYes(run, "Write to it as " + own + " all the same?");
}

}  // namespace kt7
