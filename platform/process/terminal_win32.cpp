#include "platform/process/terminal.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace platform {

// _isatty also says yes for NUL and every other character device: only a
// handle that has a console mode is a console.
bool isTerminal(FILE* stream) {
    DWORD mode = 0;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void setBinaryMode(FILE* stream) {
    _setmode(_fileno(stream), _O_BINARY);
}

void divertChildOutput(bool divert) {
    static HANDLE output = nullptr;
    if (divert) {
        output = GetStdHandle(STD_OUTPUT_HANDLE);
        SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    } else if (output != nullptr) {
        SetStdHandle(STD_OUTPUT_HANDLE, output);
        output = nullptr;
    }
}

}  // namespace platform
