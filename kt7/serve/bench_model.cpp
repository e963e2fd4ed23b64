/*
 * Turns the bench's columns into the table rows the page shows, and a transfer's counters into its
 * progress bar. slotRowsJson builds each row from the three columns, both comparisons being made
 * from the buffer's side. For a transfer, startTransfer comes first, then startPhase before each
 * phase's slots; progressJson only reads the counters. Nothing here takes a lock, so a caller that
 * shares this state between threads must hold its own.
 */
#include "kt7/serve/bench_model.h"

#include "core/setting_report.h"
#include "kt7/compare.h"
#include "kt7/files.h"
#include "kt7/slot_values.h"

using namespace core;

namespace kt7 {

using nlohmann::json;

namespace {

json cellJson(const Column& column, int address) {
    if (!column.known) {
        return nullptr;
    }
    // Tested before the value is fetched, so that whatever the column holds for a silent slot is
    // never shown as a reading. It counts as fitting because there is no value to object to.
    if (column.silent[address]) {
        return json{{"value", nullptr}, {"text", "no answer"}, {"fits", true}};
    }
    int32_t value = column.values.getValue(address);
    char text[64];
    reportSlotText(address, value, text, sizeof text);
    ValueCheck check = checkSlotValue(address, value, SlotCodes::ChoicesOnly);
    json cell{{"value", value}, {"text", text}, {"fits", check.ok}};
    if (!check.ok) {
        cell["problem"] = check.reason;
    }
    return cell;
}

// A slot that gave no answer differs from every value.
bool columnsDiffer(const Column& a, const Column& b, int address) {
    // An unknown column differs from nothing: with no file loaded, no row is marked. This has to
    // come before the silent flags, which mean something only in a known column.
    if (!a.known || !b.known) {
        return false;
    }
    return a.silent[address] || b.silent[address] || a.values.getValue(address) != b.values.getValue(address);
}

}  // namespace

json slotRowsJson(const BenchColumns& columns) {
    json rows = json::array();
    for (int address = 0; address < slotCount; ++address) {
        rows.push_back({
            {"address", address},
            {"name", slotName(address)},
            {"controller", cellJson(columns.controller, address)},
            {"buffer", cellJson(columns.buffer, address)},
            {"file", cellJson(columns.file, address)},
            {"differs", columnsDiffer(columns.buffer, columns.controller, address)},
            {"fileDiffers", columnsDiffer(columns.buffer, columns.file, address)},
            {"clock", isClockSlot(address)},
        });
    }
    return rows;
}

void startTransfer(TransferProgress& progress, const std::string& operation, int total,
                   std::chrono::steady_clock::time_point now) {
    // The fresh record clears the last transfer's done, phaseBase and stopping, so the fields can
    // only be set after it.
    progress = TransferProgress{};
    progress.running = true;
    progress.operation = operation;
    progress.total = total;
    progress.start = now;
}

void startPhase(TransferProgress& progress, const std::string& phase, int phaseTotal, const char* unit) {
    progress.phase = phase;
    progress.unit = unit;
    // With 64 slots done when a phase starts, phaseBase is 64; at done 70 the page gets a
    // phaseDone of 6 while done itself runs on.
    progress.phaseBase = progress.done;
    progress.phaseTotal = phaseTotal;
}

json progressJson(const TransferProgress& progress, std::chrono::steady_clock::time_point now) {
    json secondsLeft = nullptr;
    if (progress.running && progress.done > 0) {
        double elapsed = std::chrono::duration<double>(now - progress.start).count();
        // 16 of 64 slots in 8 seconds make 0.5 seconds each, so the 48 left give 24. The test for
        // done above zero keeps this from dividing by zero.
        secondsLeft = elapsed / progress.done * (progress.total - progress.done);
    }
    return json{{"running", progress.running},       {"operation", progress.operation},
                {"phase", progress.phase},           {"done", progress.done},
                {"total", progress.total},           {"secondsLeft", secondsLeft},
                {"stopping", progress.stopping},     {"phaseDone", progress.done - progress.phaseBase},
                {"phaseTotal", progress.phaseTotal}, {"unit", progress.unit}};
}

std::string slotInWords(int address) {
    std::string words = "slot " + std::to_string(address);
    const char* name = slotName(address);
    if (name[0] != '\0') {
        words += std::string(" (") + name + ")";
    }
    return words;
}

}  // namespace kt7
