#pragma once
// What kt7 prints as results: the slot tables and comparisons as text, and
// the same as JSON documents of a fixed shape (kt7(1) documents it).
#include <string>
#include <vector>

#include "core/parameter_buffer.h"
#include "kt7/compare.h"
#include "kt7/session.h"

std::string jsonString(const std::string& text);

// "  6  Motor1: Strom * 10mA (fuer hohe Drehzahl)   80  800mA": address,
// name, value and, with `reportText`, the value as the report shows it.
std::string slotTable(const ConsoleBuffer& values, const std::vector<int>& addresses, bool reportText);
// {"source": ..., "slots": [{"address", "name", "value", "report"}...], "failed": [{"address", "name"}...]}
std::string slotsJson(const std::string& source, const ConsoleBuffer& values, const std::vector<int>& addresses,
                      const std::vector<int>& failed);

// The differing slots with both values, the slots that did not answer, then
// "N of 64 slots differ".
// What a failed slot read brought, in words: "did not answer" only when
// nothing came; otherwise what came, with its bytes.
std::string failureWords(const SlotRead& read);
// failureWords of that slot of the read; "did not answer" for one not asked.
std::string failureWordsAt(const ControllerRead& read, int address);

std::string comparisonText(const Comparison& comparison, const std::string& a, const std::string& b);
// {"a", "b", "differ": N, "differences": [{"address", "name", "a", "b"}...],
//  "unanswered": [{"address", "name"}...], "left_out": [{"address", "name"}...]}
std::string comparisonJson(const Comparison& comparison, const std::string& a, const std::string& b);
