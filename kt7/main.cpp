// kt7: the scriptable service command for the KT7 drive controller.
#include "kt7/commands.h"
#include "kt7/session.h"
#include "platform/process.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
    // Before any file is opened: none may take the number of a closed standard stream.
    openClosedStandardStreams();
    onTermination(endOpenSessionOnSignal);
    setBinaryMode(stdout);
    Io io{stdin, stdout, stderr, isTerminal(stdin), isTerminal(stderr)};
    return runKt7(std::vector<std::string>(argv + 1, argv + argc), io);
}
