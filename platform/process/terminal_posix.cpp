#include "platform/process/terminal.h"

#include <unistd.h>

namespace platform {

bool isTerminal(FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

void setBinaryMode(FILE*) {
    // POSIX streams never change line ends.
}

void divertChildOutput(bool) {}

}  // namespace platform
