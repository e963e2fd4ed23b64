#include "kt7/session.h"

#include <cctype>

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

bool isBareComName(const std::string& name) {
    if (name.size() < 4) {
        return false;
    }
    for (size_t i = 0; i < 3; ++i) {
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

void tell(const Progress& progress, int done, int total) {
    if (progress) {
        progress(done, total);
    }
}

}  // namespace

std::string systemPortName(const std::string& name, bool windows) {
    if (windows && isBareComName(name)) {
        return "\\\\.\\" + name;
    }
    return name;
}

bool openSession(Session& session, const std::string& portName) {
    session.portName = portName;
    divertChildOutput(true);
    holdTermination();
    bool opened =
        openLine(session.port, systemPortName(portName, serialPortsHaveComNames()).c_str(), openAnySerialPort);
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
        SlotRead slot = ask ? readSlotInTransfer(session.port, session.log, line, address) : SlotRead{false, 0};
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
