/*
 * Answers the page's requests to the service record: the list, one record, a slot's story, a visit
 * report, and a record's values as a parameter file or in the buffer. Each request opens a
 * read-only store of its own through openForPanel and closes it before replying; a refusal to open
 * becomes the reply, except in benchRecords, which turns it into an empty list. Loading goes
 * through parameter file text and then notes the record's id and hash, from which keepBenchWrite
 * later recognises a restore.
 */
#include "kt7/serve/bench_record_api.h"

#include "kt7/files.h"
#include "kt7/record_text.h"
#include "kt7/visit_report.h"

namespace kt7 {

using nlohmann::json;

namespace {

BenchReply recordRefusal(int status, const std::string& words) {
    return {status, json{{"ok", false}, {"error", words}}};
}

// The record as the panel reads it; false with a refusal when it cannot be opened.
bool openForPanel(const Bench& bench, RecordStore& store, BenchReply& refused) {
    const RecordPlace& place = bench.recording.place;
    // Asked first, so that a record turned off on purpose is reported as that and not as a problem
    // with its path.
    if (place.off) {
        refused = recordRefusal(409, "the service record is turned off (kt7 serve --no-record)");
        return false;
    }
    if (place.path.empty()) {
        refused = recordRefusal(409, place.problem);
        return false;
    }
    if (!openRecordStore(store, place.path, RecordAccess::ReadOnly)) {
        refused = recordRefusal(409, store.problem);
        return false;
    }
    return true;
}

// The bench controller's records: by its name where it has one, else by the port's identity.
RecordFilter benchFilter(Bench& bench, RecordStore& store) {
    RecordFilter filter;
    filter.portIdentity = recordIdentityOf(bench.portName);
    filter.controller = bench.recording.options.controller;
    // A name given to serve wins; only without one is the store asked which controller the port's
    // identity belongs to.
    if (filter.controller.empty()) {
        filter.controller = controllerOfIdentity(store, filter.portIdentity);
    }
    // The filter keeps one criterion: once a name is known, the identity is dropped so that the
    // records are not tied to this port as well. Without a name the identity stays.
    if (!filter.controller.empty()) {
        filter.portIdentity.clear();
    }
    return filter;
}

json placeJson(const Bench& bench) {
    const RecordPlace& place = bench.recording.place;
    return json{{"ok", true}, {"off", place.off}, {"place", place.path}, {"problem", place.problem}};
}

// The record's values whole, or the words why they cannot stand as a buffer.
bool wholeValues(RecordStore& store, int64_t id, Record& record, std::string& problem) {
    if (!getRecord(store, id, record)) {
        problem = store.problem;
        return false;
    }
    if (!record.values.present) {
        problem = recordSourceName(id) + " (" + record.operation + ", " + record.outcome + ") holds no values read";
        return false;
    }
    // One gap refuses the whole record. If slot 12 did not answer then, loading the rest would put
    // a number nobody read into the buffer, from where it could be written to a controller.
    for (int address = 0; address < core::slotCount; ++address) {
        if (!record.values.slots[address].answered) {
            problem = recordSourceName(id) + " lacks slot " + std::to_string(address) +
                      ", which did not answer then; nothing was loaded";
            return false;
        }
    }
    return true;
}

// The whole record's values as a parameter file; a refusal when there are none.
BenchReply recordValuesText(Bench& bench, int64_t id, std::string& text) {
    RecordStore store;
    // Starts as success and is replaced only by a refusal. Callers must check the status before
    // using text, which is left untouched when it is not 200.
    BenchReply reply{200, json{{"ok", true}}};
    if (!openForPanel(bench, store, reply)) {
        return reply;
    }
    Record record;
    std::string problem;
    if (!wholeValues(store, id, record, problem)) {
        reply = recordRefusal(404, problem);
    } else {
        text = parameterFileText(bufferOf(record.values));
    }
    closeRecordStore(store);
    return reply;
}

}  // namespace

BenchReply benchRecords(Bench& bench) {
    // The place goes in before the store is opened, so that the panel can show it even when the
    // opening is refused.
    json body = placeJson(bench);
    body["records"] = json::array();
    RecordStore store;
    // Only the words of this refusal are used; its status is dropped, and the page gets 200 with
    // an empty list.
    BenchReply refused{0, nullptr};
    if (!openForPanel(bench, store, refused)) {
        // No record yet, or none to be had: the panel says why, and is empty.
        body["problem"] = refused.body["error"];
        return {200, body};
    }
    RecordFilter filter = benchFilter(bench, store);
    std::vector<Record> records;
    if (listRecords(store, filter, records)) {
        body["records"] = json::parse(historyJson(records))["records"];
        // Pairs by position, so historyJson must give one entry for each record, in the order of
        // the vector. A change to its sorting or filtering would put hasValues on the wrong rows.
        for (size_t index = 0; index < records.size(); ++index) {
            body["records"][index]["hasValues"] = records[index].values.present;
        }
    } else {
        body["problem"] = store.problem;
    }
    body["controller"] = filter.controller;
    body["portIdentity"] = recordIdentityOf(bench.portName);
    closeRecordStore(store);
    return {200, body};
}

BenchReply benchRecord(Bench& bench, int64_t id) {
    RecordStore store;
    BenchReply reply{200, nullptr};
    if (!openForPanel(bench, store, reply)) {
        return reply;
    }
    Record record;
    if (getRecord(store, id, record)) {
        // recordJson gives text; it is parsed so that it nests as an object and not as a quoted
        // string.
        reply.body = json{{"ok", true}, {"record", json::parse(recordJson(record))}};
    } else {
        reply = recordRefusal(404, store.problem);
    }
    closeRecordStore(store);
    return reply;
}

BenchReply recordParameterFile(Bench& bench, int64_t id, std::string& text) {
    return recordValuesText(bench, id, text);
}

BenchReply loadRecordIntoBuffer(Bench& bench, int64_t version, int64_t id) {
    std::string text;
    BenchReply reply = recordValuesText(bench, id, text);
    // A record that cannot be opened, found or used whole ends here, before the buffer is touched.
    if (reply.status != 200) {
        return reply;
    }
    reply = loadParameterText(bench, version, recordSourceName(id), text);
    if (reply.status == 200) {
        // Marked only after the load succeeded, so a refused one leaves the earlier mark standing.
        // The hash is taken from the file column, the same values keepBenchWrite hashes, so that
        // the two can be compared; the mutex covers both the columns and the mark.
        std::lock_guard<std::mutex> lock(bench.stateMutex);
        bench.recording.loadedRecord = id;
        bench.recording.loadedHash = contentHash(bench.columns.file.values);
    }
    return reply;
}

BenchReply benchSlotStory(Bench& bench, int address) {
    // Checked before the store is opened, so there is nothing to close on this way out. Address 63
    // passes, 64 and -1 do not.
    if (address < 0 || address >= core::slotCount) {
        return recordRefusal(404, "there is no slot " + std::to_string(address) + "; slots are 0 to 63");
    }
    RecordStore store;
    BenchReply reply{200, nullptr};
    if (!openForPanel(bench, store, reply)) {
        return reply;
    }
    std::vector<SlotEvent> story;
    if (slotStory(store, benchFilter(bench, store), address, story)) {
        reply.body = json::parse(slotStoryJson(address, story));
        // Added to the parsed story, so the page finds the address's events and the ok flag in one
        // object.
        reply.body["ok"] = true;
    } else {
        reply = recordRefusal(409, store.problem);
    }
    closeRecordStore(store);
    return reply;
}

BenchReply benchVisitReport(Bench& bench, int64_t from, int64_t to, core::ReportLanguage language, bool html,
                            std::string& text) {
    RecordStore store;
    // On success the body stays null, because the report itself travels in text; a refusal fills
    // the body and leaves text alone.
    BenchReply reply{200, nullptr};
    if (!openForPanel(bench, store, reply)) {
        return reply;
    }
    VisitReport report;
    std::string problem;
    if (gatherVisit(store, from, to, report, &problem)) {
        text = html ? visitReportHtml(report, language) : visitReportText(report, language);
    } else {
        reply = recordRefusal(409, problem);
    }
    closeRecordStore(store);
    return reply;
}

}  // namespace kt7
