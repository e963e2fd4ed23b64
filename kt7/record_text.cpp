/*
 * Formats records, slot stories and controllers for output, each as padded text and as indented
 * JSON. The text functions build their lines from column and field, the JSON ones fill an
 * ordered_json, which keeps keys in the order they are added, so the order in the code is the
 * order in the output. summaryJson is the common part of a history entry and a whole record.
 * Nothing here keeps state between calls: each function builds its string from its arguments
 * alone.
 */
#include "kt7/record_text.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "kt7/files.h"
#include "kt7/output.h"
#include "kt7/record/utc_time.h"

namespace kt7 {

using Json = nlohmann::ordered_json;

namespace {

// Relies on utcText putting the blank between date and time at index 10, which holds for years of
// four digits: "2027-01-03 19:44:12" becomes "2027-01-03T19:44:12Z".
std::string isoTime(std::time_t time) {
    std::string text = utcText(time);
    text[10] = 'T';
    return text + "Z";
}

std::string recordName(int64_t id) {
    return "@" + std::to_string(id);
}

// A restoreOf of 0 stands for no restored record; with 12, the operation's word is followed by "
// of @12".
std::string operationWords(const Record& record) {
    return record.restoreOf != 0 ? record.operation + " of " + recordName(record.restoreOf) : record.operation;
}

// Pads but never cuts: a text longer than the width keeps its full length and pushes the rest of
// its line to the right. The two blanks added after the padding keep neighbouring cells apart even
// then.
std::string column(const std::string& text, size_t width) {
    std::string cell = text;
    cell.resize(cell.size() < width ? width : cell.size(), ' ');
    return cell + "  ";
}

// Tells two kinds of absence apart: null for a record that holds no values at all, and an entry
// with a null value for a slot that did not answer. The array has an entry for each address, so
// its index equals the address.
Json valuesJson(const RecordedValues& values) {
    if (!values.present) {
        return nullptr;
    }
    Json slots = Json::array();
    for (int address = 0; address < core::slotCount; ++address) {
        const SlotReading& slot = values.slots[address];
        slots.push_back({{"address", address}, {"value", slot.answered ? Json(slot.value) : Json(nullptr)}});
    }
    return slots;
}

Json summaryJson(const Record& record) {
    // Starts as an array rather than a default Json, so that a record that sent nothing gives []
    // and not null.
    Json sent = Json::array();
    for (const SlotSent& slot : record.sent) {
        sent.push_back({{"address", slot.address},
                        {"name", slotName(slot.address)},
                        {"before", slot.before},
                        {"sent", slot.sent},
                        {"confirmed", slot.confirmed}});
    }
    // Texts that may be missing (controller, backup, source, source_hash) become null when empty,
    // and so does a restore_of of 0; the other texts go out as they are, even when empty. Both
    // sides of each conditional are wrapped in Json because the operator needs one common type.
    return {{"id", record.id},
            {"time", isoTime(record.time)},
            {"operation", record.operation},
            {"outcome", record.outcome},
            {"exit_code", record.exitCode},
            {"port", record.port},
            {"port_identity", record.portIdentity},
            {"controller", record.controller.empty() ? Json(nullptr) : Json(record.controller)},
            {"by", record.person},
            {"note", record.note},
            {"program", record.program},
            {"backup", record.backupPath.empty() ? Json(nullptr) : Json(record.backupPath)},
            {"source", record.sourceName.empty() ? Json(nullptr) : Json(record.sourceName)},
            {"source_hash", record.sourceHash.empty() ? Json(nullptr) : Json(record.sourceHash)},
            {"restore_of", record.restoreOf != 0 ? Json(record.restoreOf) : Json(nullptr)},
            {"slots_changed", slotsChanged(record)},
            {"sent", sent}};
}

// An empty value gives no line at all, so recordText can list its fields without testing each. The
// label takes 11 characters and two blanks, so values start at the 14th character.
std::string field(const char* name, const std::string& value) {
    return value.empty() ? "" : column(name, 11) + value + "\n";
}

std::string sentLines(const Record& record) {
    std::string text;
    for (const SlotSent& slot : record.sent) {
        char line[160];
        // The casts give the variable arguments the int type that %d expects.
        std::snprintf(line, sizeof line, "  %2d  %-52s  %6d -> %d%s\n", slot.address, slotName(slot.address),
                      int(slot.before), int(slot.sent), slot.confirmed ? "" : "  (not confirmed)");
        text += line;
    }
    return text;
}

std::string valueLines(const char* heading, const RecordedValues& values) {
    if (!values.present) {
        return "";
    }
    // Collects the addresses that answered, in rising order, as the list of slots for slotTable.
    std::vector<int> answered;
    for (int address = 0; address < core::slotCount; ++address) {
        if (values.slots[address].answered) {
            answered.push_back(address);
        }
    }
    return std::string(heading) + ":\n" + slotTable(bufferOf(values), answered, true);
}

}  // namespace

int slotsChanged(const Record& record) {
    int changed = 0;
    for (const SlotSent& slot : record.sent) {
        // Counts a slot only if the write was confirmed and altered the value: 5 -> 7 confirmed
        // counts, 7 -> 7 does not, nor does 5 -> 7 unconfirmed.
        changed += slot.confirmed && slot.sent != slot.before ? 1 : 0;
    }
    return changed;
}

std::string historyText(const std::vector<Record>& records) {
    // The widths here must match those of the rows below, or the headings no longer stand over
    // their columns.
    std::string text = column("record", 7) + column("time (UTC)", 19) + column("by", 10) + column("operation", 16) +
                       column("outcome", 24) + column("changed", 7) + "note\n";
    for (const Record& record : records) {
        std::string line = column(recordName(record.id), 7) + column(utcText(record.time), 19) +
                           column(record.person, 10) + column(operationWords(record), 16) + column(record.outcome, 24) +
                           column(std::to_string(slotsChanged(record)), 7) + record.note;
        // Without a note the line would end in the padding of the "changed" column; this takes it
        // off, along with blanks at the end of a note.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        text += line + "\n";
    }
    return text;
}

std::string historyJson(const std::vector<Record>& records) {
    Json list = Json::array();
    for (const Record& record : records) {
        list.push_back(summaryJson(record));
    }
    return Json{{"records", list}}.dump(2) + "\n";
}

std::string recordText(const Record& record) {
    // The identity is added in brackets only when it says something that the port's name does not.
    std::string port =
        record.port +
        (record.portIdentity.empty() || record.portIdentity == record.port ? "" : " (" + record.portIdentity + ")");
    // The hash is shown only beside a source name; summaryJson gives the two independently.
    std::string source = record.sourceName.empty() ? "" : record.sourceName + " (sha256 " + record.sourceHash + ")";
    // field drops empty values, so the controller gets "(no name)" to keep its line in every
    // record.
    std::string text = "record " + recordName(record.id) + "\n" + field("time", utcText(record.time) + " UTC") +
                       field("operation", operationWords(record)) +
                       field("outcome", record.outcome + " (exit " + std::to_string(record.exitCode) + ")") +
                       field("controller", record.controller.empty() ? "(no name)" : record.controller) +
                       field("port", port) + field("by", record.person) + field("note", record.note) +
                       field("program", record.program) + field("source", source) + field("backup", record.backupPath);
    if (!record.sent.empty()) {
        text += "slots sent:\n" + sentLines(record);
    }
    return text + valueLines("values before", record.before) + valueLines("values", record.values);
}

std::string recordJson(const Record& record) {
    Json document = summaryJson(record);
    // New keys go to the end of an ordered_json, so "values" and "before" follow "sent".
    document["values"] = valuesJson(record.values);
    document["before"] = valuesJson(record.before);
    return document.dump(2) + "\n";
}

std::string slotStoryText(int address, const std::vector<SlotEvent>& story) {
    std::string text = "slot " + std::to_string(address) + " (" + slotName(address) + ")\n";
    for (const SlotEvent& event : story) {
        std::string value = event.answered ? std::to_string(event.value) : "(no answer)";
        // A slot written by this record shows both sides, such as "5 -> 7"; one merely read shows
        // "7". An unanswered slot that was sent reads "5 -> (no answer)".
        if (event.sentHere) {
            value = std::to_string(event.before) + " -> " + value;
        }
        std::string line = column(recordName(event.recordId), 7) + column(utcText(event.time), 19) + column(value, 16) +
                           column(event.operation, 9) + event.person;
        // The note is shown only where the record sent the slot; slotStoryJson gives it for each
        // event.
        if (event.sentHere && !event.note.empty()) {
            line += ": " + event.note;
        }
        text += line + "\n";
    }
    return text;
}

std::string slotStoryJson(int address, const std::vector<SlotEvent>& story) {
    Json events = Json::array();
    for (const SlotEvent& event : story) {
        events.push_back({{"record", event.recordId},
                          {"time", isoTime(event.time)},
                          {"value", event.answered ? Json(event.value) : Json(nullptr)},
                          {"changed", event.sentHere},
                          {"before", event.sentHere ? Json(event.before) : Json(nullptr)},
                          {"operation", event.operation},
                          {"by", event.person},
                          {"note", event.note}});
    }
    return Json{{"address", address}, {"name", slotName(address)}, {"story", events}}.dump(2) + "\n";
}

std::string controllersText(const std::vector<Controller>& controllers) {
    std::string text = column("controller", 16) + column("last record", 11) + column("time (UTC)", 19) +
                       column("operation", 9) + "ports\n";
    for (const Controller& controller : controllers) {
        std::string ports;
        for (const std::string& identity : controller.portIdentities) {
            ports += (ports.empty() ? "" : ", ") + identity;
        }
        // A lastRecordId of 0 marks a controller without records; its last time and operation are
        // then not read, and dashes hold their columns. controllersJson gives null in their place.
        bool any = controller.lastRecordId != 0;
        std::string line = column(controller.name, 16) + column(any ? recordName(controller.lastRecordId) : "-", 11) +
                           column(any ? utcText(controller.lastTime) : "-", 19) +
                           column(any ? controller.lastOperation : "-", 9) + ports;
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        text += line + "\n";
    }
    return text;
}

std::string controllersJson(const std::vector<Controller>& controllers) {
    Json list = Json::array();
    for (const Controller& controller : controllers) {
        bool any = controller.lastRecordId != 0;
        list.push_back({{"name", controller.name},
                        {"ports", controller.portIdentities},
                        {"last_record", any ? Json(controller.lastRecordId) : Json(nullptr)},
                        {"last_time", any ? Json(isoTime(controller.lastTime)) : Json(nullptr)},
                        {"last_operation", any ? Json(controller.lastOperation) : Json(nullptr)}});
    }
    return Json{{"controllers", list}}.dump(2) + "\n";
}

}  // namespace kt7
