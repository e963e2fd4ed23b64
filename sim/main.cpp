// kt7-sim: a simulated KT7 controller on a pseudo-terminal or a serial device.
#include <cstdio>
#include <cstring>
#include "core/program_info.h"
#include "platform/pty/pty.h"
#include "sim/controller.h"
#include "sim/nvram_file.h"
#include "sim/sim_options.h"

using namespace platform;
using namespace core;
using namespace sim;

namespace sim {

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

// fd stays -1 until a line is open, which is how openServed tells success from failure. With a
// pseudo-terminal it equals pty.master; with a serial device it is that device's own descriptor.
struct Served {
    PtyEndpoints pty;
    int fd = -1;  // what the controller reads and writes
    const char* name = nullptr;
};

struct Session {
    SimOptions options;
    Controller controller;
    std::FILE* trace = nullptr;
    int unreadFd = -1;  // the program's end of the line, to see what waits there unread
    std::FILE* lineLog = nullptr;
    char lastLine[32] = {};
};

// A program on the other side (or a guest's driver behind QEMU) sets the
// line on the pseudo-terminal's own settings, which hold no event to wait
// for: they are looked at this often while a line log is kept.
constexpr int64_t lineLogPeriodNs = 20 * 1000 * 1000;

// Writes a line only when the description differs from the last one written, so the log lists
// changes and not looks. lastLine starts empty, so the first description is logged as well.
// Flushing after each line lets another process follow the file while the simulator runs.
void logLineSettings(Session& session) {
    char line[sizeof session.lastLine];
    if (session.lineLog == nullptr || !describeLineSettings(session.unreadFd, line, sizeof line) ||
        std::strcmp(line, session.lastLine) == 0) {
        return;
    }
    std::memcpy(session.lastLine, line, sizeof line);
    std::fprintf(session.lineLog, "%s\n", line);
    std::fflush(session.lineLog);
}

// Gives a point on the clock, not a duration: the earlier of the controller's next event and the
// next look at the line settings. With a line log and an event 50 ms away, the look at 20 ms wins;
// an event 5 ms away wins over the look.
int64_t nextWakeNs(const Session& session) {
    int64_t next = nextEventNs(session.controller);
    if (session.lineLog == nullptr) {
        return next;
    }
    int64_t look = clockNowNs() + lineLogPeriodNs;
    return next == neverNs || next > look ? look : next;
}

// The factory values go in first, so a missing file starts the controller with them. False means
// that the program must not start; a short file only brings a warning.
bool startMemory(const SimOptions& options, int32_t memory[controllerSlotCount]) {
    std::memcpy(memory, factorySlotValues, sizeof factorySlotValues);
    if (options.nvramPath == nullptr) {
        return true;
    }
    NvramLoadResult loaded = loadNvramFile(options.nvramPath, memory);
    switch (loaded.outcome) {
    case NvramLoad::Loaded:
    case NvramLoad::Missing:
        return true;
    case NvramLoad::Short:
        std::fprintf(stderr, "kt7-sim: %s holds only %d of 64 values; the rest are 0\n", options.nvramPath,
                     loaded.valuesRead);
        return true;
    case NvramLoad::NotAFile:
        std::fprintf(stderr, "kt7-sim: --nvram %s is no regular file; it takes a regular file or a new name\n",
                     options.nvramPath);
        return false;
    case NvramLoad::Failed:
        break;
    }
    std::fprintf(stderr, "kt7-sim: cannot read %s\n", options.nvramPath);
    return false;
}

// A failed save is reported but does not stop the simulator; the values live on in the
// controller's memory.
void saveMemory(const Session& session) {
    if (session.options.nvramPath == nullptr) {
        return;
    }
    if (!saveNvramFile(session.options.nvramPath, session.controller.memory)) {
        std::fprintf(stderr, "kt7-sim: cannot write %s\n", session.options.nvramPath);
    }
}

// On failure nothing is left open here: a pseudo-terminal whose link cannot be made is closed
// again, and fd keeps its -1. That value leads to the one message, with the text the failing call
// left in error.
bool openServed(const SimOptions& options, Served& served) {
    char error[512];
    if (options.devicePath != nullptr) {
        served.fd = openSerialDevice(options.devicePath, error, sizeof error);
        served.name = options.devicePath;
    } else if (openPseudoTerminal(served.pty, error, sizeof error)) {
        if (createDeviceLink(options.linkPath, served.pty.slavePath, error, sizeof error)) {
            served.fd = served.pty.master;
            served.name = options.linkPath;
        } else {
            closePseudoTerminal(served.pty);
        }
    }
    if (served.fd < 0) {
        std::fprintf(stderr, "kt7-sim: %s\n", error);
    }
    return served.fd >= 0;
}

// linkPath alone decides which kind of line was opened. This holds because parseSimOptions lets
// exactly one of linkPath and devicePath through.
void closeServed(const SimOptions& options, Served& served) {
    if (options.linkPath != nullptr) {
        removeDeviceLink(options.linkPath, served.pty.slavePath);
        closePseudoTerminal(served.pty);
    } else {
        closeDescriptor(served.fd);
    }
}

// One pass of sending: the output due by nowNs, then steady noise, then a save if a write was
// stored. Output longer than 256 bytes takes several rounds, until collectOutput has nothing more
// to give.
void sendDue(Session& session, int fd, int64_t nowNs) {
    unsigned char out[256];
    size_t count;
    while ((count = collectOutput(session.controller, nowNs, out, sizeof out)) > 0) {
        writeAvailable(fd, out, count);  // a full line buffer loses the characters, as a UART would
    }
    // -1 means that the amount waiting unread is not known, and it skips the topping up of noise
    // below.
    long unread = session.unreadFd < 0 ? -1 : unreadInput(session.unreadFd);
    while (unread >= 0 && (count = topUpSteadyNoise(session.controller, nowNs, size_t(unread), out, sizeof out)) > 0) {
        // A write that takes nothing ends the topping up for this pass; serve comes back here on
        // its next round.
        if (writeAvailable(fd, out, count) <= 0) {
            break;
        }
        unread += long(count);
    }
    // The flag is cleared before saving, and the save writes the whole memory, so several writes
    // stored since the last pass cost one save.
    if (session.controller.stored) {
        session.controller.stored = false;
        saveMemory(session);
    }
}

// False means that the line has ended. A count of 0 is the end of file and gives false; a negative
// count gives true, and serve goes on waiting.
bool receive(Session& session, int fd) {
    unsigned char in[512];
    long count = readAvailable(fd, in, sizeof in);
    if (count <= 0) {
        return count < 0;  // nothing there after all, or end of file
    }
    receiveBytes(session.controller, clockNowNs(), in, static_cast<size_t>(count));
    if (session.trace != nullptr) {
        std::fwrite(in, 1, static_cast<size_t>(count), session.trace);
        std::fflush(session.trace);
    }
    return true;
}

// Each round sends first and works out the wake time afterwards, so the wait is based on what is
// still to come. An interrupted wait goes round the loop, where stopRequested is asked again.
// Returns 0 after a requested stop and exitFailure when the line is gone.
int serve(Session& session, int fd) {
    while (!stopRequested()) {
        sendDue(session, fd, clockNowNs());
        logLineSettings(session);
        int64_t next = nextWakeNs(session);
        switch (waitForInput(fd, next == neverNs ? -1 : next)) {
        case WaitResult::Readable:
            if (!receive(session, fd)) {
                std::fprintf(stderr, "kt7-sim: the line was lost\n");
                return exitFailure;
            }
            break;
        case WaitResult::TimedOut:
        case WaitResult::Interrupted:
            break;
        case WaitResult::Failed:
            std::fprintf(stderr, "kt7-sim: the line was lost\n");
            return exitFailure;
        }
    }
    return 0;
}

}  // namespace

}  // namespace sim

int main(int argc, char** argv) {
    static Session session;
    char message[256];
    switch (parseSimOptions(argc, argv, session.options, message, sizeof message)) {
    case OptionsOutcome::Help:
        std::fputs(simUsage, stdout);
        return 0;
    case OptionsOutcome::Version:
        printVersion("kt7-sim");
        return 0;
    case OptionsOutcome::Bad:
        std::fprintf(stderr, "kt7-sim: %s\n%s", message, simUsage);
        return exitUsage;
    case OptionsOutcome::Run:
        break;
    }
    int32_t memory[controllerSlotCount];
    // The slot values are loaded before any line is opened, so an unusable --nvram file ends the
    // program before a link appears.
    if (!startMemory(session.options, memory)) {
        return exitFailure;
    }
    if (session.options.tracePath != nullptr) {
        session.trace = std::fopen(session.options.tracePath, "ab");
        if (session.trace == nullptr) {
            std::fprintf(stderr, "kt7-sim: cannot open %s for the trace\n", session.options.tracePath);
            return exitFailure;
        }
    }
    if (session.options.lineLogPath != nullptr) {
        session.lineLog = std::fopen(session.options.lineLogPath, "a");
        // The settings are read through the pseudo-terminal's slave end, so a line log makes sense
        // only with --link.
        if (session.lineLog == nullptr || session.options.linkPath == nullptr) {
            std::fprintf(stderr, "kt7-sim: --line-log %s takes a writable file and --link\n",
                         session.options.lineLogPath);
            return exitFailure;
        }
    }
    // Comes before openServed, so that a stop signal arriving once the link exists ends serve's
    // loop and closeServed still gets to remove the link.
    installStopSignals();
    Served served;
    if (!openServed(session.options, served)) {
        return exitFailure;
    }
    session.unreadFd = served.pty.slave;
    initController(session.controller, characterTimeNs(session.options.baud), session.options.faults, memory,
                   clockNowNs());
    std::printf("kt7-sim: serving on %s\n", served.name);
    // Standard output into a pipe is buffered in blocks; without the flush a script waiting for
    // this line would not see it while the simulator runs.
    std::fflush(stdout);
    int status = serve(session, served.fd);
    closeServed(session.options, served);
    // Runs after a lost line as well as after a requested stop, so the file ends up with the
    // controller's final values in both cases.
    saveMemory(session);
    if (session.options.faults.random.enabled) {
        std::printf("kt7-sim: %u random faults injected\n", static_cast<unsigned>(session.controller.dice.hits));
    }
    if (session.trace != nullptr) {
        std::fclose(session.trace);
    }
    return status;
}
