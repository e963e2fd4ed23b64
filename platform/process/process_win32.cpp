// Windows: the standard handles need no help (the C runtime keeps descriptors
// 0 to 2 for them); console events come on a thread of their own, which a
// critical section keeps apart from the program's changes.
#include "platform/process/process.h"

#include <windows.h>

#include <atomic>

namespace platform {

namespace {

void (*terminationHandler)() = nullptr;
CRITICAL_SECTION terminationLock;
bool lockReady = false;

// Ctrl-C and Ctrl-Break that came while the program held them: each waits
// in its own handler thread; one the program took (takePendingTermination)
// lets the program go on when the hold ends, the others end it.
std::atomic<int> waitingBreaks{0};
std::atomic<int> takenBreaks{0};

bool breakWasTaken() {
    int taken = takenBreaks.load();
    while (taken > 0 && !takenBreaks.compare_exchange_weak(taken, taken - 1)) {
    }
    return taken > 0;
}

BOOL WINAPI endByConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        ++waitingBreaks;
        EnterCriticalSection(&terminationLock);
        if (breakWasTaken()) {
            LeaveCriticalSection(&terminationLock);
            return TRUE;
        }
        --waitingBreaks;
        terminationHandler();
        ExitProcess(STATUS_CONTROL_C_EXIT);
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
    int waiting = waitingBreaks.load();
    while (waiting > 0 && !waitingBreaks.compare_exchange_weak(waiting, waiting - 1)) {
    }
    if (waiting <= 0) {
        return nullptr;
    }
    ++takenBreaks;
    return "Ctrl-C";
}

void ignoreBrokenPipe() {}

// A server that ends when it is ready (kt7 serve) takes the console events
// as the POSIX build takes the signals: the handler only passes the event on
// to the thread in waitForTermination. For Ctrl-C and Ctrl-Break the program
// then goes on until it has stopped; for the events after which Windows ends
// the program as soon as the handler returns (closing the console, log off,
// shut down) the handler waits for that instead.
namespace {

HANDLE terminationEvent = nullptr;
std::atomic<int> receivedEvent{-1};

BOOL WINAPI passConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        receivedEvent = static_cast<int>(event);
        SetEvent(terminationEvent);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        receivedEvent = static_cast<int>(event);
        SetEvent(terminationEvent);
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void blockTermination() {
    if (terminationEvent == nullptr) {
        // One event per wait: a second Ctrl-C waits for a second wait.
        terminationEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    // The handler added last is asked first: this one, not onTermination's.
    SetConsoleCtrlHandler(passConsoleEvent, TRUE);
}

int waitForTermination() {
    WaitForSingleObject(terminationEvent, INFINITE);
    return receivedEvent;
}

void wakeTerminationWait() {
    SetEvent(terminationEvent);
}

}  // namespace platform
