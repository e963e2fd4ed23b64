/*
 * Reads all slots from the controller over an open port and delivers them as a parameter file only
 * if none failed, with JSON as a further or alternative output.
 */
#include "kt7/commands/support.h"

#include "kt7/files.h"
#include "kt7/output.h"

namespace kt7 {

namespace {

int readInto(const Run& run, Session& session) {
    const std::string& port = run.options.operands[0];
    ControllerRead read = readWithProgress(run, session, allAddresses(), OnFailure::Stop);
    if (!read.failed.empty()) {
        int address = read.failed.front();
        say(run.io, "slot %d (%s) %s: nothing written", address, slotName(address),
            failureWordsAt(read, address).c_str());
        // JSON still shows the slots read before the stop and the failed ones; the exit status
        // marks it as incomplete.
        if (run.options.json) {
            print(run.io, slotsJson(portPrefix + port, read.values, read.read, read.failed));
        }
        return exitTransferFailed;
    }
    if (run.options.json) {
        // Without an output file, JSON alone is printed, so the file's text does not mix with it.
        int status = run.options.output.empty() ? int(exitDone) : deliver(run, parameterFileText(read.values));
        print(run.io, slotsJson(portPrefix + port, read.values, read.read, read.failed));
        return status;
    }
    return deliver(run, parameterFileText(read.values));
}

int commandRead(const Run& run) {
    return withOpenPort(run, [&run](Session& session) { return readInto(run, session); });
}

}  // namespace

extern const RunCommand runRead = runCommand<commandRead>;

}  // namespace kt7
