/*
 * Runs the bench's reads, verifies and writes over the serial line and keeps the table that they
 * and the page's edits share. A transfer holds portMutex for its whole length, while stateMutex is
 * taken briefly for the table, the progress and the kept outcome, so that the page can poll
 * meanwhile; where both are held, portMutex comes first. runTransfer checks the version, has
 * snapshots taken under the state lock, opens the port, lets the slots be walked and publishes the
 * outcome. Edits and loaded files do without the port and change the table under stateMutex alone.
 */
#include "kt7/serve/bench_session.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "kt7/compare.h"
#include "kt7/files.h"
#include "kt7/line_words.h"
#include "kt7/output.h"
#include "kt7/serve/bench_requests.h"
#include "kt7/serve/bench_state.h"
#include "kt7/serve/bench_words.h"
#include "kt7/slot_values.h"
#include "kt7/write_flow.h"
#include "platform/process/local_time.h"

using namespace platform;
using namespace core;
using namespace serial_link;

namespace kt7 {

using nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr size_t fileNameLimit = 255;

// Reads bench.progress, so the caller must hold stateMutex, as for the other functions here whose
// names end in Locked.
BenchReply busyReplyLocked(const Bench& bench) {
    return refusal(409, "busy: a " + bench.progress.operation + " is running; this request was refused, not queued");
}

// kt7's progress callback for one phase of a transfer: the walk tells 0 of
// its total first, then each slot done. A walk that reads each slot several
// times counts its reads, so that the bar and the time left show the work
// there is, not the slots.
Progress phaseProgress(Bench& bench, const std::string& phase, int readsPerSlot = 1) {
    // The callback locks stateMutex itself, so a walk must run without it. The phase is captured
    // by copy, as the callback outlives the caller's string. With two reads per slot, 10 slots
    // done of 64 count as 20 of 128 on top of phaseBase.
    return [&bench, phase, readsPerSlot](int done, int total) {
        std::lock_guard<std::mutex> lock(bench.stateMutex);
        if (done == 0) {
            startPhase(bench.progress, phase, total * readsPerSlot, readsPerSlot > 1 ? "read" : "slot");
        }
        bench.progress.done = bench.progress.phaseBase + done * readsPerSlot;
    };
}

// A cancel stops the walk after the slot in progress.
std::function<bool()> stopOf(Bench& bench) {
    return [&bench] { return bench.stopAsked.load(); };
}

json failedOutcome(const char* operation, const std::string& message) {
    return json{{"operation", operation}, {"ok", false}, {"message", message}};
}

// The caller must hold portMutex, which also guards portOpen and portSuspect. A failed opening
// leaves portOpen false, so that the next transfer tries again.
bool ensurePortOpen(Bench& bench) {
    if (bench.portOpen && (bench.portSuspect || portLeadsElsewhere(bench.session))) {
        closeSession(bench.session);
        bench.portOpen = false;
    }
    bench.portSuspect = false;
    if (!bench.portOpen) {
        bench.portOpen = openSession(bench.session, bench.portName);
    }
    return bench.portOpen;
}

// What a transfer needs before it holds the port: checks and snapshots made
// under the state lock, and the slots it will walk in all.
struct TransferStart {
    BenchReply refused{0, nullptr};  // status 0: go ahead
    int total = slotCount;
};

// Runs one transfer with the port held; its outcome is kept for the page. A
// held port refuses at once; a port that cannot be opened says so. A transfer
// that lost the line, or a port whose name leads to another node now, has the
// port opened again by the next one, so that an adapter unplugged and plugged
// in again needs no restart.
template <typename Prepare, typename Transfer>
BenchReply runTransfer(Bench& bench, const char* operation, int64_t version, Prepare prepare, Transfer transfer) {
    // Taken without waiting and held until the function returns. The state lock at the end is
    // released before it, so whoever gets portMutex next finds the outcome stored and running
    // false.
    std::unique_lock<std::mutex> port(bench.portMutex, std::try_to_lock);
    {
        std::lock_guard<std::mutex> lock(bench.stateMutex);
        if (!port.owns_lock()) {
            return busyReplyLocked(bench);
        }
        std::string stale = staleWords(bench, version);
        if (!stale.empty()) {
            return refusalWithState(bench, stale);
        }
        // The version check, the preparation and the start share one hold of stateMutex, so that
        // no edit can slip in between what was checked and what was copied.
        TransferStart start = prepare();
        if (start.refused.status != 0) {
            return start.refused;
        }
        // Reset in the same locked block that starts the progress: a cancel left from the transfer
        // before cannot stop this one, and one that comes after the block is not wiped out.
        bench.stopAsked = false;
        startTransfer(bench.progress, operation, start.total, SteadyClock::now());
    }
    // Begun before the port is opened, so that a port that cannot be opened also gives the record
    // an outcome.
    beginBenchRecord(bench, operation);
    json outcome = ensurePortOpen(bench) ? transfer() : failedOutcome(operation, portOpenWords(bench));
    endBenchRecord(bench, outcome);
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    bench.progress.running = false;
    bench.lastOutcome = outcome;
    // Status 200 says that the request was taken up; whether the transfer succeeded stands in the
    // outcome's ok.
    return {200, outcome};
}

TransferStart goAhead(int total = slotCount) {
    TransferStart start;
    start.total = total;
    return start;
}

json addressesJson(const std::vector<int>& addresses) {
    json list = json::array();
    for (int address : addresses) {
        list.push_back({{"address", address}, {"name", slotName(address)}});
    }
    return list;
}

json differencesJson(const std::vector<SlotDifference>& differences) {
    json list = json::array();
    for (const SlotDifference& difference : differences) {
        list.push_back(json(differenceJson(difference, benchSides)));
    }
    return list;
}

json verifyJson(const VerifyView& view) {
    return json{{"differences", differencesJson(view.settings.differences)},
                {"clock", differencesJson(view.clock)},
                {"silent", addressesJson(view.settings.unanswered)}};
}

// A value the slot does not take is never sent: the controller would work
// with a setting that has no meaning, or the write could not be confirmed and
// would leave the controller half written. Empty when every value fits.
std::string firstUnfitting(const ConsoleBuffer& buffer, const std::vector<int>& slots) {
    for (int address : slots) {
        ValueCheck check = checkSlotValue(address, buffer.getValue(address), SlotCodes::ChoicesOnly);
        if (!check.ok) {
            return check.reason;
        }
    }
    return "";
}

// The clock slots that differ but stay as they are.
std::vector<int> clockLeftAlone(const WriteResult& result) {
    std::vector<int> leftAlone;
    for (const SlotDifference& difference : result.planned.differences) {
        bool sent = std::find(result.toWrite.begin(), result.toWrite.end(), difference.address) != result.toWrite.end();
        if (isClockSlot(difference.address) && !sent) {
            leftAlone.push_back(difference.address);
        }
    }
    return leftAlone;
}

// The controller after a write that stopped: what the backup read held, with
// the slots confirmed since.
ControllerRead controllerAfterStop(const WriteResult& result, const ConsoleBuffer& wanted) {
    ControllerRead now = result.before;
    for (int address : result.written.confirmed) {
        now.values.setValue(address, wanted.getValue(address));
    }
    return now;
}

// A failure in any of the three stages counts: the backup read, the sending, where failedAt is
// negative unless a slot failed, or the verifying read. The next transfer then opens the port
// anew.
bool writeLostLine(const WriteResult& result) {
    return !result.before.failed.empty() || result.written.failedAt >= 0 || !result.after.failed.empty();
}

// The table after the write: what the controller holds as far as this run
// knows it.
void showWriteInTable(Bench& bench, const WriteResult& result, const ConsoleBuffer& wanted) {
    // Without a complete backup read there is no full picture of the controller, so the table
    // keeps what it showed.
    if (!result.before.failed.empty() || result.before.stopped) {
        return;
    }
    // result.after is taken only when a write ran through to its verifying read. Otherwise, also
    // for a declined write or one with nothing to send, the fresh backup read goes into the table
    // with the confirmed slots laid over it.
    bool verified = !result.toWrite.empty() && result.written.failedAt < 0 && !result.written.stopped &&
                    !result.after.stopped && !result.declined && result.backupSaved;
    setController(bench, verified ? result.after : controllerAfterStop(result, wanted));
}

// A slot whose write failed counts as sent, since its value may have reached the controller
// without the confirmation coming back.
bool sentAnything(const WriteResult& result) {
    return !result.written.confirmed.empty() || result.written.failedAt >= 0;
}

bool leftHalfWritten(const WriteResult& result) {
    return sentAnything(result) && (result.written.failedAt >= 0 || result.written.stopped);
}

// Keeps the backup in the list, marked with what it holds, and follows the
// job: it stays open while its writes leave the controller half-written and
// ends with one that sent all its slots.
JobBackups keepBackupLocked(Bench& bench, const WriteResult& result) {
    // Say a first write keeps backup A and stops half-way: before is A and jobBackup becomes A.
    // The next keeps backup B: before is still A, so B is marked as taken within the job, and
    // sending all its slots clears jobBackup. A third write's backup C then stands as its own
    // before.
    JobBackups backups{bench.jobBackup.empty() ? result.backupPath : bench.jobBackup, result.backupPath};
    bench.backups.push_back(BenchBackup{result.backupPath, backups.before != result.backupPath});
    // A run that sent nothing takes neither branch and leaves an open job open.
    if (leftHalfWritten(result)) {
        bench.jobBackup = backups.before;
    } else if (sentAnything(result)) {
        bench.jobBackup.clear();
    }
    return backups;
}

json writeOutcome(Bench& bench, WriteResult& result, const ConsoleBuffer& wanted, bool includeClock) {
    bool backupKept = result.backupSaved && !result.declined;  // a declined write keeps none
    JobBackups backups;
    if (backupKept) {
        // Made absolute before it is stored, since backupFile opens it later from the list.
        result.backupPath = fullPath(result.backupPath);
        std::lock_guard<std::mutex> lock(bench.stateMutex);
        backups = keepBackupLocked(bench, result);
    }
    showWriteInTable(bench, result, wanted);
    bench.portSuspect = writeLostLine(result);
    bool lineLost = lineWasLost(bench.session);
    json outcome = failedOutcome("write", writeWords(result, wanted, includeClock, lineLost, backups));
    outcome["lineLost"] = lineLost;
    bool cancelled = result.before.stopped || result.written.stopped || result.after.stopped;
    // The exit alone is not enough: a declined or cancelled write is reported as not ok whatever
    // it says.
    outcome["ok"] = result.exit == exitDone && !result.declined && !cancelled;
    outcome["cancelled"] = cancelled;
    outcome["written"] = result.written.confirmed;
    outcome["leftOut"] = clockLeftAlone(result);
    if (backupKept) {
        outcome["backup"] = result.backupPath;
        outcome["backupBefore"] = backups.before;
    }
    if (!result.after.read.empty() && !result.after.stopped) {
        outcome["verify"] = verifyJson(verifyView(result.after, wanted));
    }
    return outcome;
}

// One slot that did not answer is enough to say no: a plan made against it would rest on a value
// that was not read.
bool controllerFullyKnown(const Column& controller) {
    return controller.known &&
           std::none_of(std::begin(controller.silent), std::end(controller.silent), [](bool silent) { return silent; });
}

// The write as the page confirmed it must be the write the table makes now.
BenchReply checkWritePlanLocked(Bench& bench, const WriteRequest& request) {
    // The checks go from the table's state to the request: both columns known, same slots, same
    // values, values that fit. Status 0 lets the write go on.
    const BenchColumns& columns = bench.columns;
    if (!columns.buffer.known) {
        return emptyBufferReply();
    }
    if (!controllerFullyKnown(columns.controller)) {
        return refusalWithState(bench,
                                "read the controller first: a write lists what it changes against what "
                                "the controller holds");
    }
    WriteChoice choice;
    choice.includeClock = request.includeClock;
    // The plan is worked out again from the table and compared as a list, so a missing, repeated
    // or reordered slot is refused as well as a wrong one.
    std::vector<int> planned = slotsToWrite(columns.controller.values, columns.buffer.values, choice);
    if (!request.hasSlots || planned != request.slots) {
        return refusalWithState(bench, "the write names other slots than the table would send (" +
                                           addressList(planned) + "); nothing was written");
    }
    int changed = firstValueNotInBuffer(columns.buffer.values, request);
    if (changed >= 0) {
        int address = request.slots[size_t(changed)];
        return refusalWithState(bench, "the buffer holds " + std::to_string(columns.buffer.values.getValue(address)) +
                                           " at " + slotInWords(address) + ", not the " +
                                           std::to_string(request.values[size_t(changed)]) +
                                           " confirmed; nothing was written, look again");
    }
    std::string unfitting = firstUnfitting(columns.buffer.values, planned);
    if (!unfitting.empty()) {
        return refusal(409, unfitting + "; nothing was written");
    }
    return {0, nullptr};
}

// The backup read must find the controller as the page showed it, or the
// write would change other slots, or from other values, than confirmed.
bool controllerAsShown(const WriteResult& plan, const ConsoleBuffer& shown, const std::vector<int>& confirmed) {
    // Suppose slot 6 was shown as 80, the buffer wants 95 and the backup read finds 90. The slot
    // is still in toWrite, so the list comparison passes, and it is the value comparison, 90
    // against 80, that refuses.
    if (plan.toWrite != confirmed) {
        return false;
    }
    return std::all_of(confirmed.begin(), confirmed.end(),
                       [&](int address) { return plan.before.values.getValue(address) == shown.getValue(address); });
}

int writeTotal(size_t slots) {
    // The backup read and the verifying read each walk all slots, the sending its own: 3 slots
    // give 2 * 64 + 3 = 131 steps. With nothing to send, the backup read is all that is counted,
    // 64.
    return slots == 0 ? slotCount : 2 * slotCount + int(slots);
}

json runWrite(Bench& bench, const WriteRequest& request, const ConsoleBuffer& wanted, const ConsoleBuffer& shown) {
    WriteHooks hooks;
    hooks.reading = phaseProgress(bench, "reading the controller for the backup");
    hooks.writing = phaseProgress(bench, "writing and confirming the slots that differ");
    hooks.verifying = phaseProgress(bench, "verifying all 64 slots");
    hooks.confirm = [&](const WriteResult& plan) { return controllerAsShown(plan, shown, request.slots); };
    hooks.stopWriting = stopOf(bench);
    hooks.stopReading = stopOf(bench);
    WriteChoice choice;
    choice.includeClock = request.includeClock;
    WriteResult result = writeParameterFile(bench.session, wanted, choice, "", hooks);
    json outcome = writeOutcome(bench, result, wanted, request.includeClock);
    keepBenchWrite(bench, result, request.note, outcome["ok"].get<bool>());
    return outcome;
}

json cancelledOutcome(const char* operation, const ControllerRead& read) {
    json outcome =
        failedOutcome(operation, std::string(operation) + " cancelled after " + std::to_string(read.read.size()) +
                                     " of 64 slots; the table is unchanged");
    outcome["cancelled"] = true;
    return outcome;
}

json readOutcome(Bench& bench, const ControllerRead& read, bool confirmed) {
    bench.portSuspect = !read.failed.empty();
    // Checked before the failures; in both cases the table is left alone, as a read of some slots
    // would mix old and new values.
    if (read.stopped) {
        return cancelledOutcome("read", read);
    }
    if (!read.failed.empty()) {
        json outcome =
            failedOutcome("read", failureAtWords(read, lineWasLost(bench.session)) + "; the table is unchanged");
        outcome["unsettled"] = addressesJson(read.unsettled);
        return outcome;
    }
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    setControllerLocked(bench, read);
    // The buffer takes the read values too, so edits not yet written are replaced and the two
    // columns agree afterwards.
    bench.columns.buffer = Column{true, read.values, {}};
    std::string words = confirmed ? "all 64 slots read into the buffer, each by two reads that agree"
                                  : "all 64 slots read into the buffer";
    return json{{"operation", "read"}, {"ok", true}, {"message", words}};
}

// A confirmed read reads each slot until two reads in a row agree (kt7 read
// --confirm's walk), so that a digit flipped on the line or the reply to the
// slot asked before cannot pass; it takes at least twice the time.
json runRead(Bench& bench, bool confirm) {
    int readsPerSlot = confirm ? confirmedReadsAtLeast : 1;
    const char* phase = confirm ? "reading all 64 slots, each until two reads agree" : "reading all 64 slots";
    // A switch on the session that later walks would inherit, so it is turned off right after this
    // one.
    bench.session.confirmReads = confirm;
    ControllerRead read = readSlots(bench.session, allAddresses(), OnFailure::Stop,
                                    phaseProgress(bench, phase, readsPerSlot), stopOf(bench));
    bench.session.confirmReads = false;
    json outcome = readOutcome(bench, read, confirm);
    outcome["confirmed"] = confirm;
    keepBenchRead(bench, read, outcome["ok"].get<bool>());
    return outcome;
}

// Updates the controller column and leaves the buffer as it is. The ok rests on the settings
// alone; clock differences are listed in the answer without making the verify fail.
json verifyOutcome(Bench& bench, const ControllerRead& read, const ConsoleBuffer& wanted) {
    bench.portSuspect = !read.failed.empty();
    if (read.stopped) {
        return cancelledOutcome("verify", read);
    }
    setController(bench, read);
    VerifyView view = verifyView(read, wanted);
    return json{{"operation", "verify"},
                {"ok", noDifference(view.settings)},
                {"message", verifyWords(view)},
                {"verify", verifyJson(view)}};
}

}  // namespace

std::string portOpenWords(const Bench& bench) {
    const char* problem = bench.session.port.problem;
    return "cannot open port " + bench.portName + (*problem != '\0' ? ": " + std::string(problem) : "");
}

void initBench(Bench& bench, const std::string& portName) {
    bench.portName = portName;
    bench.backupFolder = fullPath(".");
}

// Waits for the port, unlike runTransfer, which refuses when it is held.
bool openBenchPort(Bench& bench) {
    std::lock_guard<std::mutex> lock(bench.portMutex);
    return ensurePortOpen(bench);
}

bool openBenchLog(Bench& bench, const std::string& path) {
    std::lock_guard<std::mutex> lock(bench.portMutex);
    bench.session.portName = bench.portName;
    return openTransferLog(bench.session, path);
}

// Waits for a running transfer without asking it to stop; calling stopTransferAndWait beforehand
// does the asking.
void closeBench(Bench& bench) {
    std::lock_guard<std::mutex> lock(bench.portMutex);
    closeSession(bench.session);
    bench.portOpen = false;
}

// The body is parsed before any lock is taken, so a malformed request gets its 400 even while a
// transfer runs. The total counts reads rather than slots, to match what phaseProgress reports for
// a confirmed read.
BenchReply readController(Bench& bench, int64_t version, const std::string& body) {
    ReadRequest request;
    std::string problem = parseReadRequest(body, request);
    if (!problem.empty()) {
        return refusal(400, problem);
    }
    int total = (request.confirm ? confirmedReadsAtLeast : 1) * slotCount;
    return runTransfer(
        bench, "read", version, [total] { return goAhead(total); },
        [&bench, &request] { return runRead(bench, request.confirm); });
}

BenchReply verifyController(Bench& bench, int64_t version) {
    ConsoleBuffer wanted;
    // Copies the buffer under stateMutex, so that the comparison after the walk is with the values
    // of the moment the verify began.
    auto prepare = [&bench, &wanted] {
        TransferStart start = goAhead();
        if (!bench.columns.buffer.known) {
            start.refused = emptyBufferReply();
        }
        wanted = bench.columns.buffer.values;
        return start;
    };
    return runTransfer(bench, "verify", version, prepare, [&bench, &wanted] {
        // Goes on past a slot that does not answer, so that one silent slot does not hide the
        // state of the rest.
        ControllerRead read =
            readSlots(bench.session, allAddresses(), OnFailure::GoOn, phaseProgress(bench, "verifying all 64 slots"));
        json outcome = verifyOutcome(bench, read, wanted);
        keepBenchRead(bench, read, outcome["ok"].get<bool>());
        return outcome;
    });
}

BenchReply writeController(Bench& bench, int64_t version, const std::string& body) {
    WriteRequest request;
    std::string problem = parseWriteRequest(body, request);
    if (!problem.empty()) {
        return refusal(400, problem);
    }
    ConsoleBuffer wanted, shown;
    // checkWritePlanLocked works on the same columns that are copied here, under one lock, so
    // wanted and shown are just what was checked.
    auto prepare = [&] {
        TransferStart start = goAhead(writeTotal(request.slots.size()));
        start.refused = checkWritePlanLocked(bench, request);
        wanted = bench.columns.buffer.values;
        shown = bench.columns.controller.values;
        return start;
    };
    return runTransfer(bench, "write", version, prepare, [&] { return runWrite(bench, request, wanted, shown); });
}

// Raises the flags and returns without waiting. It must not take portMutex, which the transfer
// holds until its end.
BenchReply cancelTransfer(Bench& bench) {
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    if (!bench.progress.running) {
        return refusal(409, "no transfer is running");
    }
    bench.stopAsked = true;
    bench.progress.stopping = true;
    return {200,
            json{{"ok", true}, {"message", "the " + bench.progress.operation + " stops after the slot in progress"}}};
}

bool stopTransferAndWait(Bench& bench) {
    bool running = cancelTransfer(bench).status == 200;
    // Getting portMutex is the wait itself. cancelTransfer has let go of stateMutex by now, which
    // the transfer needs to finish. The lock ends with the return, so it does not keep a new
    // transfer from starting.
    std::lock_guard<std::mutex> wait(bench.portMutex);
    return running;
}

BenchReply editBufferSlot(Bench& bench, int64_t version, int address, const std::string& body) {
    if (address < 0 || address >= slotCount) {
        return refusal(404, "there is no slot " + std::to_string(address) + "; slots are 0 to 63");
    }
    int32_t value = 0;
    // With exceptions off, malformed JSON gives a discarded value, which is no object and so is
    // refused by parseSlotValue.
    if (!parseSlotValue(json::parse(body, nullptr, false), value)) {
        return refusal(400, "give the value as {\"value\": N}, N a whole number of 32 bits");
    }
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    std::string refused = editRefusedWords(bench, version);
    if (!refused.empty()) {
        return refusalWithState(bench, refused);
    }
    if (!bench.columns.buffer.known) {
        return emptyBufferReply();
    }
    // Stored even when the slot does not take the value: the reply's fits says so, and
    // checkWritePlanLocked refuses to write it.
    bench.columns.buffer.values.setValue(address, value);
    tableChanged(bench);
    return {200, json{{"ok", true},
                      {"address", address},
                      {"value", value},
                      {"fits", checkSlotValue(address, value, SlotCodes::ChoicesOnly).ok},
                      {"version", bench.version}}};
}

BenchReply loadParameterText(Bench& bench, int64_t version, const std::string& fileName, const std::string& bytes) {
    // A copy, because textKindProblem may cut off a byte-order mark. The text is read in full
    // before the lock is taken, so that a refused file leaves the table untouched.
    std::string text = bytes;
    std::string kind = textKindProblem(text);
    if (!kind.empty()) {
        return refusal(400, kind + "; nothing was loaded");
    }
    FileRead file = readParameterText(text);
    if (!file.ok) {
        return refusal(400, file.problem + "; nothing was loaded");
    }
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    std::string refused = editRefusedWords(bench, version);
    if (!refused.empty()) {
        return refusalWithState(bench, refused);
    }
    // File and buffer start out equal, with no slot marked silent; the controller column is not
    // touched.
    bench.columns.file = Column{true, file.values, {}};
    bench.columns.buffer = Column{true, file.values, {}};
    bench.columns.fileName = fileName.substr(0, fileNameLimit);
    tableChanged(bench);
    return {200, json{{"ok", true}, {"version", bench.version}}};
}

// The text is filled only with status 200, and the body stays null because the route sends the
// text instead.
BenchReply bufferParameterFile(Bench& bench, std::string& text) {
    if (!bufferFilled(bench)) {
        return emptyBufferReply();
    }
    text = parameterFileText(bufferSnapshot(bench));
    return {200, nullptr};
}

BenchReply bufferReport(Bench& bench, ReportLanguage language, std::string& text) {
    if (!bufferFilled(bench)) {
        return emptyBufferReply();
    }
    text = settingReportText(bufferSnapshot(bench), language, ReportForm::Console);
    return {200, nullptr};
}

BenchReply backupFile(Bench& bench, const std::string& name, std::string& text) {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(bench.stateMutex);
        for (const BenchBackup& backup : bench.backups) {
            // The name is matched against this run's list and is not used as a path itself. Should
            // two backups share a file name, the later one is given.
            path = std::filesystem::path(backup.path).filename().string() == name ? backup.path : path;
        }
    }
    std::ifstream file(path, std::ios::binary);
    if (path.empty() || !file) {
        return refusal(404, "no backup of this run has that name");
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    text = bytes.str();
    return {200, nullptr};
}

}  // namespace kt7
