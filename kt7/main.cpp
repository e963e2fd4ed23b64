// kt7: the scriptable service command for the KT7 drive controller.
#include "kt7/commands.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
    setBinaryMode(stdout);
    Io io{stdin, stdout, stderr, isTerminal(stdin), isTerminal(stderr)};
    return runKt7(std::vector<std::string>(argv + 1, argv + argc), io);
}
