/*
 * Applies C runtime calls to the descriptor under each stream.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <io.h>

bool isTerminal(FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

void setBinaryMode(FILE* stream) {
    _setmode(_fileno(stream), _O_BINARY);
}
