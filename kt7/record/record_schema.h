#pragma once
// The record file's tables, one step per schema version: a file of an older
// version is brought up step by step, in one transaction.
#include <cstdint>

#include "kt7/record/record_store.h"

namespace kt7 {

// PRAGMA application_id of a service record: "KT7R".
constexpr int64_t recordApplicationId = 0x4b543752;

// The SQL that makes a version's tables from the one before (1: from none).
const char* recordSchemaStep(int version);

// From PRAGMA user_version up to recordSchemaVersion; false with problem set,
// the file then as it was.
bool migrateRecordFile(RecordStore& store);

}  // namespace kt7
