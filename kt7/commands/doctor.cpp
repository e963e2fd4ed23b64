// kt7 doctor: the usual troubles between a PC and the controller, each
// looked at in the order a technician would, with what mends it.
#include "kt7/commands/support.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "kt7/output.h"
#include "platform/serial/serial_ports.h"

using namespace platform;

namespace kt7 {

namespace {

// A slot read on the wire: "R00000" CR out, a value of five characters and
// CR LF back, ten bits a character at 1200 baud.
constexpr double wireMsPerSlotRead = 14 * 10 * 1000.0 / 1200;
// Divides the measured time into a mean and is also the number of answers needed to pass: three of
// four is a failure.
constexpr int roundTripReads = 4;
// Both the limit for a passing timer and the value that --fix sets, so a successful fix passes the
// check that follows it.
constexpr int lowLatencyMs = 1;

// One line of the diagnosis. Only ok decides the mark in the text and the exit status; words and
// fix are for the reader.
struct Finding {
    const char* check;
    bool ok;
    std::string words;
    std::string fix;  // what mends it; empty when nothing is to mend
};

// The add functions append to findings in the order they are called, and both outputs keep that
// order. port is the name as given, device what it resolved to; missing marks a port where the
// other checks were skipped.
struct Diagnosis {
    std::string port;
    std::string device;
    std::vector<Finding> findings;
    bool missing = false;
};

// Overwrites the nine permission letters from the highest bit down and leaves the leading "c" as
// it is. Mode 0660 gives "crw-rw----": 0400 and 0200 set the first "rw", 0040 and 0020 the second,
// and the other bits become "-".
std::string modeText(unsigned mode) {
    char text[11] = "crw-rw-rw-";
    const char* letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit) {
        text[1 + bit] = (mode & (0400u >> bit)) != 0 ? letters[bit] : '-';
    }
    return text;
}

// The result points into ports, so the vector must outlive it and stay unchanged while it is used.
// Null means that the device is not in the list, which the callers must handle.
const SerialPortInfo* listedPort(const std::vector<SerialPortInfo>& ports, const std::string& device) {
    for (const SerialPortInfo& port : ports) {
        if (port.device == device) {
            return &port;
        }
    }
    return nullptr;
}

std::string portNames(const std::vector<SerialPortInfo>& ports) {
    std::string names;
    for (const SerialPortInfo& port : ports) {
        names += (names.empty() ? "" : ", ") + port.device;
    }
    return names.empty() ? "none" : names;
}

// Informs only: the finding is ok even when no driver is known, so a port outside the system's
// list does not change the exit status. The USB parts are added one by one because each may be
// empty.
void addDriver(Diagnosis& d, const SerialPortInfo* port) {
    if (port == nullptr || port->driver.empty()) {
        d.findings.push_back({"driver", true, "none known (not a port the kernel lists)", ""});
        return;
    }
    std::string words = port->driver;
    if (!port->usbVendor.empty()) {
        words += ", usb " + port->usbVendor + ":" + port->usbProduct;
    }
    if (!port->usbProductName.empty()) {
        words += " \"" + port->usbProductName + "\"";
    }
    if (!port->usbSerial.empty()) {
        words += ", serial " + port->usbSerial + " (name it usb:" + port->usbSerial + ")";
    }
    d.findings.push_back({"driver", true, words, ""});
}

void addAccess(Diagnosis& d, const PortLookout& look) {
    std::string words = modeText(look.mode) + " " + look.owner + " " + look.group + "; " + look.user +
                        (look.canUse ? " may read and write it" : " may not read and write it") + ", " +
                        (look.inGroup ? "in" : "not in") + " the group " + look.group;
    // The fix hangs on canUse alone, not on inGroup: a user who may use the port by other means
    // gets no advice to join the group.
    std::string fix = look.canUse ? "" : "sudo usermod -aG " + look.group + " " + look.user + ", then log out and in";
    d.findings.push_back({"permissions", look.canUse, words, fix});
}

void addHolders(Diagnosis& d, const PortLookout& look) {
    std::string words;
    for (const PortHolder& holder : look.holders) {
        words += (words.empty() ? "" : "; ") + (holder.program.empty() ? "a program" : holder.program) + " (pid " +
                 std::to_string(holder.pid) + ") " + holder.how;
    }
    bool free = look.holders.empty();
    d.findings.push_back(
        {"held by", free, free ? "nobody" : words, free ? "" : "end that program, or close the port in it"});
}

void addModemManager(Diagnosis& d, const PortLookout& look, const SerialPortInfo* port) {
    bool usb = port != nullptr && !port->usbVendor.empty();
    // A finding fails only when ModemManager runs, the port is a USB adapter and no rule tells it
    // to ignore that adapter. The words below test the reasons in turn, so a stopped ModemManager
    // is reported as such whatever the port is.
    if (!look.modemManagerRunning || !usb || look.modemManagerIgnores) {
        d.findings.push_back({"ModemManager", true,
                              !look.modemManagerRunning  ? "not running"
                              : look.modemManagerIgnores ? "running, and told to leave this adapter alone"
                                                         : "running; this port is no USB adapter",
                              ""});
        return;
    }
    d.findings.push_back({"ModemManager", false, "running, and it may probe this adapter (it sends AT commands)",
                          "a udev rule: ATTRS{idVendor}==\"" + port->usbVendor + "\", ATTRS{idProduct}==\"" +
                              port->usbProduct + "\", ENV{ID_MM_DEVICE_IGNORE}=\"1\""});
}

// Linux sets the timer for good by a udev rule and now through sysfs; Windows'
// FTDI driver keeps it in the registry and takes it at the next plug-in.
std::string latencyFix(const Diagnosis& d, const PortLookout& look) {
    if (serialPortsHaveComNames()) {
        return "LatencyTimer=1 in " + look.latencyPath +
               " (Device Manager: the port, Port Settings, Advanced), then plug the adapter in again; " +
               "kt7 doctor " + d.port + " --fix sets it there";
    }
    return "for good: ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", "
           "ATTR{latency_timer}=\"1\" in /etc/udev/rules.d/99-kt7.rules; now: kt7 doctor " +
           d.port + " --fix";
}

// A negative timer means there is none to check, which passes. Otherwise --fix is tried first, so
// that the words and the verdict describe the timer as it stands afterwards. It changes look too,
// not just the findings.
void addLatency(const Run& run, Diagnosis& d, PortLookout& look) {
    if (look.latencyTimer < 0) {
        d.findings.push_back({"latency timer", true, "none (not an FTDI adapter)", ""});
        return;
    }
    bool fixed = false;
    // A timer already at the limit or below is not written again, so "set now by --fix" appears
    // only after a successful change.
    if (run.options.fix && look.latencyTimer > lowLatencyMs) {
        fixed = setLatencyTimer(look.latencyPath, lowLatencyMs);
        look.latencyTimer = fixed ? lowLatencyMs : look.latencyTimer;
    }
    char words[200];
    // One timer wait is counted for each of the 64 slots: at 16 ms that is 64 * 16 / 1000.0 =
    // 1.024, shown as 1.0 s; at 1 ms it is 0.064, shown as 0.1 s. Dividing by 1000.0 keeps the
    // fraction.
    std::snprintf(words, sizeof words, "%d ms%s: a Read of 64 slots waits up to %.1f s on it", look.latencyTimer,
                  fixed ? " (set now by --fix)" : "", 64 * look.latencyTimer / 1000.0);
    bool low = look.latencyTimer <= lowLatencyMs;
    std::string fix = low ? "" : latencyFix(d, look);
    if (run.options.fix && !low) {
        fix = std::string("--fix could not set it (") + std::strerror(errno) + "); " + fix;
    }
    d.findings.push_back({"latency timer", low, words, fix});
}

// COM10 and up open only in the device form, and nvservice takes no other.
void addSystemName(Diagnosis& d) {
    // Names numbered below 10 need no remark. The finding added for the others is advice and
    // passes, so it does not affect the exit status.
    if (comPortNumber(d.device) < 10) {
        return;
    }
    std::string system = systemPortName(d.device, true);
    d.findings.push_back(
        {"name", true,
         d.device + " opens as " + system + " (COM10 and up have no other name): give nvservice " + system, ""});
}

// Opens the port itself and talks to the controller, so it is called only when the port is usable
// and nobody holds it. A failed open adds a finding and returns before any read is timed.
void addRoundTrip(Diagnosis& d) {
    Session session;
    if (!openSession(session, d.device)) {
        d.findings.push_back({"round trip", false, std::string("cannot open: ") + session.port.problem, ""});
        return;
    }
    int answered = 0;
    // The clock starts after the open and stops before the close, so only the reads are timed.
    // Unanswered reads count in the mean as well, so their waiting raises it.
    auto start = std::chrono::steady_clock::now();
    for (int read = 0; read < roundTripReads; ++read) {
        int32_t value = 0;
        answered += probeSlotZero(session, &value) ? 1 : 0;
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    closeSession(session);
    char words[200];
    std::snprintf(words, sizeof words, "%d of %d slot reads answered, %.0f ms each; the wire takes %.0f ms", answered,
                  roundTripReads, ms / roundTripReads, wireMsPerSlotRead);
    d.findings.push_back({"round trip", answered == roundTripReads, words,
                          answered == roundTripReads ? "" : "check the cable and that the controller is on"});
}

// Resolves the name to a device, then runs the checks from the device itself to a live exchange.
// If the device is missing, that is the one finding, as the later checks need a device to look at.
Diagnosis diagnose(const Run& run, const std::string& port) {
    Diagnosis d;
    d.port = port;
    std::vector<SerialPortInfo> ports = systemSerialPorts();
    PortByIdentity found = findPortByIdentity(port, ports, environmentOr("KT7_DEV_ROOT", "/dev"));
    // A name that is no identity, or one that was not resolved, falls back to a device path, so
    // that lookAtPort has something to look at. The unresolved identity is still reported as
    // missing below.
    d.device = found.outcome == IdentityLookup::Found ? found.device : portNodePath(port);
    PortLookout look =
        lookAtPort(d.device, environmentOr("KT7_SYS_ROOT", "/sys"), environmentOr("KT7_PROC_ROOT", "/proc"),
                   environmentOr("KT7_UDEV_DATA", "/run/udev/data"));
    if (found.outcome == IdentityLookup::NotFound || found.outcome == IdentityLookup::Ambiguous || !look.exists) {
        d.missing = true;
        bool byIdentity = found.outcome != IdentityLookup::NotAnIdentity;
        std::string words = byIdentity ? identityProblem(port, found) : d.device + " does not exist";
        d.findings.push_back({"device", false, words, "the ports there are: " + portNames(ports)});
        return d;
    }
    d.findings.push_back({"device", true, d.device, ""});
    const SerialPortInfo* listed = listedPort(ports, d.device);
    addDriver(d, listed);
    if (serialPortsHaveComNames()) {
        // Device modes, their holders and ModemManager are Linux's troubles.
        addSystemName(d);
    } else {
        addAccess(d, look);
        addHolders(d, look);
        addModemManager(d, look, listed);
    }
    // Comes before the round trip, so that a timer lowered by --fix is already in force when the
    // reads are timed.
    addLatency(run, d, look);
    // A held port is left alone, as reads from here would mix with the other program's traffic.
    // One the user may not open has its permissions finding already.
    if (look.canUse && look.holders.empty()) {
        addRoundTrip(d);
    }
    return d;
}

std::string diagnosisText(const Diagnosis& d) {
    std::string text = d.port + ":\n";
    for (const Finding& finding : d.findings) {
        text += std::string(finding.ok ? "  ok    " : "  FIX   ") + finding.check + ": " + finding.words + "\n";
        if (!finding.fix.empty()) {
            text += "        " + finding.fix + "\n";
        }
    }
    return text;
}

std::string diagnosisJson(const Diagnosis& d) {
    std::string text = "{\"port\": " + jsonString(d.port) + ", \"device\": " + jsonString(d.device) + ", \"checks\": [";
    for (size_t i = 0; i < d.findings.size(); ++i) {
        const Finding& finding = d.findings[i];
        text += std::string(i == 0 ? "\n    " : ",\n    ") + "{\"check\": " + jsonString(finding.check) +
                ", \"ok\": " + (finding.ok ? "true" : "false") + ", \"words\": " + jsonString(finding.words) +
                ", \"fix\": " + (finding.fix.empty() ? "null" : jsonString(finding.fix)) + "}";
    }
    return text + "\n  ]}";
}

int commandDoctor(const Run& run) {
    // A copy, because with no operands it is filled with the ports the system lists. With none
    // listed either, the loop does nothing and the exit is exitDone.
    std::vector<std::string> names = run.options.operands;
    if (names.empty()) {
        for (const SerialPortInfo& port : systemSerialPorts()) {
            names.push_back(port.device);
        }
    }
    int status = exitDone;
    std::string json;
    for (const std::string& name : names) {
        Diagnosis d = diagnose(run, name);
        for (const Finding& finding : d.findings) {
            // The status only gets worse: a failed check turns exitDone into exitDiffers, and
            // exitPortFailed from an earlier port stays. With a missing port followed by a healthy
            // one, the exit is still exitPortFailed.
            status = finding.ok || status == exitPortFailed ? status : exitDiffers;
        }
        status = d.missing ? exitPortFailed : status;
        if (run.options.json) {
            // JSON is gathered over all ports, because the brackets around the list must enclose
            // them; text is printed port by port as each diagnosis ends.
            json += (json.empty() ? "  " : ",\n  ") + diagnosisJson(d);
        } else {
            print(run.io, diagnosisText(d));
        }
    }
    if (run.options.json) {
        print(run.io, "{\"ports\": [\n" + json + (json.empty() ? "]}\n" : "\n]}\n"));
    }
    return status;
}

}  // namespace

extern const RunCommand runDoctor = runCommand<commandDoctor>;

}  // namespace kt7
