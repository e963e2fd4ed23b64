#pragma once
// The guard of kt7 write against another controller's values: the controller
// holds no identity, so the service record tells whose values a file holds
// and whose contents the controller on the port shows.
#include "core/parameter_buffer.h"
#include "kt7/commands/support.h"

namespace kt7 {

// Before the port is opened: refuses, with both names and dates, a file or
// record read from a controller of another name than this run's (unless
// --other-controller). exitDone when the write may go on.
int guardWriteSource(const Run& run, const RunRecord& record, const core::ConsoleBuffer& file,
                     const Record& sourceRecord);

// After the backup read: when it matches another named controller's latest
// record much better than this one's, says so and asks (refuses without a
// terminal, unless --other-controller). true when the write may go on.
bool guardBackupRead(const Run& run, const RunRecord& record, const core::ConsoleBuffer& backup);

}  // namespace kt7
