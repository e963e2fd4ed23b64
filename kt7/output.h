#pragma once
// What kt7 prints as results: the slot tables and comparisons as text, and
// the same as JSON documents of a fixed shape (kt7(1) documents it).
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/parameter_buffer.h"
#include "kt7/compare.h"
#include "kt7/session.h"
#include "platform/serial/serial_ports.h"

namespace kt7 {

std::string jsonString(const std::string& text);

// "  6  Motor1: Strom * 10mA (fuer hohe Drehzahl)   80  800mA": address,
// name, value and, with `reportText`, the value as the report shows it.
// A slot of `silent` shows "did not answer" in place of its value.
std::string slotTable(const core::ConsoleBuffer& values, const std::vector<int>& addresses, bool reportText,
                      const std::vector<int>& silent = {});
// {"source": ..., "slots": [{"address", "name", "value", "report"}...], "failed": [{"address", "name"}...]}
std::string slotsJson(const std::string& source, const core::ConsoleBuffer& values, const std::vector<int>& addresses,
                      const std::vector<int>& failed);

// "N of 64 slots differ", or of fewer where slots were left out; with slots
// that did not answer, how many of those that did differ.
std::string comparisonSummary(const Comparison& comparison);
// What a failed slot read brought, in words: "did not answer" only when
// nothing came; otherwise what came, with its bytes.
std::string failureWords(const serial_link::SlotRead& read);
// failureWords of that slot of the read; "did not answer" for one not asked.
std::string failureWordsAt(const ControllerRead& read, int address);

// The differing slots with both values, the slots that did not answer, then
// the summary.
std::string comparisonText(const Comparison& comparison, const std::string& a, const std::string& b);
// The names a comparison's two sides go by in JSON: a file or port and a file
// in kt7's documents, the controller and the page's buffer on the bench page.
struct ComparisonSides {
    const char* a;
    const char* b;
};
constexpr ComparisonSides fileSides{"a", "b"};
constexpr ComparisonSides benchSides{"controller", "buffer"};
// One differing slot: {"address", "name", <sides.a>, <sides.b>}.
nlohmann::ordered_json differenceJson(const SlotDifference& difference, const ComparisonSides& sides);
// {"a", "b", "differ": N, "differences": [{"address", "name", "a", "b"}...],
//  "unanswered": [{"address", "name"}...], "left_out": [{"address", "name"}...]}
std::string comparisonJson(const Comparison& comparison, const std::string& a, const std::string& b);

// What a write did, for its JSON document.
struct WrittenSlots {
    std::string port;
    std::string file;
    std::string backup;        // empty: none was saved
    std::vector<int> written;  // confirmed, in order
    bool stopped = false;      // by a signal, with slots left
    int notConfirmed = -1;     // the slot that stopped it; -1 none
};
// {"port", "file", "backup", "written": [{"address", "name"}...], "stopped",
//  "not_confirmed": {"address", "name"} or null, "verify": the comparison's document or null}
std::string writeJson(const WrittenSlots& write, const Comparison* verified);

struct SlotChange {
    int address;
    int32_t old;
    int32_t now;
};
// The slots a question before a write is about, a line each: address,
// name, the old value and the new one, each with the report's units.
std::string changeList(const std::vector<SlotChange>& changes);
// {"port", "slots": [{"address", "name", "old", "new"}...], "failed": {"address", "name"} or null}
std::string setJson(const std::string& port, const std::vector<SlotChange>& changes, int failedAt);

// kt7 ports: one line a port (with its by-id name below it), or
// {"ports": [{"device", "by_id", "driver", "vendor", "product", "serial", "probe"}...]};
// `probes` holds each port's probe result, or nothing when none was asked.
std::string portsText(const std::vector<platform::SerialPortInfo>& ports, const std::vector<std::string>& probes);
std::string portsJson(const std::vector<platform::SerialPortInfo>& ports, const std::vector<std::string>& probes);

}  // namespace kt7
