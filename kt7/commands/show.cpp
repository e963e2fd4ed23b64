/*
 * Prints the slots of one parameter file or controller as a table or JSON; a controller's
 * unanswered slots do not hold back the output, but turn the exit status into exitTransferFailed.
 */
#include "kt7/commands/support.h"

#include "kt7/output.h"

namespace kt7 {

namespace {

int commandShow(const Run& run) {
    Source source = loadSource(run, run.options.operands[0], true);
    if (source.exit != exitDone) {
        return source.exit;
    }
    print(run.io, run.options.json ? slotsJson(source.label, source.values, allAddresses(), source.unanswered)
                                   : slotTable(source.values, allAddresses(), true, source.unanswered));
    return source.unanswered.empty() ? exitDone : exitTransferFailed;
}

}  // namespace

extern const RunCommand runShow = runCommand<commandShow>;

}  // namespace kt7
