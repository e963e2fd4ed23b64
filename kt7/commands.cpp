#include "kt7/commands.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>

#include "core/program_info.h"
#include "core/setting_report.h"
#include "core/text_sink.h"
#include "kt7/compare.h"
#include "kt7/files.h"
#include "kt7/options.h"
#include "kt7/output.h"
#include "kt7/progress.h"
#include "kt7/session.h"
#include "kt7/write_flow.h"
#include "platform/serial/serial_network.h"
#include "platform/serial_ports.h"

namespace {

constexpr char portPrefix[] = "port:";

struct Run {
    const Options& options;
    const Io& io;
};

void say(const Run& run, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

void say(const Run& run, const char* format, ...) {
    std::fputs("kt7: ", run.io.err);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(run.io.err, format, arguments);
    va_end(arguments);
    std::fputc('\n', run.io.err);
    std::fflush(run.io.err);
}

void print(const Run& run, const std::string& text) {
    std::fputs(text.c_str(), run.io.out);
    std::fflush(run.io.out);
}

Progress progressFor(const Run& run, const std::string& what) {
    return progressLine(run.io.errIsTerminal ? run.io.err : nullptr, what);
}

void endProgress(const Run& run) {
    clearProgressLine(run.io.errIsTerminal ? run.io.err : nullptr);
}

// --- the port side ------------------------------------------------------------

struct OpenSession {
    Session session;
    bool open = false;
    ~OpenSession() {
        if (open) {
            closeSession(session);
        }
    }
};

int openPortFor(const Run& run, OpenSession& open, const std::string& portName) {
    if (portName.empty()) {
        say(run, "no port named");
        return exitUsage;
    }
    if (!openSession(open.session, portName)) {
        const char* problem = open.session.port.problem;
        say(run, "cannot open port %s%s%s", portName.c_str(), *problem != '\0' ? ": " : "", problem);
        return exitPortFailed;
    }
    open.open = true;
    if (!run.options.log.empty() && !openTransferLog(open.session, run.options.log)) {
        say(run, "cannot open the log file %s", run.options.log.c_str());
        return exitFileFailed;
    }
    return exitDone;
}

// What broke the line during a transfer, said after the transfer's own words
// (a serial device server's connection lost); nothing on a line that held.
void tellLineProblem(const Run& run, const Session& session) {
    if (session.port.problem[0] != '\0') {
        say(run, "%s", session.port.problem);
    }
}

// Opens the command's port (its first operand) and runs `body` on the session.
template <typename Body>
int withOpenPort(const Run& run, Body body) {
    OpenSession open;
    int status = openPortFor(run, open, run.options.operands[0]);
    if (status != exitDone) {
        return status;
    }
    status = body(open.session);
    tellLineProblem(run, open.session);
    return status;
}

// The addresses that answered, in the order asked.
std::vector<int> answeredOf(const std::vector<int>& addresses, const std::vector<int>& failed) {
    std::vector<int> answered;
    for (int address : addresses) {
        if (std::find(failed.begin(), failed.end(), address) == failed.end()) {
            answered.push_back(address);
        }
    }
    return answered;
}

ControllerRead readWithProgress(const Run& run, Session& session, const std::vector<int>& addresses,
                                OnFailure onFailure) {
    ControllerRead read = readSlots(session, addresses, onFailure, progressFor(run, "reading"));
    endProgress(run);
    if (read.stoppedAnswering) {
        say(run, "%d slots in a row did not answer: the slots after them were not asked", silentRunLimit);
    }
    return read;
}

// The slots that brought nothing in one line; each that brought something else in a line of its own.
void tellUnanswered(const Run& run, const std::string& port, const ControllerRead& read) {
    std::string list;
    int silent = 0;
    for (size_t i = 0; i < read.failed.size(); ++i) {
        int address = read.failed[i];
        std::string words = failureWordsAt(read, address);
        if (words == failureWords(SlotRead{false, 0})) {
            list += (list.empty() ? "" : ", ") + std::to_string(address);
            ++silent;
        } else {
            say(run, "slot %d (%s) of %s %s", address, slotName(address), port.c_str(), words.c_str());
        }
    }
    if (silent > 0) {
        say(run, "%d slot(s) of %s did not answer: %s", silent, port.c_str(), list.c_str());
    }
}

// --- the file side --------------------------------------------------------------

FileRules rulesOf(const Options& options) {
    return options.dosFile ? FileRules::Dos : FileRules::Console;
}

bool loadFile(const Run& run, const std::string& path, ConsoleBuffer& values) {
    FileRead file = readParameters(path, rulesOf(run.options));
    if (!file.ok) {
        say(run, "%s: %s", path.c_str(), file.problem.c_str());
        return false;
    }
    values = file.values;
    return true;
}

// Bytes to -o FILE (replaced whole, as the menu tools save), or to standard
// output without it.
int deliver(const Run& run, const std::string& bytes) {
    const std::string& path = run.options.output;
    if (path.empty()) {
        return writeAllTo(run.io.out, bytes) ? exitDone : exitFileFailed;
    }
    FileStatus status =
        writeWholeFile(path.c_str(), [&bytes](TextSink& sink) { sinkWrite(sink, bytes.data(), bytes.size()); });
    if (status != FileStatus::Ok) {
        say(run, "cannot write %s", path.c_str());
        return exitFileFailed;
    }
    return exitDone;
}

// A value source of show and diff: a parameter file, or a controller.
struct Source {
    std::string label;
    ConsoleBuffer values;
    std::vector<int> unanswered;
    int exit = exitDone;
};

bool isPortOperand(const std::string& operand) {
    return operand.compare(0, sizeof portPrefix - 1, portPrefix) == 0;
}

// show takes a port without "port:" too: a device (something that is neither a
// file nor a folder), a bare name like ttyUSB0 or COM3, \\.\COMn, or a
// serial device server's rfc2217:// or tcp:// name.
bool looksLikePort(const std::string& operand) {
    if (isNetworkPortName(operand.c_str())) {
        return true;
    }
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(operand, error);
    if (std::filesystem::exists(status)) {
        return !std::filesystem::is_regular_file(status) && !std::filesystem::is_directory(status);
    }
    return operand.compare(0, 4, "\\\\.\\") == 0 || operand.find_first_of("/\\.") == std::string::npos;
}

Source loadSource(const Run& run, const std::string& operand, bool barePortAllowed) {
    Source source;
    bool port = isPortOperand(operand) || (barePortAllowed && looksLikePort(operand));
    if (!port) {
        source.label = operand;
        source.exit = loadFile(run, operand, source.values) ? exitDone : exitFileFailed;
        return source;
    }
    std::string name = isPortOperand(operand) ? operand.substr(sizeof portPrefix - 1) : operand;
    source.label = portPrefix + name;
    OpenSession open;
    source.exit = openPortFor(run, open, name);
    if (source.exit == exitDone) {
        ControllerRead read = readWithProgress(run, open.session, allAddresses(), OnFailure::GoOn);
        source.values = read.values;
        source.unanswered = read.failed;
        tellUnanswered(run, name, read);
        tellLineProblem(run, open.session);
    }
    return source;
}

// --- the commands -----------------------------------------------------------------

int readInto(const Run& run, Session& session) {
    const std::string& port = run.options.operands[0];
    ControllerRead read = readWithProgress(run, session, allAddresses(), OnFailure::Stop);
    if (!read.failed.empty()) {
        int address = read.failed.front();
        say(run, "slot %d (%s) %s: nothing written", address, slotName(address), failureWordsAt(read, address).c_str());
        if (run.options.json) {
            print(run, slotsJson(portPrefix + port, read.values, read.read, read.failed));
        }
        return exitTransferFailed;
    }
    if (run.options.json) {
        int status = run.options.output.empty() ? int(exitDone) : deliver(run, parameterFileText(read.values));
        print(run, slotsJson(portPrefix + port, read.values, read.read, read.failed));
        return status;
    }
    return deliver(run, parameterFileText(read.values));
}

int commandRead(const Run& run) {
    return withOpenPort(run, [&run](Session& session) { return readInto(run, session); });
}

int commandShow(const Run& run) {
    Source source = loadSource(run, run.options.operands[0], true);
    if (source.exit != exitDone) {
        return source.exit;
    }
    print(run, run.options.json ? slotsJson(source.label, source.values, allAddresses(), source.unanswered)
                                : slotTable(source.values, answeredOf(allAddresses(), source.unanswered), true));
    return source.unanswered.empty() ? exitDone : exitTransferFailed;
}

int comparisonExit(const Comparison& comparison) {
    if (!comparison.unanswered.empty()) {
        return exitTransferFailed;
    }
    return comparison.differences.empty() ? exitDone : exitDiffers;
}

void printComparison(const Run& run, const Comparison& comparison, const std::string& a, const std::string& b) {
    print(run, run.options.json ? comparisonJson(comparison, a, b) : comparisonText(comparison, a, b));
}

int commandDiff(const Run& run) {
    Source a = loadSource(run, run.options.operands[0], false);
    if (a.exit != exitDone) {
        return a.exit;
    }
    Source b = loadSource(run, run.options.operands[1], false);
    if (b.exit != exitDone) {
        return b.exit;
    }
    std::vector<int> unanswered = a.unanswered;
    unanswered.insert(unanswered.end(), b.unanswered.begin(), b.unanswered.end());
    Comparison comparison = compareSlots(a.values, b.values, unanswered);
    printComparison(run, comparison, a.label, b.label);
    return comparisonExit(comparison);
}

int commandVerify(const Run& run) {
    const std::string& port = run.options.operands[0];
    const std::string& path = run.options.operands[1];
    ConsoleBuffer file;
    if (!loadFile(run, path, file)) {
        return exitFileFailed;
    }
    Source controller = loadSource(run, portPrefix + port, false);
    if (controller.exit != exitDone) {
        return controller.exit;
    }
    Comparison comparison = compareSlots(controller.values, file, controller.unanswered);
    printComparison(run, comparison, controller.label, path);
    return comparisonExit(comparison);
}

// The question before a write; any answer but y or yes keeps the controller as it is.
bool askToWrite(const Run& run, const WriteResult& plan) {
    std::fprintf(run.io.err, "Write %d slot(s) to %s? [y/N] ", int(plan.toWrite.size()),
                 run.options.operands[0].c_str());
    std::fflush(run.io.err);
    char answer[16] = {};
    if (std::fgets(answer, sizeof answer, run.io.in) == nullptr) {
        return false;
    }
    std::string text(answer);
    return text == "y\n" || text == "Y\n" || text == "yes\n" || text == "y" || text == "yes";
}

void tellPlan(const Run& run, const WriteResult& plan) {
    say(run, "backup of %s saved as %s", run.options.operands[0].c_str(), plan.backupPath.c_str());
    print(run, comparisonText(plan.planned, portPrefix + run.options.operands[0], run.options.operands[1]));
    for (const SlotDifference& difference : plan.planned.differences) {
        if (isClockSlot(difference.address) && !run.options.includeClock) {
            say(run, "slot %d (%s) is the controller's clock: left out (--include-clock writes it)", difference.address,
                slotName(difference.address));
        }
    }
}

int tellWriteResult(const Run& run, const WriteResult& result) {
    const std::string& port = run.options.operands[0];
    if (result.before.failed.size() > 0) {
        int address = result.before.failed.front();
        say(run, "backup read: slot %d (%s) %s: nothing written", address, slotName(address),
            failureWordsAt(result.before, address).c_str());
    } else if (!result.backupSaved) {
        say(run, "cannot save the backup %s: nothing written", result.backupPath.c_str());
    } else if (result.toWrite.empty()) {
        say(run, "nothing to write");
    } else if (result.declined) {
        say(run, "nothing written");
    } else if (result.written.failedAt >= 0) {
        int address = result.written.failedAt;
        say(run, "slot %d (%s) was not confirmed: stopped after %d slot(s); the backup is %s", address,
            slotName(address), int(result.written.confirmed.size()), result.backupPath.c_str());
    } else {
        say(run, "wrote %d slot(s) to %s", int(result.written.confirmed.size()), port.c_str());
        tellUnanswered(run, port, result.after);
        if (!noDifference(result.verified)) {
            print(run, comparisonText(result.verified, portPrefix + port, run.options.operands[1]));
        }
        say(run, "verify: %d of 64 slots differ", int(result.verified.differences.size()));
    }
    return result.exit;
}

int writeFile(const Run& run, Session& session, const ConsoleBuffer& file);

int commandWrite(const Run& run) {
    ConsoleBuffer file;
    if (!loadFile(run, run.options.operands[1], file)) {
        return exitFileFailed;
    }
    return withOpenPort(run, [&run, &file](Session& session) { return writeFile(run, session, file); });
}

int writeFile(const Run& run, Session& session, const ConsoleBuffer& file) {
    WriteHooks hooks;
    hooks.reading = progressFor(run, "backup read");
    hooks.writing = progressFor(run, "writing");
    hooks.verifying = progressFor(run, "verifying");
    hooks.confirm = [&run](const WriteResult& plan) {
        endProgress(run);
        tellPlan(run, plan);
        return run.options.yes || !run.io.inIsTerminal || askToWrite(run, plan);
    };
    WriteChoice choice;
    choice.includeClock = run.options.includeClock;
    choice.all = run.options.all;
    WriteResult result = writeParameterFile(session, file, choice, run.options.backup, hooks);
    endProgress(run);
    if (result.backupSaved && result.toWrite.empty()) {
        tellPlan(run, result);
    }
    return tellWriteResult(run, result);
}

// "12", 0 to 63.
bool parseAddress(const std::string& text, int* address) {
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *address = std::atoi(text.c_str());
    return *address < slotCount;
}

// What the five reply characters can carry back: -9999 to 99999.
bool parseValue(const std::string& text, int32_t* value) {
    size_t digits = text.size() - (text[0] == '-' ? 1 : 0);
    if (text.empty() || digits == 0 || digits > 5 ||
        text.find_first_not_of("0123456789", text[0] == '-' ? 1 : 0) != std::string::npos) {
        return false;
    }
    long number = std::strtol(text.c_str(), nullptr, 10);
    if (number < -9999 || number > 99999) {
        return false;
    }
    *value = int32_t(number);
    return true;
}

int commandGet(const Run& run) {
    std::vector<int> addresses;
    for (size_t i = 1; i < run.options.operands.size(); ++i) {
        int address = 0;
        if (!parseAddress(run.options.operands[i], &address)) {
            say(run, "%s is no slot address (0 to 63)", run.options.operands[i].c_str());
            return exitUsage;
        }
        addresses.push_back(address);
    }
    return withOpenPort(run, [&run, &addresses](Session& session) {
        const std::string& port = run.options.operands[0];
        ControllerRead read = readWithProgress(run, session, addresses, OnFailure::GoOn);
        tellUnanswered(run, port, read);
        print(run, run.options.json ? slotsJson(portPrefix + port, read.values, addresses, read.failed)
                                    : slotTable(read.values, answeredOf(addresses, read.failed), false));
        return read.failed.empty() ? exitDone : exitTransferFailed;
    });
}

int setSlots(const Run& run, Session& session, const ConsoleBuffer& values, const std::vector<int>& addresses);

int commandSet(const Run& run) {
    ConsoleBuffer values;
    std::vector<int> addresses;
    for (size_t i = 1; i < run.options.operands.size(); ++i) {
        const std::string& pair = run.options.operands[i];
        size_t equals = pair.find('=');
        int address = 0;
        int32_t value = 0;
        if (equals == std::string::npos || !parseAddress(pair.substr(0, equals), &address) ||
            !parseValue(pair.substr(equals + 1), &value)) {
            say(run, "%s is not ADDR=VALUE (address 0 to 63, value -9999 to 99999)", pair.c_str());
            return exitUsage;
        }
        values.setValue(address, value);
        addresses.push_back(address);
    }
    return withOpenPort(run, [&](Session& session) { return setSlots(run, session, values, addresses); });
}

// Each slot: its old value, the write, the read-back; the first failure stops.
int setSlots(const Run& run, Session& session, const ConsoleBuffer& values, const std::vector<int>& addresses) {
    Progress progress = progressFor(run, "setting");
    int total = int(addresses.size());
    std::string done;
    int finished = 0;
    if (progress) {
        progress(0, total);
    }
    for (int address : addresses) {
        ControllerRead old = readSlots(session, {address}, OnFailure::Stop, Progress());
        if (!old.failed.empty() || writeSlots(session, values, {address}, Progress()).failedAt >= 0) {
            endProgress(run);
            print(run, done);
            if (!old.failed.empty()) {
                say(run, "slot %d (%s) %s: not written", address, slotName(address),
                    failureWordsAt(old, address).c_str());
            } else {
                say(run, "slot %d (%s): writing %d was not confirmed", address, slotName(address),
                    int(values.getValue(address)));
            }
            return exitTransferFailed;
        }
        char line[160];
        std::snprintf(line, sizeof line, "%2d  %-52s  %6d -> %d\n", address, slotName(address),
                      int(old.values.getValue(address)), int(values.getValue(address)));
        done += line;
        if (progress) {
            progress(++finished, total);
        }
    }
    endProgress(run);
    print(run, done);
    return exitDone;
}

bool appendToString(void* context, const char* bytes, size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
    return true;
}

int commandReport(const Run& run) {
    const Options& options = run.options;
    if (options.lang != "de" && options.lang != "en") {
        say(run, "report needs --lang de or --lang en");
        return exitUsage;
    }
    if (!options.form.empty() && options.form != "console" && options.form != "dos") {
        say(run, "--form is console or dos, not %s", options.form.c_str());
        return exitUsage;
    }
    ConsoleBuffer values;
    if (!loadFile(run, options.operands[0], values)) {
        return exitFileFailed;
    }
    std::string text;
    TextSink sink{&text, appendToString, false};
    writeSettingReport(sink, reportValuesOf(values),
                       options.lang == "de" ? ReportLanguage::German : ReportLanguage::English,
                       options.form == "dos" ? ReportForm::Dos : ReportForm::Console);
    return deliver(run, text);
}

std::string environmentOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// "KT7" when slot 0 answered, "no answer", or "not opened" (busy or gone).
std::string probePort(const Run& run, const std::string& device) {
    OpenSession open;
    if (!openSession(open.session, device)) {
        return "not opened";
    }
    open.open = true;
    if (!run.options.log.empty()) {
        openTransferLog(open.session, run.options.log);
    }
    int32_t value = 0;
    return probeSlotZero(open.session, &value) ? "KT7" : "no answer";
}

std::string jsonOrNull(const std::string& text) {
    return text.empty() ? "null" : jsonString(text);
}

std::string portsJson(const std::vector<SerialPortInfo>& ports, const std::vector<std::string>& probes) {
    std::string text = "{\n  \"ports\": [";
    for (size_t i = 0; i < ports.size(); ++i) {
        const SerialPortInfo& port = ports[i];
        text += std::string(i == 0 ? "\n    " : ",\n    ") + "{\"device\": " + jsonString(port.device) +
                ", \"by_id\": " + jsonOrNull(port.byId) + ", \"driver\": " + jsonOrNull(port.driver) +
                ", \"vendor\": " + jsonOrNull(port.usbVendor) + ", \"product\": " + jsonOrNull(port.usbProduct) +
                ", \"serial\": " + jsonOrNull(port.usbSerial) +
                ", \"probe\": " + (probes.empty() ? "null" : jsonString(probes[i])) + "}";
    }
    return text + (ports.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

std::string portsText(const std::vector<SerialPortInfo>& ports, const std::vector<std::string>& probes) {
    std::string text;
    for (size_t i = 0; i < ports.size(); ++i) {
        const SerialPortInfo& port = ports[i];
        text += port.device;
        if (!probes.empty()) {
            text += "  [" + probes[i] + "]";
        }
        if (!port.driver.empty()) {
            text += "  driver " + port.driver;
        }
        if (!port.usbVendor.empty()) {
            text += "  usb " + port.usbVendor + ":" + port.usbProduct;
        }
        if (!port.usbSerial.empty()) {
            text += "  serial " + port.usbSerial;
        }
        text += "\n";
        if (!port.byId.empty()) {
            text += "    " + port.byId + "\n";
        }
    }
    return text;
}

// KT7_SYS_ROOT and KT7_DEV_ROOT stand in for /sys and /dev (tests use them).
int commandPorts(const Run& run) {
    // Named ports are taken as they are: a serial device server's is in no list.
    std::vector<SerialPortInfo> ports;
    for (const std::string& named : run.options.operands) {
        ports.push_back(SerialPortInfo{named, "", "", "", "", ""});
    }
    if (ports.empty()) {
        ports = listSerialPorts(environmentOr("KT7_SYS_ROOT", "/sys"), environmentOr("KT7_DEV_ROOT", "/dev"));
    }
    std::vector<std::string> probes;
    for (const SerialPortInfo& port : ports) {
        if (run.options.probe) {
            probes.push_back(probePort(run, port.device));
        }
    }
    print(run, run.options.json ? portsJson(ports, probes) : portsText(ports, probes));
    if (ports.empty() && !run.options.json) {
        say(run, "no serial ports found");
    }
    return exitDone;
}

struct CommandEntry {
    const char* name;
    int (*run)(const Run&);
};

const CommandEntry commandEntries[] = {
    {"read", commandRead},     {"show", commandShow},     {"diff", commandDiff},
    {"verify", commandVerify}, {"write", commandWrite},   {"get", commandGet},
    {"set", commandSet},       {"report", commandReport}, {"ports", commandPorts},
};

}  // namespace

int runKt7(const std::vector<std::string>& arguments, const Io& io) {
    ParsedLine line = parseCommandLine(arguments);
    Run run{line.options, io};
    if (!line.ok) {
        say(run, "%s", line.problem.c_str());
        std::fputs("Try \"kt7 --help\".\n", io.err);
        return exitUsage;
    }
    const Options& options = line.options;
    if (options.version && options.command.empty()) {
        printVersion("kt7");
        return exitDone;
    }
    const CommandSpec* spec = findCommand(options.command);
    if (options.help) {
        print(run, spec != nullptr ? commandHelp(*spec) : overallHelp());
        return exitDone;
    }
    for (const CommandEntry& entry : commandEntries) {
        if (options.command == entry.name) {
            return entry.run(run);
        }
    }
    // A command of the table whose front end this build leaves out (serve on Windows).
    say(run, "kt7 %s is not part of this build", options.command.c_str());
    return exitUsage;
}
