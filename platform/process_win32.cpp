// Windows: the standard handles need no help (the C runtime keeps descriptors
// 0 to 2 for them); console events come on a thread of their own, which a
// critical section keeps apart from the program's changes.
#include "platform/process.h"

#include <windows.h>

namespace {

void (*terminationHandler)() = nullptr;
CRITICAL_SECTION terminationLock;
bool lockReady = false;

BOOL WINAPI endByConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        EnterCriticalSection(&terminationLock);
        terminationHandler();
        // The exit status Windows gives a program ended by Ctrl-C.
        ExitProcess(STATUS_CONTROL_C_EXIT);
    default:
        return FALSE;
    }
}

}  // namespace

void openClosedStandardStreams() {}

bool standardOutputWasClosed() {
    return false;
}

void onTermination(void (*handler)()) {
    terminationHandler = handler;
    if (!lockReady) {
        InitializeCriticalSection(&terminationLock);
        lockReady = true;
    }
    SetConsoleCtrlHandler(endByConsoleEvent, TRUE);
}

void holdTermination() {
    if (lockReady) {
        EnterCriticalSection(&terminationLock);
    }
}

void releaseTermination() {
    if (lockReady) {
        LeaveCriticalSection(&terminationLock);
    }
}

const char* takePendingTermination() {
    return nullptr;
}

void ignoreBrokenPipe() {}
