// POSIX: the three standard descriptors, isatty, and the ending signals.
#include "platform/process/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace platform {

namespace {

void (*terminationHandler)() = nullptr;
// A broken pipe ends the program too, but a server's threads take only the
// first three: a client that went away must not stop it.
const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
const int serverEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void endBySignal(int signalNumber) {
    terminationHandler();
    // The default action once more, so that the parent sees the signal.
    std::signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

template <size_t count>
sigset_t signalSetOf(const int (&signals)[count]) {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : signals) {
        sigaddset(&set, signalNumber);
    }
    return set;
}

sigset_t endingSignalSet() {
    return signalSetOf(endingSignals);
}

}  // namespace

namespace {
bool outputClosedAtStart = false;
}  // namespace

void openClosedStandardStreams() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            outputClosedAtStart = outputClosedAtStart || descriptor == 1;
            // open() gives the lowest free number: this very one.
            if (open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY) != descriptor) {
                _exit(125);
            }
        }
    }
}

bool standardOutputWasClosed() {
    return outputClosedAtStart;
}

void onTermination(void (*handler)()) {
    terminationHandler = handler;
    struct sigaction action = {};
    action.sa_handler = endBySignal;
    action.sa_mask = endingSignalSet();  // one handler at a time
    action.sa_flags = int(SA_RESETHAND);
    for (int signalNumber : endingSignals) {
        struct sigaction before = {};
        sigaction(signalNumber, nullptr, &before);
        // A signal ignored by whoever started the program (nohup) stays ignored.
        if (before.sa_handler != SIG_IGN) {
            sigaction(signalNumber, &action, nullptr);
        }
    }
}

// A hold inside a hold, or in a thread that keeps the signals blocked for
// good (a server that takes them with waitForTermination), must not let them
// through when it ends: the release gives back the mask from before the
// outermost hold, in this thread only.
thread_local int holdDepth = 0;
thread_local sigset_t maskBeforeHold;

void holdTermination() {
    if (holdDepth++ == 0) {
        sigset_t set = endingSignalSet();
        pthread_sigmask(SIG_BLOCK, &set, &maskBeforeHold);
    }
}

void releaseTermination() {
    if (holdDepth > 0 && --holdDepth == 0) {
        pthread_sigmask(SIG_SETMASK, &maskBeforeHold, nullptr);
    }
}

const char* takePendingTermination() {
    static const struct {
        int number;
        const char* name;
    } names[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGPIPE, "SIGPIPE"}};
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    for (const auto& signal : names) {
        if (sigismember(&pending, signal.number) == 1) {
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal.number);
            timespec now = {};
            sigtimedwait(&one, nullptr, &now);
            return signal.name;
        }
    }
    return nullptr;
}

void ignoreBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

void blockTermination() {
    sigset_t set = signalSetOf(serverEndingSignals);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int waitForTermination() {
    sigset_t set = signalSetOf(serverEndingSignals);
    int signalNumber = 0;
    while (sigwait(&set, &signalNumber) != 0) {
    }
    return signalNumber;
}

void wakeTerminationWait() {
    kill(getpid(), SIGTERM);
}

}  // namespace platform
