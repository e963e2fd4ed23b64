/*
 * Builds one run record for each bench transfer and appends it to the service record at the end.
 * initBenchRecording runs once; then each transfer goes through beginBenchRecord, keepBenchRead or
 * keepBenchWrite, and endBenchRecord. They hand the run and its exit status on through
 * bench.recording, so the order matters.
 */
#include "kt7/serve/bench_record.h"

#include <cstdio>

#include "kt7/serve/bench_session.h"

namespace kt7 {

using nlohmann::json;

void initBenchRecording(BenchRecording& recording, const Options& options) {
    recording.options = options;
    recording.place = recordPlaceOf(options);
}

void beginBenchRecord(Bench& bench, const char* operation) {
    BenchRecording& recording = bench.recording;
    recording.run = beginRunRecord(recording.options, operation, bench.portName);
    // Every run gets the place worked out at the start, the same one the record panel reads from.
    recording.run.place = recording.place;
    // Reset here so that a transfer does not inherit the exit status of the one before.
    recording.exitCode = exitDone;
}

namespace {

// Empty when the record was kept, else why not.
std::string appendBenchRecord(RunRecord& run, int64_t* id) {
    if (run.place.path.empty()) {
        return run.place.problem;
    }
    RecordStore store;
    // The append is tried only on a store that opened; the close below runs either way.
    bool kept = openRecordStore(store, run.place.path, RecordAccess::Append) && appendRecord(store, run.record);
    closeRecordStore(store);
    *id = run.record.id;
    return kept ? "" : store.problem;
}

void keepBenchExit(Bench& bench, int exitCode) {
    bench.recording.exitCode = exitCode;
}

}  // namespace

void endBenchRecord(Bench& bench, json& outcome) {
    RunRecord& run = bench.recording.run;
    if (!run.wanted || !run.transferred) {
        return;
    }
    run.record.time = std::time(nullptr);
    run.record.exitCode = bench.recording.exitCode;
    // Taken before the append, because a failed append adds its own words to the same message
    // further down.
    run.record.outcome = outcome.value("message", std::string(outcomeWords(run.record.exitCode)));
    int64_t id = 0;
    std::string problem = appendBenchRecord(run, &id);
    if (problem.empty()) {
        outcome["record"] = id;
        return;
    }
    std::string words = "this transfer was not recorded: " + problem;
    std::fprintf(stderr, "kt7 serve: %s\n", words.c_str());
    outcome["notRecorded"] = problem;
    outcome["message"] = outcome.value("message", std::string()) + "; " + words;
}

bool parseRecordNote(const json& request, std::string& note) {
    if (!request.contains("note")) {
        return true;
    }
    const json& given = request["note"];
    // The type is tested first, since get throws on anything but a string. The size is in bytes of
    // UTF-8: 250 letters "ü" already fill the 500.
    if (!given.is_string() || given.get<std::string>().size() > recordNoteLimit) {
        return false;
    }
    note = given.get<std::string>();
    return true;
}

void keepBenchRead(Bench& bench, const ControllerRead& read, bool ok) {
    keepValuesRead(bench.recording.run, read);
    bool whole = !read.stopped && read.failed.empty();
    // A verify that walked every slot but found differences has ok false and whole true, so it
    // ends as exitDiffers. One failed slot or a stop makes it exitTransferFailed.
    keepBenchExit(bench, ok ? exitDone : whole ? exitDiffers : exitTransferFailed);
}

std::string recordSourceName(int64_t id) {
    return "@" + std::to_string(id);
}

void keepBenchWrite(Bench& bench, const WriteResult& result, const std::string& note, bool ok) {
    BenchRecording& recording = bench.recording;
    keepWrite(recording.run, result);
    // A write the page stopped (the controller changed, a cancel) ends as a failed transfer would in kt7.
    bool failedInFlow = result.exit != exitDone;
    keepBenchExit(bench, ok ? exitDone : failedInFlow ? result.exit : exitTransferFailed);
    Record& record = recording.run.record;
    record.note = note;
    // Guards the columns and also loadedRecord and loadedHash, which loadRecordIntoBuffer sets
    // under the same mutex.
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    const BenchColumns& columns = bench.columns;
    if (!columns.file.known) {
        return;  // nothing loaded: the buffer came from a read of the controller itself
    }
    record.sourceName = columns.fileName;
    record.sourceHash = contentHash(columns.file.values);
    // The name alone does not prove the origin, since a file could be called "@7" too; the hash
    // must also match the one kept when the record was loaded.
    bool holdsRecord = recording.loadedRecord != 0 && columns.fileName == recordSourceName(recording.loadedRecord) &&
                       record.sourceHash == recording.loadedHash;
    // If record 7 was loaded and one slot then edited, the hashes part: the write keeps "@7" as
    // its source but is not a restore.
    if (holdsRecord && contentHash(columns.buffer.values) == record.sourceHash) {
        record.restoreOf = recording.loadedRecord;
        record.operation = "restore";
    }
}

}  // namespace kt7
