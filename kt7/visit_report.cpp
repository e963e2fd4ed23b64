/*
 * Builds the service report of a visit: what was done to a controller between two records, and
 * which slots differ. gatherVisit takes the two records by number, gatherVisitSince finds them
 * from a date; both fill a VisitReport through compareStates and workBetween, and on failure
 * return false with the reason in *problem. visitReportText and visitReportHtml then render that
 * report without going back to the store. The flag fromBackup ties the halves together: it decides
 * which values of the first record are compared, shown and named, and whether that record counts
 * as work.
 */
#include "kt7/visit_report.h"

#include <cstdio>

#include "kt7/files.h"
#include "kt7/record/utc_time.h"
#include "kt7/record_text.h"

namespace kt7 {

using core::ReportLanguage;

namespace {

// Every word of the report, in both languages: the text and the page read the same rows.
struct VisitWords {
    // german and english fill these fields by position, so a new field needs its text at the same
    // place in both. All are const char*, so the compiler does not notice two swapped entries, and
    // one left out at the end becomes a null pointer.
    const char* title;
    const char* controller;
    const char* from;
    const char* to;
    const char* backupOf;
    const char* work;
    const char* changes;
    const char* none;
    const char* slot;
    const char* name;
    const char* before;
    const char* after;
    const char* noAnswer;
    const char* clockLeftOut;
    const char* changed;
    const char* htmlLanguage;
};
const VisitWords german = {"Servicebericht",
                           "Steuerung",
                           "Vorher",
                           "Nachher",
                           "Sicherung vor",
                           "Arbeiten",
                           "Geänderte Parameter",
                           "keine",
                           "Nr.",
                           "Parameter",
                           "vorher",
                           "nachher",
                           "keine Antwort",
                           "Die Uhr (Parameter 49 und 50) ist nicht verglichen.",
                           "Parameter geändert",
                           "de"};
const VisitWords english = {"Service report",
                            "Controller",
                            "Before",
                            "After",
                            "backup before",
                            "Work done",
                            "Changed slots",
                            "none",
                            "Slot",
                            "Name",
                            "before",
                            "after",
                            "no answer",
                            "The clock (slots 49 and 50) is not compared.",
                            "slot(s) changed",
                            "en"};

// Any language but German gets the English words. Slot names and value texts are looked up without
// the language, so it changes only the words around them.
const VisitWords& wordsIn(ReportLanguage language) {
    return language == ReportLanguage::German ? german : english;
}

// The values a report compares: a write's backup where `from` is a write, so
// that a visit of one write shows what it changed.
const RecordedValues& stateOf(const Record& record, bool backup) {
    return backup ? record.before : record.values;
}

// A number, followed by the report's text for it where reportSlotText has one: 0 may read "0
// (left)", a plain quantity just "70". A silent slot gives the noAnswer words, so that its stored
// number is not mistaken for a reading. The address indexes the slots unchecked and must lie below
// core::slotCount.
std::string valueText(const RecordedValues& values, int address, const VisitWords& words) {
    const SlotReading& slot = values.slots[address];
    if (!slot.answered) {
        return words.noAnswer;
    }
    char shown[96];
    std::string text = std::to_string(slot.value);
    if (core::reportSlotText(address, slot.value, shown, sizeof shown)) {
        text += std::string(" (") + shown + ")";
    }
    return text;
}

std::vector<int> silentIn(const RecordedValues& values) {
    std::vector<int> silent;
    for (int address = 0; address < core::slotCount; ++address) {
        if (!values.slots[address].answered) {
            silent.push_back(address);
        }
    }
    return silent;
}

// Compares the first state, which may be a backup, with the values of the second record. Both must
// be present; when neither is, the message names the first record.
bool compareStates(VisitReport& report, std::string* problem) {
    const RecordedValues& a = stateOf(report.from, report.fromBackup);
    const RecordedValues& b = report.to.values;
    if (!a.present || !b.present) {
        *problem = "@" + std::to_string(a.present ? report.to.id : report.from.id) + " holds no values read";
        return false;
    }
    // A slot silent on either side has no pair of readings to compare, so both lists go to
    // compareSlots. One silent in both states stands in the joined list twice.
    std::vector<int> silent = silentIn(a);
    std::vector<int> silentAfter = silentIn(b);
    silent.insert(silent.end(), silentAfter.begin(), silentAfter.end());
    // A WriteChoice left at its defaults picks the clock slots to leave out. Both forms of the
    // report end with the clockLeftOut sentence, which has to stay true of this choice.
    WriteChoice clock;
    report.changes = compareSlots(bufferOf(a), bufferOf(b), silent, clockSlotsLeftOut(clock));
    return true;
}

// Collects the work by record number, not by date or kind, so single reads and records without
// values are listed too.
bool workBetween(RecordStore& store, VisitReport& report, std::string* problem) {
    RecordFilter filter;
    filter.controller = report.from.controller;
    // Without a controller name the port identity stands in, the same fallback as in controllerOf.
    // With a name the identity stays empty, so the filter is set by one of the two.
    filter.portIdentity = report.from.controller.empty() ? report.from.portIdentity : "";
    std::vector<Record> records;
    if (!listRecords(store, filter, records)) {
        *problem = store.problem;
        return false;
    }
    // A first record compared by its backup did its work after that state, so it belongs in the
    // list; one compared by its values was already done. From @12 to @15, the list covers 12 to 15
    // with a backup, else 13 to 15.
    int64_t first = report.fromBackup ? report.from.id - 1 : report.from.id;
    for (const Record& record : records) {
        if (record.id > first && record.id <= report.to.id) {
            report.work.push_back(record);
        }
    }
    return true;
}

std::string controllerOf(const Record& record) {
    return record.controller.empty() ? record.portIdentity : record.controller;
}

std::string stateLine(const VisitReport& report, bool after, const VisitWords& words) {
    const Record& record = after ? report.to : report.from;
    std::string line = std::string(after ? words.to : words.from) + ": @" + std::to_string(record.id) + "  " +
                       utcText(record.time) + " UTC  " + record.operation;
    // With a backup, the line says the state is the one before that record, and leaves out the
    // operation, which came after it.
    if (!after && report.fromBackup) {
        line = std::string(words.from) + ": " + words.backupOf + " @" + std::to_string(record.id) + "  " +
               utcText(record.time) + " UTC";
    }
    return line;
}

// The line starts with two spaces for the text report; visitReportHtml cuts exactly these off, so
// the indent and its substr(2) must change together.
std::string workLine(const Record& record) {
    std::string line = "  @" + std::to_string(record.id) + "  " + utcText(record.time) + "  " + record.person + "  " +
                       record.operation + "  " + record.outcome;
    return record.note.empty() ? line : line + "  \"" + record.note + "\"";
}

// Goes through the text once, so an ampersand it writes is not escaped again: "a<b" becomes
// "a&lt;b". Bytes of UTF-8 letters pass unchanged. The result suits element text and double-quoted
// attribute values.
std::string htmlEscaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Escapes the text but not the tag, which must be a plain element name from the code. It also
// serves for title, headings and list items.
std::string cell(const char* tag, const std::string& text) {
    return std::string("<") + tag + ">" + htmlEscaped(text) + "</" + tag + ">";
}

// Goes into the page itself, so the saved report needs no other file. Class n marks the number and
// value columns; the print rules drop the margin and the header shading.
constexpr char pageStyle[] =
    "body{font-family:sans-serif;margin:2em;color:#000;background:#fff}"
    "table{border-collapse:collapse;width:100%;margin:1em 0}"
    "th,td{border:1px solid #888;padding:0.25em 0.5em;text-align:left;vertical-align:top}"
    "th{background:#eee}td.n{text-align:right;white-space:nowrap}"
    "@media print{body{margin:0}th{background:none}}";

}  // namespace

bool gatherVisit(RecordStore& store, int64_t from, int64_t to, VisitReport& report, std::string* problem) {
    report = VisitReport();
    // Record numbers stand for age here. Equal numbers are refused too, so a single write is
    // reported through gatherVisitSince.
    if (from >= to) {
        *problem = "the first record of a visit comes before the second: @" + std::to_string(from) +
                   " is not older than @" + std::to_string(to);
        return false;
    }
    if (!getRecord(store, from, report.from) || !getRecord(store, to, report.to)) {
        *problem = store.problem;
        return false;
    }
    // Compares names or, where a record has none, port identities.
    if (controllerOf(report.from) != controllerOf(report.to)) {
        *problem = "@" + std::to_string(from) + " (" + controllerOf(report.from) + ") and @" + std::to_string(to) +
                   " (" + controllerOf(report.to) + ") are of two controllers; kt7 diff compares them";
        return false;
    }
    report.controller = controllerOf(report.to);
    return compareStates(report, problem) && workBetween(store, report, problem);
}

bool gatherVisitSince(RecordStore& store, const std::string& controller, std::time_t since, VisitReport& report,
                      std::string* problem) {
    report = VisitReport();
    RecordFilter filter;
    filter.controller = controller;
    filter.since = since;
    std::vector<Record> records;
    if (!listRecords(store, filter, records)) {
        *problem = store.problem;
        return false;
    }
    // The loop needs the records oldest first. It takes as first the earliest with values or a
    // backup, and as last the latest with values. Whatever qualifies as last also qualifies as
    // first, so last never comes before first.
    const Record* first = nullptr;
    const Record* last = nullptr;
    for (const Record& record : records) {
        // A "get" is not taken as a state of the whole controller, so it can be neither end of the
        // comparison.
        bool whole = record.operation != "get";
        if (whole && first == nullptr && (record.values.present || record.before.present)) {
            first = &record;
        }
        if (whole && record.values.present) {
            last = &record;
        }
    }
    if (first == nullptr || last == nullptr) {
        *problem = "no record of " + controller + " since " + utcDate(since) + " holds values read";
        return false;
    }
    // A backup wins over the record's own values, as it shows the controller before that record's
    // work.
    bool backup = first->before.present;
    if (!getRecord(store, first->id, report.from) || !getRecord(store, last->id, report.to)) {
        *problem = store.problem;
        return false;
    }
    report.fromBackup = backup;
    // One record is enough when it has a backup: its before is compared with its own values.
    // Without one, the record would be compared with itself.
    if (!backup && report.from.id == report.to.id) {
        *problem = "only one record of " + controller + " since " + utcDate(since) + ": nothing to compare it with";
        return false;
    }
    report.controller = controller;
    return compareStates(report, problem) && workBetween(store, report, problem);
}

std::string visitReportText(const VisitReport& report, ReportLanguage language) {
    const VisitWords& words = wordsIn(language);
    std::string text = std::string(words.title) + "\n\n" + words.controller + ": " + report.controller + "\n" +
                       stateLine(report, false, words) + "\n" + stateLine(report, true, words) + "\n\n" + words.work +
                       ":\n";
    for (const Record& record : report.work) {
        text += workLine(record) + "\n";
    }
    text += std::string("\n") + words.changes + ":\n";
    // The same choice of state as in compareStates; with another one, the values printed would not
    // be those that were found to differ.
    const RecordedValues& a = stateOf(report.from, report.fromBackup);
    for (const SlotDifference& difference : report.changes.differences) {
        // The address is right-aligned in two places and the name padded to 52, so that the values
        // start in one column.
        char line[256];
        std::snprintf(line, sizeof line, "  %2d  %-52s  %s -> %s\n", difference.address, slotName(difference.address),
                      valueText(a, difference.address, words).c_str(),
                      valueText(report.to.values, difference.address, words).c_str());
        text += line;
    }
    // An empty list is said in words; the HTML page instead shows the table's header row alone,
    // with 0 in the count below it.
    if (report.changes.differences.empty()) {
        text += std::string("  ") + words.none + "\n";
    }
    return text + "\n" + std::to_string(report.changes.differences.size()) + " " + words.changed + ". " +
           words.clockLeftOut + "\n";
}

std::string visitReportHtml(const VisitReport& report, ReportLanguage language) {
    const VisitWords& words = wordsIn(language);
    std::string title = std::string(words.title) + ": " + report.controller;
    // The title and the state lines carry text from the records, so they pass through cell or
    // htmlEscaped before they reach the markup.
    std::string page = std::string("<!DOCTYPE html>\n<html lang=\"") + words.htmlLanguage +
                       "\">\n<head>\n<meta charset=\"utf-8\">\n" + cell("title", title) + "\n<style>" + pageStyle +
                       "</style>\n</head>\n<body>\n" + cell("h1", title) + "\n<p>" +
                       htmlEscaped(stateLine(report, false, words)) + "<br>\n" +
                       htmlEscaped(stateLine(report, true, words)) + "</p>\n" + cell("h2", words.work) + "\n<ul>\n";
    for (const Record& record : report.work) {
        // The list item brings its own indent, so the two leading spaces of workLine go.
        page += cell("li", workLine(record).substr(2)) + "\n";
    }
    page += "</ul>\n" + cell("h2", words.changes) + "\n<table>\n<tr>" + cell("th", words.slot) +
            cell("th", words.name) + cell("th", words.before) + cell("th", words.after) + "</tr>\n";
    const RecordedValues& a = stateOf(report.from, report.fromBackup);
    for (const SlotDifference& difference : report.changes.differences) {
        int address = difference.address;
        // The number and value cells are written out by hand because cell takes a bare tag and
        // these need the class attribute; their value texts are therefore escaped here.
        page += "<tr><td class=\"n\">" + std::to_string(address) + "</td>" + cell("td", slotName(address)) +
                "<td class=\"n\">" + htmlEscaped(valueText(a, address, words)) + "</td><td class=\"n\">" +
                htmlEscaped(valueText(report.to.values, address, words)) + "</td></tr>\n";
    }
    page += "</table>\n<p>" + std::to_string(report.changes.differences.size()) + " " + words.changed + ". " +
            htmlEscaped(words.clockLeftOut) + "</p>\n</body>\n</html>\n";
    return page;
}

}  // namespace kt7
