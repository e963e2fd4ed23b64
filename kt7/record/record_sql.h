#pragma once
// The record's own SQLite helpers: a prepared statement that finalizes
// itself, the problem words of a failed call, and the slot values' column
// form. For kt7/record's files only.
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "kt7/record/record_store.h"

namespace kt7 {

struct Statement {
    sqlite3_stmt* handle = nullptr;
    Statement(RecordStore& store, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return handle != nullptr; }
    void bind(int index, const std::string& text);
    void bind(int index, int64_t number);
    void bindNull(int index);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    std::string text(int column) const;
    int64_t number(int column) const;
    bool isNull(int column) const;
};

// Sets store.problem from the file's last error; always false, for `return failed(store)`.
bool failed(RecordStore& store);
// Runs SQL without results; false with store.problem set.
bool execute(RecordStore& store, const char* sql);
// BEGIN IMMEDIATE ... COMMIT around the body; the rollback when it fails.
bool beginWrite(RecordStore& store);
bool commitWrite(RecordStore& store);
void rollBack(RecordStore& store);

// 64 fields joined by ",", a silent slot as an empty field; "" for none.
std::string valuesColumn(const RecordedValues& values);
RecordedValues valuesFromColumn(const std::string& column, bool present);
// One slot's field of a values column.
bool slotOfColumn(const std::string& column, int address, int32_t* value);

}  // namespace kt7
