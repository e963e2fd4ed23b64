// Windows backend of the serial port: the system's own comm timeouts govern
// every read and write, and MODE (run through the command interpreter) sets
// the line before the open.
#include "platform/serial/serial_port.h"
#include "platform/serial/serial_backend.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

HANDLE systemHandle(const SerialPort& port) {
    return reinterpret_cast<HANDLE>(port.handle);
}

bool isOpen(const SerialPort& port) {
    return port.handle != invalidSerialHandle;
}

bool isAllowedPortNameCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::strchr("._-\\:", c) != nullptr;
}

// The environment may hold up to 32767 characters per variable.
constexpr DWORD environmentTextSize = 32768;

bool readEnvironment(const char* name, char* text, DWORD size) {
    DWORD length = GetEnvironmentVariableA(name, text, size);
    return length > 0 && length < size;
}

// Starts `commandLine` with `program` and waits for it to end. The child
// writes to this program's console and standard handles; its exit status
// tells nothing the caller uses.
bool runAndWait(const char* program, char* commandLine) {
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // Redirected standard handles reach the child only when they are inheritable.
    SetHandleInformation(startup.hStdInput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(startup.hStdOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(startup.hStdError, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    if (!CreateProcessA(program, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Runs `command` as `<interpreter> /c <command>`.
bool runThroughInterpreter(const char* interpreter, const char* command) {
    // Room for a full-length interpreter path, the switch and the MODE line.
    static char commandLine[3 * MAX_PATH + 64];
    int length = std::snprintf(commandLine, sizeof commandLine, "\"%s\" /c %s", interpreter, command);
    if (length < 0 || static_cast<size_t>(length) >= sizeof commandLine) {
        return false;
    }
    return runAndWait(interpreter, commandLine);
}

// "C:\..." or "\\server\...": a name that no working folder can change.
bool isFullPath(const char* path) {
    bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
                 (path[2] == '\\' || path[2] == '/');
    return drive || (path[0] == '\\' && path[1] == '\\');
}

// `name` in the system folder, e.g. C:\Windows\System32\cmd.exe.
bool systemProgram(const char* name, char* path, size_t size) {
    char folder[MAX_PATH];
    UINT length = GetSystemDirectoryA(folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) {
        return false;
    }
    int written = std::snprintf(path, size, "%s\\%s", folder, name);
    return written > 0 && static_cast<size_t>(written) < size;
}

// The interpreter that COMSPEC names when that is a full path, else cmd.exe
// of the system folder. A relative name would be looked up in the working
// folder first, where anyone may have put a program of that name.
void runCommand(const char* command) {
    // Whatever the interpreter looks up itself, it looks up in the PATH only,
    // never in the working folder first.
    SetEnvironmentVariableA("NoDefaultCurrentDirectoryInExePath", "1");
    static char comspec[environmentTextSize];
    if (readEnvironment("COMSPEC", comspec, sizeof comspec) && isFullPath(comspec) &&
        runThroughInterpreter(comspec, command)) {
        return;
    }
    static char interpreter[MAX_PATH];
    if (systemProgram("cmd.exe", interpreter, sizeof interpreter)) {
        runThroughInterpreter(interpreter, command);
    }
}

// The system's own words for an error code, without the line end it adds.
void systemMessage(DWORD error, char* text, DWORD size) {
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  size, nullptr);
    if (length == 0) {
        std::snprintf(text, size, "Fehler %lu", static_cast<unsigned long>(error));
        return;
    }
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) {
        text[--length] = '\0';
    }
}

ProblemWords problemWords = ProblemWords::German;

// A text in nvservice's German or in kt7's English.
const char* inWords(const char* german, const char* english) {
    return problemWords == ProblemWords::English ? english : german;
}

const char* errorHint(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return inWords("kein solcher Port, vorhandene zeigt der Geraete-Manager unter Anschluesse (COM & LPT)",
                       "no such port, the Device Manager shows those there are under Ports (COM & LPT)");
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return inWords("von einem anderen Programm belegt", "in use by another program");
    default:
        return nullptr;
    }
}

// `what`: the port, or the system call that failed on the open port.
void noteFailure(SerialPort& port, const char* what, DWORD error) {
    port.lastError = static_cast<int>(error);
    char reason[256];
    systemMessage(error, reason, sizeof reason);
    const char* hint = errorHint(error);
    if (hint != nullptr) {
        std::snprintf(port.problem, sizeof port.problem, "%s: %s (%s)", what, reason, hint);
    } else {
        std::snprintf(port.problem, sizeof port.problem, "%s: %s", what, reason);
    }
}

}  // namespace

void setPortProblemWords(ProblemWords words) {
    problemWords = words;
}

bool portNameAllowed(const char* portName) {
    for (const char* c = portName; *c != '\0'; ++c) {
        if (!isAllowedPortNameCharacter(*c)) {
            return false;
        }
    }
    return true;
}

bool shortPortName(const char*, char*, size_t) {
    return false;  // COMn and the device form \\.\COMn are the only forms
}

const char* portNameHelp() {
    return "com1 ... com9, or \\\\.\\COM10 and up";
}

namespace {

void prepareLine(const char* portName) {
    // The inner CMD.EXE and MODE by their places in the system folder: the
    // interpreter would take a cmd.exe, mode.exe or mode.bat of the working
    // folder before them.
    char innerInterpreter[MAX_PATH];
    char mode[MAX_PATH];
    if (!systemProgram("CMD.EXE", innerInterpreter, sizeof innerInterpreter) ||
        !systemProgram("MODE.COM", mode, sizeof mode)) {
        return;
    }
    // Each interpreter takes the first and the last quote off what follows its
    // /C; the quotes around each path stay.
    char command[2 * MAX_PATH + 64];
    int length = std::snprintf(command, sizeof command, "\"\"%s\" /C \"\"%s\" %s:12,n,8,1\"\"", innerInterpreter, mode,
                               portName);
    if (length < 0 || static_cast<size_t>(length) >= sizeof command) {
        return;
    }
    // What this program printed so far must stand before the child's output.
    std::fflush(stdout);
    std::fflush(stderr);
    runCommand(command);
}

void openPort(SerialPort& port, const char* portName) {
    HANDLE handle = CreateFileA(portName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        port.handle = invalidSerialHandle;
        noteFailure(port, portName, GetLastError());
        return;
    }
    // A file or a device other than a serial port opens as well: it is no
    // port, and the commands must not go into it.
    DCB state;
    std::memset(&state, 0, sizeof state);
    state.DCBlength = sizeof state;
    if (GetFileType(handle) != FILE_TYPE_CHAR) {
        CloseHandle(handle);
        port.handle = invalidSerialHandle;
        port.lastError = ERROR_BAD_DEVICE;
        std::snprintf(port.problem, sizeof port.problem, "%s: %s", portName,
                      inWords("kein serieller Port (eine Datei?)", "no serial port (a file?)"));
        return;
    }
    if (!GetCommState(handle, &state)) {
        DWORD error = GetLastError();
        CloseHandle(handle);
        port.handle = invalidSerialHandle;
        noteFailure(port, "GetCommState", error);
        return;
    }
    port.handle = reinterpret_cast<intptr_t>(handle);
}

bool setTimeouts(SerialPort& port, const CommTimeouts& timeouts) {
    port.timeouts = timeouts;
    if (!isOpen(port)) {
        return true;  // nothing to set: the reads and writes fail on their own
    }
    COMMTIMEOUTS system;
    system.ReadIntervalTimeout = timeouts.readIntervalTimeout;
    system.ReadTotalTimeoutMultiplier = timeouts.readTotalTimeoutMultiplier;
    system.ReadTotalTimeoutConstant = timeouts.readTotalTimeoutConstant;
    system.WriteTotalTimeoutMultiplier = timeouts.writeTotalTimeoutMultiplier;
    system.WriteTotalTimeoutConstant = timeouts.writeTotalTimeoutConstant;
    if (!SetCommTimeouts(systemHandle(port), &system)) {
        noteFailure(port, "SetCommTimeouts", GetLastError());
        return false;
    }
    return true;
}

// The driver's error flags, each counted into its kind of line error.
void countCommErrors(SerialPort& port, DWORD flags) {
    struct FlagKind {
        DWORD flag;
        uint32_t SerialLineErrors::*count;
    };
    static const FlagKind kinds[] = {
        {CE_FRAME, &SerialLineErrors::framing},  {CE_OVERRUN, &SerialLineErrors::overrun},
        {CE_RXOVER, &SerialLineErrors::overrun}, {CE_RXPARITY, &SerialLineErrors::parity},
        {CE_BREAK, &SerialLineErrors::breaks},
    };
    for (const FlagKind& kind : kinds) {
        if ((flags & kind.flag) != 0) {
            ++(port.lineErrors.*kind.count);
        }
    }
}

bool clearErrors(SerialPort& port) {
    if (!isOpen(port)) {
        return true;
    }
    DWORD errors = 0;
    if (!ClearCommError(systemHandle(port), &errors, nullptr)) {
        noteFailure(port, "ClearCommError", GetLastError());
        return false;
    }
    countCommErrors(port, errors);
    return true;
}

bool flushInput(SerialPort& port) {
    if (!isOpen(port)) {
        return true;
    }
    if (!PurgeComm(systemHandle(port), PURGE_RXCLEAR)) {
        noteFailure(port, "PurgeComm", GetLastError());
        return false;
    }
    return true;
}

bool readPort(SerialPort& port, void* bytes, uint32_t count, uint32_t* bytesRead) {
    *bytesRead = 0;
    if (!isOpen(port)) {
        return false;
    }
    DWORD got = 0;
    BOOL ok = ReadFile(systemHandle(port), bytes, count, &got, nullptr);
    *bytesRead = ok ? got : 0;
    // The errors of the bytes just read; a driver that stops on an error
    // (fAbortOnError) goes on once they are cleared.
    DWORD errors = 0;
    if (ClearCommError(systemHandle(port), &errors, nullptr)) {
        countCommErrors(port, errors);
    }
    return ok != FALSE;
}

bool writePort(SerialPort& port, const void* bytes, uint32_t count, uint32_t* bytesWritten) {
    *bytesWritten = 0;
    if (!isOpen(port)) {
        return false;
    }
    DWORD sent = 0;
    BOOL ok = WriteFile(systemHandle(port), bytes, count, &sent, nullptr);
    *bytesWritten = ok ? sent : 0;
    return ok != FALSE;
}

bool closePort(SerialPort& port) {
    if (!isOpen(port)) {
        return false;
    }
    BOOL ok = CloseHandle(systemHandle(port));
    port.handle = invalidSerialHandle;
    return ok != FALSE;
}

}  // namespace

const SerialBackend systemSerialBackend = {prepareLine, openPort, setTimeouts, clearErrors,
                                           flushInput,  readPort, writePort,   closePort};

void pauseMilliseconds(uint32_t milliseconds) {
    Sleep(milliseconds);
}

}  // namespace platform
