// kt7 record import FILE...: earlier parameter files and backups into the
// service record, each at its file's time, read as strictly as any file kt7
// writes from.
#include <chrono>
#include <filesystem>

#include "kt7/command_record.h"
#include "kt7/files.h"

namespace kt7 {

namespace {

// The file clock may count from another epoch than the system clock, so the time is carried over
// as a distance from now: a file written 3600 s ago gives -3600 s, added to the system's now. If
// the time cannot be read, the present time is used.
std::time_t fileTime(const std::string& path) {
    std::error_code error;
    auto written = std::filesystem::last_write_time(path, error);
    if (error) {
        return std::time(nullptr);
    }
    auto sinceNow = written - std::filesystem::file_time_type::clock::now();
    auto system =
        std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceNow);
    return std::chrono::system_clock::to_time_t(system);
}

// The import of the same file's same values, if it is in the record already.
int64_t importedBefore(RecordStore& store, const std::string& path, const std::string& hash) {
    std::vector<Record> found;
    if (!recordsWithHash(store, hash, found)) {
        return 0;
    }
    for (const Record& record : found) {
        // Path and values must both match: the same file with changed values is imported anew, and
        // so are equal values under another path. The file's time plays no part.
        if (record.operation == "import" && record.sourceName == path) {
            return record.id;
        }
    }
    return 0;
}

bool importFile(const Options& options, const Io& io, RecordStore& store, const std::string& path) {
    FileRead file = readParameters(path, options.dosFile ? FileRules::Dos : FileRules::Console);
    if (!file.ok) {
        say(io, "%s: %s; not imported", path.c_str(), file.problem.c_str());
        return false;
    }
    // record refers into run, so run must live until the append. The source is a file, so the port
    // identity is cleared and the time is replaced by the file's own.
    RunRecord run = beginRunRecord(options, "import", path);
    Record& record = run.record;
    record.portIdentity.clear();
    record.values = recordedValuesOf(file.values);
    record.sourceName = path;
    record.sourceHash = contentHash(file.values);
    record.time = fileTime(path);
    record.outcome = outcomeWords(exitDone);
    int64_t earlier = importedBefore(store, path, record.sourceHash);
    if (earlier != 0) {
        say(io, "%s is in the record already as @%lld", path.c_str(), static_cast<long long>(earlier));
        // A repeat counts as success, so the same import can be run again and still end in
        // exitDone.
        return true;
    }
    // The append must come before the message below, which prints the record's id.
    if (!appendRecord(store, record)) {
        say(io, "%s: not imported: %s", path.c_str(), store.problem.c_str());
        return false;
    }
    say(io, "%s imported as @%lld%s%s", path.c_str(), static_cast<long long>(record.id),
        record.controller.empty() ? "" : " of ", record.controller.c_str());
    return true;
}

int commandRecord(const Options& options, const Io& io) {
    if (options.operands[0] != "import") {
        say(io, "record takes import FILE...");
        return exitUsage;
    }
    RecordStore store;
    if (!openRunRecord(options, io, store, RecordAccess::Append)) {
        return exitFileFailed;
    }
    bool all = true;
    for (size_t i = 1; i < options.operands.size(); ++i) {
        // importFile stands left of && so that it runs for each file; the other way round, the
        // first failure would skip the rest.
        all = importFile(options, io, store, options.operands[i]) && all;
    }
    closeRecordStore(store);
    return all ? exitDone : exitFileFailed;
}

}  // namespace

extern const RunCommand runRecord = commandRecord;

}  // namespace kt7
