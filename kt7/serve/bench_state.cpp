#include "kt7/serve/bench_state.h"

#include <chrono>
#include <ctime>
#include <filesystem>

#include "kt7/backup_file.h"
#include "platform/process/local_time.h"

using namespace core;
using namespace platform;

namespace kt7 {

using nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

namespace {

const char backupPrefix[] = "kt7-backup-";
const char backupStamp[] = "-YYYYMMDD-HHMMSS.txt";

// The port as a backup's name carries it, where a file name may hold it.
// The name is made for a real day: Windows' strftime writes nothing for the
// day zero of std::tm{}, which would leave no stamp to cut off.
std::string portInFileNames(const Bench& bench) {
    std::tm someDay{};
    someDay.tm_year = 2000 - 1900;
    someDay.tm_mday = 1;
    std::string backup = backupFileName(bench.portName, someDay);
    const size_t prefix = sizeof backupPrefix - 1;
    return backup.substr(prefix, backup.size() - prefix - (sizeof backupStamp - 1));
}

// A backup's name is stamped when it is saved, after its read: the page can
// tell its form beforehand, never the name itself.
std::string backupNameForm(const Bench& bench) {
    return backupPrefix + portInFileNames(bench) + backupStamp;
}

json backupsJson(const std::vector<BenchBackup>& backups) {
    json list = json::array();
    for (const BenchBackup& backup : backups) {
        list.push_back({{"name", std::filesystem::path(backup.path).filename().string()},
                        {"path", backup.path},
                        {"holds", backup.halfWritten ? "half-written" : "before"}});
    }
    return list;
}

// What the table's answer is made of, copied under the state lock and made
// into JSON without it: a transfer takes that lock between its slots, and the
// line must never wait while a handler builds an answer.
struct StateCopy {
    BenchColumns columns;
    int64_t version = 0;
    TransferProgress progress;
    json outcome;
    std::vector<BenchBackup> backups;
    std::string jobBackup;
};

StateCopy copyStateLocked(const Bench& bench) {
    return StateCopy{bench.columns, bench.version, bench.progress, bench.lastOutcome, bench.backups, bench.jobBackup};
}

// The port and the backup folder are fixed from the start.
json stateJson(const Bench& bench, const StateCopy& copy) {
    return json{{"port", bench.portName},
                {"version", copy.version},
                {"fileName", copy.columns.fileName},
                {"slots", slotRowsJson(copy.columns)},
                {"progress", progressJson(copy.progress, SteadyClock::now())},
                {"outcome", copy.outcome},
                {"backupFolder", bench.backupFolder},
                {"backupName", backupNameForm(bench)},
                {"jobBackup", copy.jobBackup.empty() ? json(nullptr) : json(copy.jobBackup)},
                {"backups", backupsJson(copy.backups)}};
}

std::string minuteStamp() {
    std::tm when = localTimeOf(std::time(nullptr));
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M", &when);
    return stamp;
}

}  // namespace

BenchReply refusal(int status, const std::string& words) {
    return {status, json{{"ok", false}, {"error", words}}};
}

BenchReply refusalWithState(Bench& bench, const std::string& words) {
    BenchReply reply = refusal(409, words);
    reply.body["state"] = stateLocked(bench);
    return reply;
}

std::string staleWords(const Bench& bench, int64_t version) {
    if (version == noVersion) {
        return "the request names no table version; reload the page";
    }
    if (version != bench.version) {
        return "the table has changed since this page showed it (another tab or program); nothing was done, "
               "the page shows it now";
    }
    return "";
}

void tableChanged(Bench& bench) {
    ++bench.version;
}

BenchReply emptyBufferReply() {
    return refusal(409, "the buffer is empty: read the controller or load a file first");
}

void setControllerLocked(Bench& bench, const ControllerRead& read) {
    Column& controller = bench.columns.controller;
    controller.known = true;
    controller.values = read.values;
    for (int address = 0; address < slotCount; ++address) {
        controller.silent[address] = std::find(read.failed.begin(), read.failed.end(), address) != read.failed.end();
    }
    tableChanged(bench);
}

void setController(Bench& bench, const ControllerRead& read) {
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    setControllerLocked(bench, read);
}

std::string fullPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? path : full.lexically_normal().string();
}

json stateLocked(Bench& bench) {
    return stateJson(bench, copyStateLocked(bench));
}

std::string editRefusedWords(const Bench& bench, int64_t version) {
    if (bench.progress.running) {
        return "a " + bench.progress.operation + " is running: the table takes changes again once it has ended";
    }
    return staleWords(bench, version);
}

ConsoleBuffer bufferSnapshot(Bench& bench) {
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    return bench.columns.buffer.values;
}

bool bufferFilled(Bench& bench) {
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    return bench.columns.buffer.known;
}

json benchState(Bench& bench) {
    StateCopy copy;
    {
        std::lock_guard<std::mutex> lock(bench.stateMutex);
        copy = copyStateLocked(bench);
    }
    return stateJson(bench, copy);
}

json benchProgress(Bench& bench) {
    TransferProgress progress;
    int64_t version = 0;
    {
        std::lock_guard<std::mutex> lock(bench.stateMutex);
        progress = bench.progress;
        version = bench.version;
    }
    json answer = progressJson(progress, SteadyClock::now());
    answer["version"] = version;
    return answer;
}

std::string downloadName(const Bench& bench, const std::string& suffix) {
    return "kt7-" + portInFileNames(bench) + "-" + minuteStamp() + suffix + ".txt";
}

}  // namespace kt7
