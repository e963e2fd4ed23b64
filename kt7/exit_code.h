#pragma once

namespace kt7 {

// The exit status of every kt7 command.
enum ExitCode : int {
    exitDone = 0,            // done; for diff and verify: no difference
    exitDiffers = 1,         // differences found
    exitUsage = 2,           // the command line is wrong
    exitPortFailed = 3,      // the port could not be opened
    exitTransferFailed = 4,  // a slot did not answer, or a write was not confirmed
    exitFileFailed = 5,      // a file could not be read or written
};

}  // namespace kt7
