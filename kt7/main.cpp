// kt7: the scriptable service command for the KT7 drive controller.
#include <cstdlib>
#include <string>
#include <vector>

#include "kt7/command_table.h"
#include "kt7/session.h"
#include "platform/process/process.h"
#include "platform/process/terminal.h"
#include "platform/serial/serial_port.h"

using namespace platform;

int main(int argc, char** argv) {
    // Before any file is opened: none may take the number of a closed standard stream.
    openClosedStandardStreams();
    onTermination(kt7::endOpenSessionOnSignal);
    setPortProblemWords(ProblemWords::English);
    setBinaryMode(stdout);
    kt7::Io io{stdin, stdout, stderr, isTerminal(stdin), isTerminal(stderr), standardOutputWasClosed()};
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return kt7::runCommandLine(arguments, std::getenv("KT7_PORT"), io);
}
