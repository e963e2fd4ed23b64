#include "kt7/session.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "link/port.h"
#include "link/slot_commands.h"
#include "platform/process/process.h"
#include "platform/serial/serial_network.h"
#include "platform/serial/serial_ports.h"
#include "platform/process/terminal.h"

using namespace platform;
using namespace core;
using namespace serial_link;

namespace kt7 {

namespace {

// True for COM in either case followed by digits only: "com10" passes, while "COM", "COM1x" and a
// name already in device form do not.
bool isBareComName(const std::string& name) {
    if (name.size() < 4) {
        return false;
    }
    for (size_t i = 0; i < 3; ++i) {
        // The cast matters: toupper and isdigit are undefined for a negative char, which a
        // non-ASCII byte can be.
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) {
            return false;
        }
    }
    for (size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

// The session whose port is open: one at a time, as every command opens its
// ports one after the other.
Session* openedSession = nullptr;

// An empty std::function throws when called, so a caller without a progress display may pass one.
void tell(const Progress& progress, int done, int total) {
    if (progress) {
        progress(done, total);
    }
}

std::string devRootNow() {
    return environmentOr("KT7_DEV_ROOT", "/dev");
}

bool isNetworkPort(const std::string& name) {
    return name.find("://") != std::string::npos;
}

// A name without "/" is a node in /dev, as the open takes it.
std::string nodePathOf(const std::string& name, const std::string& devRoot) {
    return name.find('/') == std::string::npos ? devRoot + "/" + name : name;
}

// Where the name leads now: the node of an adapter named by identity, else
// the name itself; false with port.problem said when no adapter, or more
// than one, goes by it.
bool resolvePort(Session& session, const std::string& portName, const std::vector<SerialPortInfo>& ports,
                 std::string& device) {
    PortByIdentity found = findPortByIdentity(portName, ports, devRootNow());
    if (found.outcome == IdentityLookup::NotFound || found.outcome == IdentityLookup::Ambiguous) {
        std::snprintf(session.port.problem, sizeof session.port.problem, "%s",
                      identityProblem(portName, found).c_str());
        return false;
    }
    device = found.outcome == IdentityLookup::Found ? found.device : portName;
    return true;
}

// The node `name` leads to now, links followed; empty when it leads nowhere.
std::string nodeNow(const std::string& name) {
    std::vector<SerialPortInfo> ports = systemSerialPorts();
    PortByIdentity found = findPortByIdentity(name, ports, devRootNow());
    if (found.outcome == IdentityLookup::NotFound || found.outcome == IdentityLookup::Ambiguous) {
        return "";
    }
    std::error_code error;
    std::filesystem::path node = std::filesystem::canonical(
        nodePathOf(found.outcome == IdentityLookup::Found ? found.device : name, devRootNow()), error);
    return error ? "" : node.string();
}

void noteStableName(Session& session, const std::string& device, const std::vector<SerialPortInfo>& ports) {
    std::string node = nodePathOf(device, devRootNow());
    std::error_code error;
    session.devicePath = std::filesystem::exists(node, error) ? node : "";
    std::filesystem::path opened = std::filesystem::canonical(node, error);
    session.openedNode = error ? "" : opened.string();
    session.stableName =
        session.devicePath.empty() ? session.portName : stableNameOfNode(session.portName, node, ports);
}

}  // namespace

std::string environmentOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::string portNodePath(const std::string& name) {
    return serialPortsHaveComNames() ? name : nodePathOf(name, devRootNow());
}

int comPortNumber(const std::string& name) {
    return isBareComName(name) ? std::atoi(name.c_str() + 3) : -1;
}

std::vector<SerialPortInfo> systemSerialPorts() {
    return listSerialPorts(environmentOr("KT7_SYS_ROOT", "/sys"), devRootNow());
}

bool portWentAway(const Session& session) {
    std::error_code error;
    return !session.devicePath.empty() && !std::filesystem::exists(session.devicePath, error);
}

bool portLeadsElsewhere(const Session& session) {
    if (session.openedNode.empty() || isNetworkPort(session.portName) || serialPortsHaveComNames()) {
        return false;
    }
    // The node held open keeps its name taken, so an adapter that came back
    // came back under another one.
    return nodeNow(session.portName) != session.openedNode;
}

std::string systemPortName(const std::string& name, bool windows) {
    if (windows && isBareComName(name)) {
        return "\\\\.\\" + name;
    }
    return name;
}

bool openSession(Session& session, const std::string& portName) {
    session.portName = portName;
    session.stableName = portName;
    session.devicePath.clear();
    session.openedNode.clear();
    std::vector<SerialPortInfo> ports = isNetworkPort(portName) ? std::vector<SerialPortInfo>() : systemSerialPorts();
    std::string device;
    if (!resolvePort(session, portName, ports, device)) {
        return false;
    }
    noteStableName(session, device, ports);
    divertChildOutput(true);
    holdTermination();
    bool opened = openLine(session.port, systemPortName(device, serialPortsHaveComNames()).c_str(), openAnySerialPort);
    // A reply is taken whole, so what waits before a command is no part of
    // the next reply: the system's flush discards it without the purge's
    // 11 ms of quiet a slot; after a failed try the line still goes quiet.
    session.port.flushesInput = true;
    if (opened) {
        session.port.problem[0] = '\0';  // from here on it tells what broke the line
    }
    openedSession = opened ? &session : openedSession;
    releaseTermination();
    divertChildOutput(false);
    return opened;
}

bool openTransferLog(Session& session, const std::string& path) {
    if (!openServiceLog(session.log, path.c_str())) {
        return false;
    }
    session.log.wireDetail = true;
    logPrintf(session.log, "kt7 on port %s\n", session.portName.c_str());
    return true;
}

// Takes the note back before closing anything, so that a signal arriving later does not touch a
// log or port already being closed. Another session's note is left alone.
void closeSession(Session& session) {
    holdTermination();
    openedSession = openedSession == &session ? nullptr : openedSession;
    releaseTermination();
    closeServiceLog(session.log);
    closePort(session.port);
}

void endOpenSessionOnSignal() {
    if (openedSession != nullptr) {
        writeOutServiceLogOnSignal(openedSession->log);
        closePort(openedSession->port);
    }
}

std::vector<int> allAddresses() {
    std::vector<int> addresses;
    for (int address = 0; address < slotCount; ++address) {
        addresses.push_back(address);
    }
    return addresses;
}

namespace {

// A value flipped on the line into another number, or the answer to the
// slot asked before, passes a single read; two reads that agree do not let
// either through. A slot whose reads keep differing counts as not answered.
constexpr int confirmReadLimit = 6;

SlotRead readConfirmed(Session& session, TransferLine& line, int address, std::vector<int>& unsettled) {
    SlotRead last = readSlotInTransfer(session.port, session.log, line, address);
    for (int reads = 1; reads < confirmReadLimit && last.ok; ++reads) {
        SlotRead again = readSlotInTransfer(session.port, session.log, line, address);
        if (again.ok && again.value == last.value) {
            return again;
        }
        last = again;
    }
    if (last.ok) {
        unsettled.push_back(address);
    }
    last.ok = false;
    return last;
}

}  // namespace

ControllerRead readSlots(Session& session, const std::vector<int>& addresses, OnFailure onFailure,
                         const Progress& progress, const std::function<bool()>& stop) {
    ControllerRead result;
    int total = int(addresses.size());
    int silentInARow = 0;
    tell(progress, 0, total);
    // Replies an earlier run left owed are never taken for this one's.
    TransferLine line = startTransfer(StepAtStart::Checked);
    for (int address : addresses) {
        bool ask = silentInARow < silentRunLimit;
        SlotRead slot = !ask                   ? SlotRead{false, 0}
                        : session.confirmReads ? readConfirmed(session, line, address, result.unsettled)
                                               : readSlotInTransfer(session.port, session.log, line, address);
        writeOutServiceLog(session.log);
        result.read.push_back(address);
        if (slot.ok) {
            result.values.setValue(address, slot.value);
        } else {
            result.failed.push_back(address);
            result.failedReads.push_back(slot);
        }
        silentInARow = slot.ok ? 0 : silentInARow + 1;
        result.stoppedAnswering = result.stoppedAnswering || !ask;
        if (!ask) {
            result.notAsked.push_back(address);
        }
        tell(progress, int(result.read.size()), total);
        if (!slot.ok && (onFailure == OnFailure::Stop || line.outOfStep)) {
            break;
        }
        if (stop && result.read.size() < addresses.size() && stop()) {
            result.stopped = true;
            break;
        }
    }
    endTransfer(session.port, session.log, line);
    return result;
}

// The value is overwritten even when the slot did not answer, so it means something only when this
// returns true.
bool probeSlotZero(Session& session, int32_t* value) {
    SlotRead slot = readSlot(session.port, session.log, 0, 1);
    *value = slot.value;
    return slot.ok;
}

WriteOutcome writeSlots(Session& session, const ConsoleBuffer& values, const std::vector<int>& addresses,
                        const Progress& progress, const std::function<bool()>& stop) {
    WriteOutcome outcome;
    int total = int(addresses.size());
    tell(progress, 0, total);
    TransferLine line = startTransfer(StepAtStart::Checked);
    for (int address : addresses) {
        // Out before the write goes out: a run killed while it waits for the
        // read-back still leaves the write that may be stored in its log.
        logPrintf(session.log, "writing slot %d: %d\n", address, int(values.getValue(address)));
        writeOutServiceLog(session.log);
        bool confirmed = writeSlotInTransfer(session.port, session.log, line, address, values.getValue(address));
        writeOutServiceLog(session.log);
        if (!confirmed) {
            outcome.failedAt = address;
            break;
        }
        outcome.confirmed.push_back(address);
        tell(progress, int(outcome.confirmed.size()), total);
        if (stop && outcome.confirmed.size() < addresses.size() && stop()) {
            outcome.stopped = true;
            break;
        }
    }
    endTransfer(session.port, session.log, line);
    return outcome;
}

}  // namespace kt7
