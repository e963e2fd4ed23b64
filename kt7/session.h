#pragma once
// The controller side of kt7: one open line with its transfer log, and the
// walks over the slots that the commands (and the web page) are made of. Each
// walk tells its progress through a callback and returns what it found; none
// prints anything.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/parameter_buffer.h"
#include "kt7/exit_code.h"
#include "link/service_log.h"
#include "link/slot_commands.h"
#include "platform/serial/serial_port.h"
#include "platform/serial/serial_ports.h"

namespace kt7 {

// done of total slots so far; called before the first slot and after each.
using Progress = std::function<void(int done, int total)>;

struct Session {
    std::string portName;       // as the user gave it
    std::string devicePath;     // the node it led to at the open; empty for a network port
    std::string stableName;     // what finds the port again after a re-plug (usb:SERIAL), else portName
    std::string openedNode;     // the device node itself, links followed; empty where unknown
    bool confirmReads = false;  // a slot's value counts once two reads in a row agree
    platform::SerialPort port;
    serial_link::ServiceLog log;  // open only with --log
};

// The name the system opens: on Windows COM10 and above need the device form
// \\.\COMn, which every COM port takes, so a bare COMn gets it.
std::string systemPortName(const std::string& name, bool windows);
// n of a bare COMn, else -1.
int comPortNumber(const std::string& name);

// The variable's value, `fallback` where it is unset or empty.
std::string environmentOr(const char* name, const char* fallback);

// The node a local port name stands for: a name without "/" is one in /dev;
// where ports have COM names, the name itself.
std::string portNodePath(const std::string& name);

// The serial ports the system shows now; KT7_SYS_ROOT and KT7_DEV_ROOT stand
// in for /sys and /dev (tests use them).
std::vector<platform::SerialPortInfo> systemSerialPorts();

// The port's node is gone since the open: an unplugged adapter.
bool portWentAway(const Session& session);

// The port's name leads to another node now than the one held open, or to
// none: the adapter was unplugged, and maybe plugged in again under another
// name while this one was held. False for network and COM ports.
bool portLeadsElsewhere(const Session& session);

// Opens the line exclusively, 1200 8N1, as nvservice opens it. An adapter
// named by identity (usb:SERIAL, a by-id name) is looked up at each open. Once open,
// port.problem is empty until something breaks the line (a serial device
// server's connection lost).
bool openSession(Session& session, const std::string& portName);
// Appends to `path`, every line time-stamped, with the wire bytes; written
// out after every slot, so that even a killed run leaves what it did.
bool openTransferLog(Session& session, const std::string& path);
void closeSession(Session& session);
// For the end by a signal: writes out the log and closes the port (its lock
// goes, its old line settings come back) of the session that is open, if any.
void endOpenSessionOnSignal();

struct ControllerRead {
    core::ConsoleBuffer values;                      // slots that did not answer hold 0
    std::vector<int> failed;                         // the slots that did not answer, in the order asked
    std::vector<serial_link::SlotRead> failedReads;  // what each of them brought, in the same order
    std::vector<int> read;                           // the slots walked over, in the order asked
    bool stoppedAnswering = false;                   // the slots after a silent run were not asked
    std::vector<int> unsettled;                      // --confirm: answered each time, never twice alike
    std::vector<int> notAsked;                       // those slots, counted in `failed` too
    bool stopped = false;                            // `stop` said so before all were read
};
// With Session::confirmReads a slot takes at least this many reads.
constexpr int confirmedReadsAtLeast = 2;
enum class OnFailure { Stop, GoOn };
// A walk that goes on past failures takes this many silent slots in a row as
// a controller that stopped answering: the slots after them count as
// unanswered without their nine seconds of tries each.
constexpr int silentRunLimit = 3;

std::vector<int> allAddresses();
// `stop`, asked after each slot, ends the walk there.
ControllerRead readSlots(Session& session, const std::vector<int>& addresses, OnFailure onFailure,
                         const Progress& progress, const std::function<bool()>& stop = nullptr);

// A probe: one read of slot 0 with a single try; true when it answered.
bool probeSlotZero(Session& session, int32_t* value);

struct WriteOutcome {
    std::vector<int> confirmed;  // written and read back, in order
    int failedAt = -1;           // the slot whose write was not confirmed; -1 when none
    bool stopped = false;        // `stop` said so before all were written
};
// Writes the slots in order, each confirmed by its read-back; stops at the
// first failure, or where `stop` (asked after each slot) says so.
WriteOutcome writeSlots(Session& session, const core::ConsoleBuffer& values, const std::vector<int>& addresses,
                        const Progress& progress, const std::function<bool()>& stop = nullptr);

}  // namespace kt7
