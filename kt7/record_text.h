#pragma once
// How kt7 shows the service record: history lines, one record whole, a
// slot's story and the controllers, as text and as JSON documents
// (kt7(1) documents their shapes).
#include <string>
#include <vector>

#include "kt7/record/record_store.h"

namespace kt7 {

// The slots a record changed: those sent and confirmed.
int slotsChanged(const Record& record);

// A header line, then one line a record: id, time (UTC), person, operation,
// outcome, slots changed, note.
std::string historyText(const std::vector<Record>& records);
// {"records": [record...]}, each without values.
std::string historyJson(const std::vector<Record>& records);

// Every field, the slots sent with before and after, then the values.
std::string recordText(const Record& record);
// The record's document with "values", "before" (null or 64 entries) and "sent".
std::string recordJson(const Record& record);

// One line an event: id, time, value, and who changed it where a write sent it.
std::string slotStoryText(int address, const std::vector<SlotEvent>& story);
// {"address", "name", "story": [{"record", "time", "value", "changed", "before", "by", "note"}...]}
std::string slotStoryJson(int address, const std::vector<SlotEvent>& story);

std::string controllersText(const std::vector<Controller>& controllers);
std::string controllersJson(const std::vector<Controller>& controllers);

}  // namespace kt7
