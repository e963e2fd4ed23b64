// nvservice-dos: the DOS service program, on the DOS services of the platform layer.
#include <cstdio>
#include "core/program_info.h"
#include "dos/com_link.h"
#include "dos/dos_program.h"
#include "dos/screen_text.h"
#include "platform/pc/pc.h"
#include "platform/process/process.h"

using namespace platform;
using namespace core;
using namespace dos;

namespace dos {

namespace {

void printUsage() {
    std::printf(
        "usage: nvservice-dos\n"
        "       nvservice-dos --help | --version\n"
        "Full-screen service tool for the KT7 drive controller on COM1, which is\n"
        "%s.\n"
        "Keys at the >> prompt:\n",
        dosComDeviceHelp());
    for (const char* line : dos::helpKeyLines) {
        std::printf("  %s\n", line);
    }
    std::printf(
        "Exit status: 0 after X, %d when COM1 cannot be opened, %d after Ctrl-C.\n"
        "Manual: man nvservice-dos\n",
        dos::openFailedExitCode, breakExitCode);
}

}  // namespace

}  // namespace dos

int main(int argc, char** argv) {
    // Before COM1 or any file is opened: none may take a closed standard stream's number.
    openClosedStandardStreams();
    if (answeredInfoRequest(argc, argv, "nvservice-dos", printUsage)) {
        return 0;
    }
    // No other argument is read: the port is always COM1.
    dos::useComHardware(dosComHardware);
    dos::screen = dosScreenDevice;
    if (!dosScreenStart()) {
        return dos::terminalFailedExitCode;
    }
    int exitCode = dos::runDosProgram();
    dosScreenEnd();
    // Said once the screen is given back, where it stays in sight; standard
    // output is the screen's alone.
    if (argc > 1) {
        dosReportUnusedArgument(argv[1]);
    }
    if (exitCode == dos::openFailedExitCode) {
        dosReportOpenFailure();
    }
    return exitCode;
}
