#pragma once
// The one bench of a kt7 serve run: the port, the three columns and the
// transfer under way, and the operations the page's buttons call, each made
// of kt7's own session, compare and write steps. A transfer holds the port for
// its whole run; a second one meanwhile is refused, not queued. The table and
// the downloads are served alongside; edits and loads wait for the transfer's
// end (they are refused meanwhile), so that nothing a transfer puts in the
// table overwrites them unseen.
//
// Every change of the table gets a new version. Each request that changes
// something names the version its page showed and is refused (409, with the
// table as it stands) when the table has changed since: a page never acts on
// values it did not show.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "core/setting_report.h"
#include "kt7/serve/bench_model.h"
#include "kt7/serve/bench_record.h"
#include "kt7/session.h"

namespace kt7 {

// A request that named no version.
constexpr int64_t noVersion = -1;

// A backup this run saved. A write that stopped halfway leaves the
// controller half-written; the writes after it, until one goes through, are
// the same job, and their backups hold that half-written state: only the
// job's first backup holds the controller as it was before.
struct BenchBackup {
    std::string path;  // in full
    bool halfWritten = false;
};

struct Bench {
    std::mutex stateMutex;  // guards the fields up to portMutex
    BenchColumns columns;
    int64_t version = 1;  // of columns; new with every change
    TransferProgress progress;
    nlohmann::json lastOutcome;        // the last transfer's outcome; null before the first
    std::vector<BenchBackup> backups;  // this run's, in the order saved
    std::string jobBackup;             // the first backup of a job left half-written; empty when none is
    std::string backupFolder;          // where they go: the working folder, in full
    std::atomic<bool> stopAsked{false};
    std::mutex portMutex;  // held for the whole of a transfer
    std::string portName;  // fixed from the start
    Session session;       // touched only while portMutex is held
    bool portOpen = false;
    bool portSuspect = false;  // the last transfer lost the line: open it again
    BenchRecording recording;  // its run touched only while portMutex is held
};

void initBench(Bench& bench, const std::string& portName);
// Tries the port at start; false when it could not be opened yet (each
// transfer tries again).
bool openBenchPort(Bench& bench);
// "cannot open port P: the system's reason".
std::string portOpenWords(const Bench& bench);
// kt7's time-stamped transfer log; false when the file cannot be opened.
bool openBenchLog(Bench& bench, const std::string& path);
void closeBench(Bench& bench);

struct BenchReply {
    int status;  // HTTP status: 200 also for a transfer that failed (its "ok" says so)
    nlohmann::json body;
};

// Verify, write, edits and downloads need a buffer that a read or a load filled.
// The body: none, {} or {"confirm": false} for one read of each slot;
// {"confirm": true} reads each until two reads in a row agree, and a slot
// whose reads never agree fails the read as a silent one does.
BenchReply readController(Bench& bench, int64_t version, const std::string& body);
BenchReply verifyController(Bench& bench, int64_t version);
// As kt7 write: backup read and save, the differing slots written and
// confirmed, a verify of all 64. The body: {"includeClock": bool, "slots":
// [addresses]}, the slots the page showed; the write goes ahead only while
// they are what the controller as last read and the buffer make, and stops
// before sending anything when the backup read finds the controller changed.
BenchReply writeController(Bench& bench, int64_t version, const std::string& body);
// The transfer under way stops after the slot in progress.
BenchReply cancelTransfer(Bench& bench);
// For the end of the program: asks a running transfer to stop after its slot
// in progress, and waits for it; false when none ran.
bool stopTransferAndWait(Bench& bench);

BenchReply editBufferSlot(Bench& bench, int64_t version, int address, const std::string& body);
BenchReply loadParameterText(Bench& bench, int64_t version, const std::string& fileName, const std::string& bytes);

nlohmann::json benchState(Bench& bench);
nlohmann::json benchProgress(Bench& bench);
// The downloads of the buffer; refused (409) while it is empty.
BenchReply bufferParameterFile(Bench& bench, std::string& text);
BenchReply bufferReport(Bench& bench, core::ReportLanguage language, std::string& text);
// A backup this run saved, by its file name; 404 for any other name.
BenchReply backupFile(Bench& bench, const std::string& name, std::string& text);
// kt7-<port>-2026-12-25-1430<suffix>.txt, the port as a backup names it.
std::string downloadName(const Bench& bench, const std::string& suffix);

}  // namespace kt7
