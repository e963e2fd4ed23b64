// Fills a service record with COUNT records as kt7 makes them, for
// scripts/bench-record: seven reads to three writes of three slots each,
// one controller of five, a note on the writes. Then appends TIMED more as a
// kt7 run does (open, append, close, the disk waited for) and prints the
// median milliseconds of one.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kt7/record/record_store.h"

using namespace kt7;

namespace {

Record benchRecord(int index) {
    core::ConsoleBuffer values;
    for (int address = 0; address < core::slotCount; ++address) {
        values.setValue(address, (address * 37 + index) % 1000);
    }
    Record record;
    record.time = 1798000000 + index * 600;
    record.operation = index % 10 < 7 ? "read" : "write";
    record.outcome = "done";
    record.port = "ttyUSB0";
    record.portIdentity = "usb:FT" + std::to_string(index % 5);
    record.controller = "dome-" + std::to_string(index % 5);
    record.person = "technician";
    record.program = "kt7 1.2.0";
    record.values = recordedValuesOf(values);
    if (record.operation == "write") {
        record.before = recordedValuesOf(values);
        record.note = "adjusted after the drive's service visit";
        record.backupPath = "kt7-backup-ttyUSB0-20270103-101500.txt";
        record.sourceName = "dome-settings.txt";
        record.sourceHash = contentHash(values);
        for (int address : {6, 12, 40}) {
            record.sent.push_back({address, values.getValue(address) - 1, values.getValue(address), true});
        }
    }
    return record;
}

double appendMilliseconds(const char* path, int index) {
    auto started = std::chrono::steady_clock::now();
    RecordStore store;
    Record record = benchRecord(index);
    bool done = openRecordStore(store, path, RecordAccess::Append) && appendRecord(store, record);
    closeRecordStore(store);
    auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return done ? took : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: record_fill FILE COUNT TIMED\n");
        return 2;
    }
    RecordStore store;
    if (!openRecordStore(store, argv[1], RecordAccess::Append)) {
        std::fprintf(stderr, "record_fill: %s\n", store.problem.c_str());
        return 1;
    }
    // Each record its own transaction as kt7 makes it, without waiting for the disk each time.
    sqlite3_exec(store.db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    int count = std::atoi(argv[2]);
    for (int index = 0; index < count; ++index) {
        Record record = benchRecord(index);
        if (!appendRecord(store, record)) {
            std::fprintf(stderr, "record_fill: %s\n", store.problem.c_str());
            return 1;
        }
    }
    sqlite3_exec(store.db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    closeRecordStore(store);
    std::vector<double> times;
    for (int index = 0; index < std::atoi(argv[3]); ++index) {
        times.push_back(appendMilliseconds(argv[1], count + index));
        if (times.back() < 0) {
            std::fprintf(stderr, "record_fill: a timed append failed\n");
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("%.2f\n", times.empty() ? 0.0 : times[times.size() / 2]);
    return 0;
}
