#pragma once
// What the bench page says of its transfers: a verify, a failed slot, a
// write and where it stopped, in the technician's terms.
#include <cstddef>
#include <string>
#include <vector>

#include "core/parameter_buffer.h"
#include "kt7/compare.h"
#include "kt7/session.h"
#include "kt7/write_flow.h"

namespace kt7 {

std::string plural(size_t count, const char* one, const char* many);

// A verify as the page tells it: the slots that settings live in, and the
// controller's own clock apart, which it keeps running by itself.
struct VerifyView {
    Comparison settings;
    std::vector<SlotDifference> clock;
};

VerifyView verifyView(const ControllerRead& read, const core::ConsoleBuffer& wanted);

std::string verifyWords(const VerifyView& view);

// The first failed slot of a read: the line lost there, "no answer at" it
// when nothing came, else what came.
std::string failureAtWords(const ControllerRead& read, bool lineLost);

std::string addressList(const std::vector<int>& addresses);

// What a write job's backups hold: the job's first one the controller as it
// was before, a later one the half-written state it found.
struct JobBackups {
    std::string before;  // the controller as it was before the job
    std::string thisWrite;
};

std::string writeWords(const WriteResult& result, const core::ConsoleBuffer& wanted, bool includeClock, bool lineLost,
                       const JobBackups& backups);

}  // namespace kt7
