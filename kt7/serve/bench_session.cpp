#include "kt7/serve/bench_session.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "kt7/compare.h"
#include "kt7/files.h"
#include "kt7/output.h"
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
constexpr int clockSlotCount = 2;

json stateLocked(Bench& bench);

BenchReply refusal(int status, const std::string& words) {
    return {status, json{{"ok", false}, {"error", words}}};
}

// A refusal that carries the table as it stands, so that the page shows what
// the request would have acted on.
BenchReply refusalWithState(Bench& bench, const std::string& words) {
    BenchReply reply = refusal(409, words);
    reply.body["state"] = stateLocked(bench);
    return reply;
}

std::string plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Empty when the request was made from the table as it stands.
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

BenchReply busyReplyLocked(const Bench& bench) {
    return refusal(409, "busy: a " + bench.progress.operation + " is running; this request was refused, not queued");
}

// kt7's progress callback for one phase of a transfer: the walk tells 0 of
// its total first, then each slot done.
Progress phaseProgress(Bench& bench, const std::string& phase) {
    return [&bench, phase](int done, int) {
        std::lock_guard<std::mutex> lock(bench.stateMutex);
        if (done == 0) {
            startPhase(bench.progress, phase);
        }
        bench.progress.done = bench.progress.phaseBase + done;
    };
}

// A cancel stops the walk after the slot in progress.
std::function<bool()> stopOf(Bench& bench) {
    return [&bench] { return bench.stopAsked.load(); };
}

json failedOutcome(const char* operation, const std::string& message) {
    return json{{"operation", operation}, {"ok", false}, {"message", message}};
}

bool ensurePortOpen(Bench& bench) {
    if (bench.portOpen && bench.portSuspect) {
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

// A failed transfer's words, and after them what broke the line where
// something did (a serial device server's connection lost).
json withLineProblem(const Bench& bench, json outcome) {
    const char* problem = bench.session.port.problem;
    if (!outcome.value("ok", true) && *problem != '\0' && outcome.contains("message")) {
        outcome["message"] = outcome["message"].get<std::string>() + "; " + problem;
    }
    return outcome;
}

// Runs one transfer with the port held; its outcome is kept for the page. A
// held port refuses at once; a port that cannot be opened says so. A transfer
// that lost the line has the port opened again by the next one, so that an
// adapter unplugged and plugged in again needs no restart.
template <typename Prepare, typename Transfer>
BenchReply runTransfer(Bench& bench, const char* operation, int64_t version, Prepare prepare, Transfer transfer) {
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
        TransferStart start = prepare();
        if (start.refused.status != 0) {
            return start.refused;
        }
        bench.stopAsked = false;
        startTransfer(bench.progress, operation, start.total, SteadyClock::now());
    }
    beginBenchRecord(bench, operation);
    json outcome =
        ensurePortOpen(bench) ? withLineProblem(bench, transfer()) : failedOutcome(operation, portOpenWords(bench));
    endBenchRecord(bench, outcome);
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    bench.progress.running = false;
    bench.lastOutcome = outcome;
    return {200, outcome};
}

TransferStart goAhead(int total = slotCount) {
    TransferStart start;
    start.total = total;
    return start;
}

BenchReply emptyBufferReply() {
    return refusal(409, "the buffer is empty: read the controller or load a file first");
}

// The controller column after a walk; unanswered slots show as such.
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

json addressesJson(const std::vector<int>& addresses) {
    json list = json::array();
    for (int address : addresses) {
        list.push_back({{"address", address}, {"name", slotName(address)}});
    }
    return list;
}

std::vector<int> clockAddresses() {
    std::vector<int> clock;
    for (int address = 0; address < slotCount; ++address) {
        if (isClockSlot(address)) {
            clock.push_back(address);
        }
    }
    return clock;
}

json differencesJson(const std::vector<SlotDifference>& differences) {
    json list = json::array();
    for (const SlotDifference& difference : differences) {
        list.push_back(json(differenceJson(difference, benchSides)));
    }
    return list;
}

// A verify as the page tells it: the slots that settings live in, and the
// controller's own clock apart, which it keeps running by itself.
struct VerifyView {
    Comparison settings;
    std::vector<SlotDifference> clock;
};

VerifyView verifyView(const ControllerRead& read, const ConsoleBuffer& wanted) {
    VerifyView view;
    view.settings = compareSlots(read.values, wanted, read.failed, clockAddresses());
    for (const SlotDifference& difference : compareSlots(read.values, wanted, read.failed).differences) {
        if (isClockSlot(difference.address)) {
            view.clock.push_back(difference);
        }
    }
    return view;
}

json verifyJson(const VerifyView& view) {
    return json{{"differences", differencesJson(view.settings.differences)},
                {"clock", differencesJson(view.clock)},
                {"silent", addressesJson(view.settings.unanswered)}};
}

std::string clockWords(const std::vector<SlotDifference>& clock) {
    if (clock.empty()) {
        return "";
    }
    if (clock.size() == 1) {
        return "; the clock slot " + std::to_string(clock.front().address) + " differs";
    }
    return "; the clock slots 49 and 50 differ";
}

std::string verifyWords(const VerifyView& view) {
    const Comparison& settings = view.settings;
    if (noDifference(settings)) {
        return "the controller holds the buffer's values" + clockWords(view.clock);
    }
    std::string words;
    if (!settings.unanswered.empty()) {
        words = "no answer at " + slotInWords(settings.unanswered.front());
        if (settings.unanswered.size() > 1) {
            words += " and " + plural(settings.unanswered.size() - 1, "more slot", "more slots");
        }
        words += "; ";
    }
    int compared = slotCount - clockSlotCount;
    return words + std::to_string(settings.differences.size()) + " of " + std::to_string(compared) + " slots " +
           (settings.differences.size() == 1 ? "differs" : "differ") + clockWords(view.clock);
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

// The first failed slot of a read: "no answer at" it when nothing came, else what came.
std::string failureAtWords(const ControllerRead& read) {
    int address = read.failed.front();
    std::string words = failureWordsAt(read, address);
    if (words == failureWords(SlotRead{false, 0})) {
        return "no answer at " + slotInWords(address);
    }
    return slotInWords(address) + " " + words;
}

std::string addressList(const std::vector<int>& addresses) {
    std::string list;
    for (int address : addresses) {
        list += (list.empty() ? "" : ", ") + std::to_string(address);
    }
    return list;
}

// Why nothing was written, or empty when the write went ahead.
std::string writeStopWords(const WriteResult& result) {
    if (result.before.stopped) {
        return "cancelled during the backup read; nothing was written";
    }
    if (!result.before.failed.empty()) {
        return failureAtWords(result.before) + " while reading the backup; nothing was written";
    }
    if (!result.backupSaved) {
        return "the backup " + result.backupPath + " could not be saved; nothing was written";
    }
    if (result.declined) {
        return "the controller changed since it was last read; nothing was written, and the table shows what it "
               "holds now: check the slots and confirm again";
    }
    return "";
}

std::string settingsWords(const VerifyView& view, bool includeClock) {
    if (includeClock) {
        return verifyWords(view);
    }
    VerifyView settingsOnly = view;
    settingsOnly.clock.clear();
    return verifyWords(settingsOnly) + "; the clock slots 49 and 50 were left as they are";
}

std::string writeWords(const WriteResult& result, const ConsoleBuffer& wanted, bool includeClock) {
    std::string stopped = writeStopWords(result);
    if (!stopped.empty()) {
        return stopped;
    }
    const std::vector<int>& confirmed = result.written.confirmed;
    std::string backup = "; the backup " + result.backupPath + " holds what the controller held before";
    if (result.written.stopped) {
        return "cancelled: " + std::to_string(confirmed.size()) + " of " +
               plural(result.toWrite.size(), "slot", "slots") + " written (" + addressList(confirmed) +
               "), so the controller is half-written" + backup;
    }
    if (result.written.failedAt >= 0) {
        return "not confirmed at " + slotInWords(result.written.failedAt) + "; " +
               plural(confirmed.size(), "slot", "slots") + " before it written" + backup;
    }
    if (result.toWrite.empty()) {
        return "no slot to write: " + settingsWords(verifyView(result.before, wanted), includeClock);
    }
    std::string written = plural(confirmed.size(), "slot", "slots") + " written";
    if (result.after.stopped) {
        return written + " and confirmed; the verify was cancelled";
    }
    return written + "; " + settingsWords(verifyView(result.after, wanted), includeClock);
}

bool writeLostLine(const WriteResult& result) {
    return !result.before.failed.empty() || result.written.failedAt >= 0 || !result.after.failed.empty();
}

// The table after the write: what the controller holds as far as this run
// knows it.
void showWriteInTable(Bench& bench, const WriteResult& result, const ConsoleBuffer& wanted) {
    if (!result.before.failed.empty() || result.before.stopped) {
        return;
    }
    bool verified = !result.toWrite.empty() && result.written.failedAt < 0 && !result.written.stopped &&
                    !result.after.stopped && !result.declined && result.backupSaved;
    setController(bench, verified ? result.after : controllerAfterStop(result, wanted));
}

std::string fullPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? path : full.lexically_normal().string();
}

json writeOutcome(Bench& bench, WriteResult& result, const ConsoleBuffer& wanted, bool includeClock) {
    bool backupKept = result.backupSaved && !result.declined;  // a declined write keeps none
    if (backupKept) {
        result.backupPath = fullPath(result.backupPath);
        std::lock_guard<std::mutex> lock(bench.stateMutex);
        bench.backups.push_back(result.backupPath);
    }
    showWriteInTable(bench, result, wanted);
    bench.portSuspect = writeLostLine(result);
    json outcome = failedOutcome("write", writeWords(result, wanted, includeClock));
    bool cancelled = result.before.stopped || result.written.stopped || result.after.stopped;
    outcome["ok"] = result.exit == exitDone && !result.declined && !cancelled;
    outcome["cancelled"] = cancelled;
    outcome["written"] = result.written.confirmed;
    outcome["leftOut"] = clockLeftAlone(result);
    if (backupKept) {
        outcome["backup"] = result.backupPath;
    }
    if (!result.after.read.empty() && !result.after.stopped) {
        outcome["verify"] = verifyJson(verifyView(result.after, wanted));
    }
    return outcome;
}

bool parseSlotValue(const json& parsed, int32_t& value) {
    if (!parsed.is_object() || !parsed.contains("value")) {
        return false;
    }
    const json& number = parsed["value"];
    if (!number.is_number_integer()) {
        return false;
    }
    if (number.is_number_unsigned() && number.get<uint64_t>() > uint64_t(INT32_MAX)) {
        return false;
    }
    long long wide = number.get<long long>();
    if (wide < INT32_MIN || wide > INT32_MAX) {
        return false;
    }
    value = int32_t(wide);
    return true;
}

struct WriteRequest {
    bool includeClock = false;
    std::string note;  // kept with the write's record
    bool hasSlots = false;
    std::vector<int> slots;
};

// Empty when the body is a write request, else what is wrong with it.
std::string parseWriteRequest(const std::string& body, WriteRequest& request) {
    json parsed = json::parse(body.empty() ? "{}" : body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return "give the write as {\"includeClock\": false, \"slots\": [addresses]}";
    }
    if (parsed.contains("includeClock")) {
        if (!parsed["includeClock"].is_boolean()) {
            return "includeClock must be true or false";
        }
        request.includeClock = parsed["includeClock"].get<bool>();
    }
    if (!parseRecordNote(parsed, request.note)) {
        return "note must be a text of at most " + std::to_string(recordNoteLimit) + " bytes";
    }
    request.hasSlots = parsed.contains("slots");
    if (!request.hasSlots) {
        return "";
    }
    const json& slots = parsed["slots"];
    if (!slots.is_array()) {
        return "slots must be a list of slot addresses";
    }
    for (const json& slot : slots) {
        if (!slot.is_number_integer() || slot.get<long long>() < 0 || slot.get<long long>() >= slotCount) {
            return "slots must be a list of slot addresses 0 to 63";
        }
        request.slots.push_back(slot.get<int>());
    }
    return "";
}

bool controllerFullyKnown(const Column& controller) {
    return controller.known &&
           std::none_of(std::begin(controller.silent), std::end(controller.silent), [](bool silent) { return silent; });
}

// The write as the page confirmed it must be the write the table makes now.
BenchReply checkWritePlanLocked(Bench& bench, const WriteRequest& request) {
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
    std::vector<int> planned = slotsToWrite(columns.controller.values, columns.buffer.values, choice);
    if (!request.hasSlots || planned != request.slots) {
        return refusalWithState(bench, "the write names other slots than the table would send (" +
                                           addressList(planned) + "); nothing was written");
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
    if (plan.toWrite != confirmed) {
        return false;
    }
    return std::all_of(confirmed.begin(), confirmed.end(),
                       [&](int address) { return plan.before.values.getValue(address) == shown.getValue(address); });
}

int writeTotal(size_t slots) {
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

json readOutcome(Bench& bench, const ControllerRead& read) {
    bench.portSuspect = !read.failed.empty();
    if (read.stopped) {
        return failedOutcome("read", "read cancelled after " + std::to_string(read.read.size()) +
                                         " of 64 slots; the table is unchanged");
    }
    if (!read.failed.empty()) {
        return failedOutcome("read", failureAtWords(read) + "; the table is unchanged");
    }
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    setControllerLocked(bench, read);
    bench.columns.buffer = Column{true, read.values, {}};
    return json{{"operation", "read"}, {"ok", true}, {"message", "all 64 slots read into the buffer"}};
}

json verifyOutcome(Bench& bench, const ControllerRead& read, const ConsoleBuffer& wanted) {
    bench.portSuspect = !read.failed.empty();
    if (read.stopped) {
        return failedOutcome("verify", "verify cancelled after " + std::to_string(read.read.size()) +
                                           " of 64 slots; the table is unchanged");
    }
    setController(bench, read);
    VerifyView view = verifyView(read, wanted);
    return json{{"operation", "verify"},
                {"ok", noDifference(view.settings)},
                {"message", verifyWords(view)},
                {"verify", verifyJson(view)}};
}

json backupsJson(const Bench& bench) {
    json list = json::array();
    for (const std::string& path : bench.backups) {
        list.push_back({{"name", std::filesystem::path(path).filename().string()}, {"path", path}});
    }
    return list;
}

json stateLocked(Bench& bench) {
    return json{{"port", bench.portName},
                {"version", bench.version},
                {"fileName", bench.columns.fileName},
                {"slots", slotRowsJson(bench.columns)},
                {"progress", progressJson(bench.progress, SteadyClock::now())},
                {"outcome", bench.lastOutcome},
                {"backupFolder", bench.backupFolder},
                {"backupPreview", fullPath(backupFileName(bench.portName, localTimeOf(std::time(nullptr))))},
                {"backups", backupsJson(bench)}};
}

// Edits and loads wait for the end of a transfer, whose result would replace them.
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

std::string minuteStamp() {
    std::tm when = localTimeOf(std::time(nullptr));
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M", &when);
    return stamp;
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

bool openBenchPort(Bench& bench) {
    std::lock_guard<std::mutex> lock(bench.portMutex);
    return ensurePortOpen(bench);
}

bool openBenchLog(Bench& bench, const std::string& path) {
    std::lock_guard<std::mutex> lock(bench.portMutex);
    bench.session.portName = bench.portName;
    return openTransferLog(bench.session, path);
}

void closeBench(Bench& bench) {
    std::lock_guard<std::mutex> lock(bench.portMutex);
    closeSession(bench.session);
    bench.portOpen = false;
}

BenchReply readController(Bench& bench, int64_t version) {
    return runTransfer(
        bench, "read", version, [] { return goAhead(); },
        [&bench] {
            ControllerRead read = readSlots(bench.session, allAddresses(), OnFailure::Stop,
                                            phaseProgress(bench, "reading all 64 slots"), stopOf(bench));
            json outcome = readOutcome(bench, read);
            keepBenchRead(bench, read, outcome["ok"].get<bool>());
            return outcome;
        });
}

BenchReply verifyController(Bench& bench, int64_t version) {
    ConsoleBuffer wanted;
    auto prepare = [&bench, &wanted] {
        TransferStart start = goAhead();
        if (!bench.columns.buffer.known) {
            start.refused = emptyBufferReply();
        }
        wanted = bench.columns.buffer.values;
        return start;
    };
    return runTransfer(bench, "verify", version, prepare, [&bench, &wanted] {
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
    auto prepare = [&] {
        TransferStart start = goAhead(writeTotal(request.slots.size()));
        start.refused = checkWritePlanLocked(bench, request);
        wanted = bench.columns.buffer.values;
        shown = bench.columns.controller.values;
        return start;
    };
    return runTransfer(bench, "write", version, prepare, [&] { return runWrite(bench, request, wanted, shown); });
}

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
    std::lock_guard<std::mutex> wait(bench.portMutex);
    return running;
}

BenchReply editBufferSlot(Bench& bench, int64_t version, int address, const std::string& body) {
    if (address < 0 || address >= slotCount) {
        return refusal(404, "there is no slot " + std::to_string(address) + "; slots are 0 to 63");
    }
    int32_t value = 0;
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
    bench.columns.buffer.values.setValue(address, value);
    tableChanged(bench);
    return {200, json{{"ok", true},
                      {"address", address},
                      {"value", value},
                      {"fits", checkSlotValue(address, value, SlotCodes::ChoicesOnly).ok},
                      {"version", bench.version}}};
}

BenchReply loadParameterText(Bench& bench, int64_t version, const std::string& fileName, const std::string& bytes) {
    FileRead file = readParameterText(bytes);
    if (!file.ok) {
        return refusal(400, file.problem + "; nothing was loaded");
    }
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    std::string refused = editRefusedWords(bench, version);
    if (!refused.empty()) {
        return refusalWithState(bench, refused);
    }
    bench.columns.file = Column{true, file.values, {}};
    bench.columns.buffer = Column{true, file.values, {}};
    bench.columns.fileName = fileName.substr(0, fileNameLimit);
    tableChanged(bench);
    return {200, json{{"ok", true}, {"version", bench.version}}};
}

json benchState(Bench& bench) {
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    return stateLocked(bench);
}

json benchProgress(Bench& bench) {
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    json progress = progressJson(bench.progress, SteadyClock::now());
    progress["version"] = bench.version;
    return progress;
}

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
        for (const std::string& backup : bench.backups) {
            path = std::filesystem::path(backup).filename().string() == name ? backup : path;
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

std::string downloadName(const Bench& bench, const std::string& suffix) {
    // The backup's name carries the port as a file name may hold it:
    // kt7-backup-<port>-YYYYMMDD-HHMMSS.txt.
    std::string backup = backupFileName(bench.portName, std::tm{});
    const size_t prefix = std::string("kt7-backup-").size();
    const size_t stamp = std::string("-YYYYMMDD-HHMMSS.txt").size();
    return "kt7-" + backup.substr(prefix, backup.size() - prefix - stamp) + "-" + minuteStamp() + suffix + ".txt";
}

}  // namespace kt7
