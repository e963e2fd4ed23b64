#pragma once
// The one bench of a kt7 serve run: the port, the three columns and the
// transfer under way, and the operations the page's buttons call, each made
// of kt7's own session, compare and write steps. A transfer holds the port for
// its whole run; a second one meanwhile is refused, not queued. Everything
// else (the table, edits, files) is served alongside.
#include <mutex>
#include <string>
#include <nlohmann/json.hpp>

#include "core/setting_report.h"
#include "kt7/serve/bench_model.h"
#include "kt7/session.h"

struct Bench {
    std::mutex stateMutex;  // guards columns, progress and lastOutcome
    BenchColumns columns;
    TransferProgress progress;
    nlohmann::json lastOutcome;  // the last transfer's outcome; null before the first
    std::mutex portMutex;        // held for the whole of a transfer
    std::string portName;        // fixed from the start
    Session session;             // touched only while portMutex is held
    bool portOpen = false;
};

void initBench(Bench& bench, const std::string& portName);
// Tries the port at start; false when it could not be opened yet (each
// transfer tries again).
bool openBenchPort(Bench& bench);
// "port busy: cannot open port P: the system's reason".
std::string portBusyWords(const Bench& bench);
// kt7's time-stamped transfer log; false when the file cannot be opened.
bool openBenchLog(Bench& bench, const std::string& path);
void closeBench(Bench& bench);

struct BenchReply {
    int status;  // HTTP status: 200 also for a transfer that failed (its "ok" says so)
    nlohmann::json body;
};

// Verify, write, edits and downloads need a buffer that a read or a load filled.
BenchReply readController(Bench& bench);
BenchReply verifyController(Bench& bench);
// As kt7 write: backup read and save, the differing slots written and
// confirmed, a verify of all 64; the clock slots only with includeClock.
BenchReply writeController(Bench& bench, bool includeClock);

BenchReply editBufferSlot(Bench& bench, int address, const std::string& body);
BenchReply loadParameterText(Bench& bench, const std::string& fileName, const std::string& bytes);

nlohmann::json benchState(Bench& bench);
nlohmann::json benchProgress(Bench& bench);
// The downloads of the buffer; refused (409) while it is empty.
BenchReply bufferParameterFile(Bench& bench, std::string& text);
BenchReply bufferReport(Bench& bench, ReportLanguage language, std::string& text);
