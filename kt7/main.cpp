// kt7: the scriptable service command for the KT7 drive controller.
#include <cstdlib>

#include "kt7/commands.h"
#include "kt7/options.h"
#include "kt7/session.h"
#include "platform/process/process.h"
#include "platform/serial/serial_port.h"
#include "platform/process/terminal.h"
#include "kt7/serve/serve_command.h"

using namespace platform;

int main(int argc, char** argv) {
    // Before any file is opened: none may take the number of a closed standard stream.
    openClosedStandardStreams();
    onTermination(endOpenSessionOnSignal);
    setPortProblemWords(ProblemWords::English);
    setBinaryMode(stdout);
    Io io{stdin, stdout, stderr, isTerminal(stdin), isTerminal(stderr), standardOutputWasClosed()};
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // serve runs above the command library, so it is handed over here.
    ParsedLine line = parseCommandLine(arguments, std::getenv("KT7_PORT"));
    if (line.ok && line.options.command == "serve" && !line.options.help) {
        return serveCommand(line.options, io);
    }
    return runKt7(arguments, io);
}
