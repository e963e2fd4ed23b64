/*
 * Compares two sets of slot values and turns the result into text or JSON and an exit status. One
 * command takes any two sources, the other a port and a parameter file. Both collect values along
 * with the slots that gave none, hand them to compareSlots, and share the printing and the choice
 * of exit status.
 */
#include "kt7/commands/support.h"

#include "kt7/compare.h"
#include "kt7/output.h"
#include "kt7/write_flow.h"

using namespace core;

namespace kt7 {

namespace {

int comparisonExit(const Comparison& comparison) {
    // Unanswered slots outrank differences: with one slot unanswered and three differing, the exit
    // is exitTransferFailed, since the comparison is incomplete.
    if (!comparison.unanswered.empty()) {
        return exitTransferFailed;
    }
    return comparison.differences.empty() ? exitDone : exitDiffers;
}

void printComparison(const Run& run, const Comparison& comparison, const std::string& a, const std::string& b) {
    print(run.io, run.options.json ? comparisonJson(comparison, a, b) : comparisonText(comparison, a, b));
}

int commandDiff(const Run& run) {
    Source a = loadSource(run, run.options.operands[0], false);
    if (a.exit != exitDone) {
        return a.exit;
    }
    Source b = loadSource(run, run.options.operands[1], false);
    if (b.exit != exitDone) {
        return b.exit;
    }
    // A slot missing on either side cannot be compared, so the lists of both sources are joined.
    // No slots are left out here, so the clock counts as a difference.
    std::vector<int> unanswered = a.unanswered;
    unanswered.insert(unanswered.end(), b.unanswered.begin(), b.unanswered.end());
    std::vector<int> notAsked = a.notAsked;
    notAsked.insert(notAsked.end(), b.notAsked.begin(), b.notAsked.end());
    Comparison comparison = compareSlots(a.values, b.values, unanswered, {}, notAsked);
    printComparison(run, comparison, a.label, b.label);
    return comparisonExit(comparison);
}

int commandVerify(const Run& run) {
    const std::string& port = run.options.operands[0];
    const std::string& path = run.options.operands[1];
    ConsoleBuffer file;
    // The file is loaded before the controller is read, so a bad file ends the command without a
    // transfer.
    int loaded = loadFile(run, path, file);
    if (loaded != exitDone) {
        return loaded;
    }
    Source controller = loadSource(run, portPrefix + port, false);
    if (controller.exit != exitDone) {
        return controller.exit;
    }
    // The controller's clock runs on: it differs from any file, as write leaves it.
    WriteChoice clock;
    clock.includeClock = run.options.includeClock;
    Comparison comparison =
        compareSlots(controller.values, file, controller.unanswered, clockSlotsLeftOut(clock), controller.notAsked);
    printComparison(run, comparison, controller.label, path);
    return comparisonExit(comparison);
}

}  // namespace

extern const RunCommand runDiff = runCommand<commandDiff>;
extern const RunCommand runVerify = runCommand<commandVerify>;

}  // namespace kt7
