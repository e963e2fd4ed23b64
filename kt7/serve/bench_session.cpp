#include "kt7/serve/bench_session.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "kt7/compare.h"
#include "kt7/files.h"
#include "kt7/output.h"
#include "kt7/write_flow.h"

using nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr size_t fileNameLimit = 255;

BenchReply refusal(int status, const std::string& words) {
    return {status, json{{"ok", false}, {"error", words}}};
}

// Holds the port for one transfer and shows it as running; a transfer that
// finds the port held is refused at once.
class TransferHold {
public:
    TransferHold(Bench& bench, const char* operation) : bench_(bench), held_(bench.portMutex.try_lock()) {
        if (!held_) {
            return;
        }
        std::lock_guard<std::mutex> lock(bench_.stateMutex);
        bench_.progress = TransferProgress{};
        bench_.progress.running = true;
        bench_.progress.operation = operation;
    }
    ~TransferHold() {
        if (!held_) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(bench_.stateMutex);
            bench_.progress.running = false;
        }
        bench_.portMutex.unlock();
    }
    TransferHold(const TransferHold&) = delete;
    TransferHold& operator=(const TransferHold&) = delete;
    bool held() const { return held_; }

private:
    Bench& bench_;
    bool held_;
};

BenchReply busyReply(Bench& bench) {
    std::string running;
    {
        std::lock_guard<std::mutex> lock(bench.stateMutex);
        running = bench.progress.operation;
    }
    return refusal(409, "busy: a " + running + " is running; this request was refused, not queued");
}

// kt7's progress callback for one phase of a transfer: the walk tells 0 of
// its total first, then each slot done.
Progress phaseProgress(Bench& bench, const std::string& phase) {
    return [&bench, phase](int done, int total) {
        std::lock_guard<std::mutex> lock(bench.stateMutex);
        if (done == 0) {
            startPhase(bench.progress, phase, total, SteadyClock::now());
        }
        bench.progress.done = done;
    };
}

json failedOutcome(const char* operation, const std::string& message) {
    return json{{"operation", operation}, {"ok", false}, {"message", message}};
}

bool ensurePortOpen(Bench& bench) {
    if (!bench.portOpen) {
        bench.portOpen = openSession(bench.session, bench.portName);
    }
    return bench.portOpen;
}

// Runs one transfer with the port held; its outcome is kept for the page. A
// held port refuses at once; a port that cannot be opened says so.
template <typename Transfer>
BenchReply runTransfer(Bench& bench, const char* operation, Transfer transfer) {
    TransferHold hold(bench, operation);
    if (!hold.held()) {
        return busyReply(bench);
    }
    json outcome = ensurePortOpen(bench) ? transfer() : failedOutcome(operation, portBusyWords(bench));
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    bench.lastOutcome = outcome;
    return {200, outcome};
}

ConsoleBuffer bufferSnapshot(Bench& bench) {
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    return bench.columns.buffer.values;
}

bool bufferFilled(Bench& bench) {
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    return bench.columns.buffer.known;
}

BenchReply emptyBufferReply() {
    return refusal(409, "the buffer is empty: read the controller or load a file first");
}

// The controller column after a walk; unanswered slots show as such.
void setController(Bench& bench, const ControllerRead& read) {
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    Column& controller = bench.columns.controller;
    controller.known = true;
    controller.values = read.values;
    for (int address = 0; address < slotCount; ++address) {
        controller.silent[address] = std::find(read.failed.begin(), read.failed.end(), address) != read.failed.end();
    }
}

json addressesJson(const std::vector<int>& addresses) {
    json list = json::array();
    for (int address : addresses) {
        list.push_back({{"address", address}, {"name", slotName(address)}});
    }
    return list;
}

// The comparison of controller (a) and buffer (b) as the page shows it.
json comparisonJson(const Comparison& comparison) {
    json differences = json::array();
    for (const SlotDifference& difference : comparison.differences) {
        differences.push_back({{"address", difference.address},
                               {"name", slotName(difference.address)},
                               {"controller", difference.a},
                               {"buffer", difference.b}});
    }
    return json{{"differences", differences}, {"silent", addressesJson(comparison.unanswered)}};
}

std::string comparisonWords(const Comparison& comparison) {
    if (noDifference(comparison)) {
        return "the controller holds the buffer's values";
    }
    std::string words;
    if (!comparison.unanswered.empty()) {
        words = "no answer at " + slotInWords(comparison.unanswered.front());
        if (comparison.unanswered.size() > 1) {
            words += " and " + std::to_string(comparison.unanswered.size() - 1) + " more slots";
        }
        words += "; ";
    }
    return words + std::to_string(comparison.differences.size()) + " of 64 slots differ";
}

// A value the slot cannot hold is never sent: it could not be confirmed and
// would leave the controller half written.
int firstUnfitting(const ConsoleBuffer& buffer, const std::vector<int>& slots) {
    for (int address : slots) {
        if (!valueFitsSlot(buffer.getValue(address))) {
            return address;
        }
    }
    return -1;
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

std::string writeWords(const WriteResult& result, const ConsoleBuffer& wanted, int unfitting) {
    if (!result.before.failed.empty()) {
        return failureAtWords(result.before) + " while reading the backup; nothing was written";
    }
    if (!result.backupSaved) {
        return "the backup " + result.backupPath + " could not be saved; nothing was written";
    }
    if (result.declined) {
        return slotInWords(unfitting) + ": the value " + std::to_string(wanted.getValue(unfitting)) +
               " cannot fit the slot (0 to 65535); nothing was written";
    }
    if (result.written.failedAt >= 0) {
        return "not confirmed at " + slotInWords(result.written.failedAt) + "; the slots before it were written";
    }
    if (result.toWrite.empty()) {
        return "no slot to write: the controller holds the buffer's values" +
               std::string(clockLeftAlone(result).empty() ? "" : ", the clock slots aside");
    }
    return std::to_string(result.written.confirmed.size()) + " slots written; " + comparisonWords(result.verified);
}

json writeOutcome(Bench& bench, const WriteResult& result, const ConsoleBuffer& wanted, int unfitting) {
    bool verified = result.written.failedAt < 0 && !result.declined && result.backupSaved;
    if (result.backupSaved) {
        setController(bench, verified && !result.toWrite.empty() ? result.after : controllerAfterStop(result, wanted));
    }
    json outcome = failedOutcome("write", writeWords(result, wanted, unfitting));
    outcome["ok"] = result.exit == exitDone && !result.declined;
    outcome["written"] = result.written.confirmed;
    outcome["leftOut"] = clockLeftAlone(result);
    if (result.backupSaved) {
        outcome["backup"] = result.backupPath;
    }
    if (verified && !result.toWrite.empty()) {
        outcome["verify"] = comparisonJson(result.verified);
    }
    return outcome;
}

bool parseSlotValue(const std::string& body, int32_t& value) {
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("value")) {
        return false;
    }
    const json& number = parsed["value"];
    if (!number.is_number_integer()) {
        return false;
    }
    long long wide = number.get<long long>();
    if (wide < INT32_MIN || wide > INT32_MAX) {
        return false;
    }
    value = int32_t(wide);
    return true;
}

}  // namespace

// With the system's reason where the port layer kept one.
std::string portBusyWords(const Bench& bench) {
    const char* problem = bench.session.port.problem;
    return "port busy: cannot open port " + bench.portName + (*problem != '\0' ? ": " + std::string(problem) : "");
}

void initBench(Bench& bench, const std::string& portName) {
    bench.portName = portName;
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

BenchReply readController(Bench& bench) {
    return runTransfer(bench, "read", [&bench] {
        ControllerRead read =
            readSlots(bench.session, allAddresses(), OnFailure::Stop, phaseProgress(bench, "reading all 64 slots"));
        if (!read.failed.empty()) {
            return failedOutcome("read", failureAtWords(read) + "; the table is unchanged");
        }
        setController(bench, read);
        std::lock_guard<std::mutex> lock(bench.stateMutex);
        bench.columns.buffer = Column{true, read.values, {}};
        return json{{"operation", "read"}, {"ok", true}, {"message", "all 64 slots read into the buffer"}};
    });
}

BenchReply verifyController(Bench& bench) {
    if (!bufferFilled(bench)) {
        return emptyBufferReply();
    }
    return runTransfer(bench, "verify", [&bench] {
        ConsoleBuffer wanted = bufferSnapshot(bench);
        ControllerRead read =
            readSlots(bench.session, allAddresses(), OnFailure::GoOn, phaseProgress(bench, "verifying all 64 slots"));
        setController(bench, read);
        Comparison comparison = compareSlots(read.values, wanted, read.failed);
        return json{{"operation", "verify"},
                    {"ok", noDifference(comparison)},
                    {"message", comparisonWords(comparison)},
                    {"verify", comparisonJson(comparison)}};
    });
}

BenchReply writeController(Bench& bench, bool includeClock) {
    if (!bufferFilled(bench)) {
        return emptyBufferReply();
    }
    return runTransfer(bench, "write", [&bench, includeClock] {
        ConsoleBuffer wanted = bufferSnapshot(bench);
        int unfitting = -1;
        WriteHooks hooks;
        hooks.reading = phaseProgress(bench, "reading the controller for the backup");
        hooks.writing = phaseProgress(bench, "writing the slots that differ");
        hooks.verifying = phaseProgress(bench, "verifying all 64 slots");
        hooks.confirm = [&wanted, &unfitting](const WriteResult& plan) {
            unfitting = firstUnfitting(wanted, plan.toWrite);
            return unfitting < 0;
        };
        WriteChoice choice;
        choice.includeClock = includeClock;
        WriteResult result = writeParameterFile(bench.session, wanted, choice, "", hooks);
        return writeOutcome(bench, result, wanted, unfitting);
    });
}

BenchReply editBufferSlot(Bench& bench, int address, const std::string& body) {
    if (address < 0 || address >= slotCount) {
        return refusal(404, "there is no slot " + std::to_string(address) + "; slots are 0 to 63");
    }
    int32_t value = 0;
    if (!parseSlotValue(body, value)) {
        return refusal(400, "give the value as {\"value\": N}, N a whole number");
    }
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    if (!bench.columns.buffer.known) {
        return emptyBufferReply();
    }
    bench.columns.buffer.values.setValue(address, value);
    return {200, json{{"ok", true}, {"address", address}, {"value", value}, {"fits", valueFitsSlot(value)}}};
}

BenchReply loadParameterText(Bench& bench, const std::string& fileName, const std::string& bytes) {
    FileRead file = readParameterText(bytes);
    if (!file.ok || bytes.empty()) {
        return refusal(400, "the file holds no values; nothing was loaded");
    }
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    bench.columns.file = Column{true, file.values, {}};
    bench.columns.buffer = Column{true, file.values, {}};
    bench.columns.fileName = fileName.substr(0, fileNameLimit);
    return {200, json{{"ok", true}, {"warning", file.warning}}};
}

json benchState(Bench& bench) {
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    return json{{"port", bench.portName},
                {"fileName", bench.columns.fileName},
                {"slots", slotRowsJson(bench.columns)},
                {"progress", progressJson(bench.progress, SteadyClock::now())},
                {"outcome", bench.lastOutcome}};
}

json benchProgress(Bench& bench) {
    std::lock_guard<std::mutex> lock(bench.stateMutex);
    return progressJson(bench.progress, SteadyClock::now());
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
