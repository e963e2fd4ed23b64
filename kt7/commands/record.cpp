// kt7 record import FILE...: earlier parameter files and backups into the
// service record, each at its file's time, read as strictly as any file kt7
// writes from. kt7 record which FILE...: the controllers whose values each
// file holds.
#include <chrono>
#include <filesystem>

#include "kt7/command_record.h"
#include "kt7/files.h"
#include "kt7/record/utc_time.h"

namespace kt7 {

namespace {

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
        return true;
    }
    if (!appendRecord(store, record)) {
        say(io, "%s: not imported: %s", path.c_str(), store.problem.c_str());
        return false;
    }
    say(io, "%s imported as @%lld%s%s", path.c_str(), static_cast<long long>(record.id),
        record.controller.empty() ? "" : " of ", record.controller.c_str());
    return true;
}

// Whose values a file holds: each record that read or backed up the same
// values, newest first, one line a file.
bool whichFile(const Options& options, const Io& io, RecordStore& store, const std::string& path) {
    FileRead file = readParameters(path, options.dosFile ? FileRules::Dos : FileRules::Console);
    if (!file.ok) {
        say(io, "%s: %s", path.c_str(), file.problem.c_str());
        return false;
    }
    std::vector<Record> found;
    if (!recordsWithHash(store, contentHash(file.values), found)) {
        say(io, "%s", store.problem.c_str());
        return false;
    }
    std::string line = path + ":";
    for (const Record& record : found) {
        line += " " + (record.controller.empty() ? record.portIdentity : record.controller) + " (@" +
                std::to_string(record.id) + " " + record.operation + " " + utcText(record.time) + ")";
    }
    print(io, line + (found.empty() ? " in no record\n" : "\n"));
    return true;
}

int commandRecord(const Options& options, const Io& io) {
    const std::string& verb = options.operands[0];
    if (verb != "import" && verb != "which") {
        say(io, "record takes import FILE... or which FILE...");
        return exitUsage;
    }
    RecordStore store;
    if (!openRunRecord(options, io, store, verb == "import" ? RecordAccess::Append : RecordAccess::ReadOnly)) {
        return exitFileFailed;
    }
    bool all = true;
    for (size_t i = 1; i < options.operands.size(); ++i) {
        const std::string& path = options.operands[i];
        all = (verb == "import" ? importFile(options, io, store, path) : whichFile(options, io, store, path)) && all;
    }
    closeRecordStore(store);
    return all ? exitDone : exitFileFailed;
}

}  // namespace

extern const RunCommand runRecord = commandRecord;

}  // namespace kt7
