#include "kt7/commands/support.h"

#include <cstdlib>
#include <filesystem>

#include "kt7/output.h"
#include "platform/serial/serial_network.h"
#include "platform/serial/serial_ports.h"

using namespace platform;

namespace kt7 {

namespace {

std::string environmentOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// "KT7" when slot 0 answered, "no answer", or "not opened" (busy or gone,
// the reason on standard error).
std::string probePort(const Run& run, const std::string& device) {
    OpenSession open;
    if (!openSession(open.session, device)) {
        say(run.io, "cannot open port %s: %s", device.c_str(), open.session.port.problem);
        return "not opened";
    }
    open.open = true;
    if (!run.options.log.empty()) {
        openTransferLog(open.session, run.options.log);
    }
    int32_t value = 0;
    return probeSlotZero(open.session, &value) ? "KT7" : "no answer";
}

// KT7_SYS_ROOT and KT7_DEV_ROOT stand in for /sys and /dev (tests use them).
int commandPorts(const Run& run) {
    // Named ports are taken as they are: a serial device server's is in no list.
    std::vector<SerialPortInfo> ports;
    int status = exitDone;
    for (const std::string& named : run.options.operands) {
        ports.push_back(SerialPortInfo{named, "", "", "", "", ""});
        // A path that leads nowhere is a port error, said as every command says it
        // (the probe's open says it there); its open touches nothing.
        std::error_code error;
        bool missing = named.find('/') != std::string::npos && !hasAddressScheme(named.c_str()) &&
                       !std::filesystem::exists(named, error);
        if (missing && !run.options.probe) {
            OpenSession open;
            openPortFor(run, open, named);
        }
        status = missing ? int(exitPortFailed) : status;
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
    print(run.io, run.options.json ? portsJson(ports, probes) : portsText(ports, probes));
    if (ports.empty() && !run.options.json) {
        say(run.io, "no serial ports found");
    }
    return status;
}

}  // namespace

extern const RunCommand runPorts = runCommand<commandPorts>;

}  // namespace kt7
