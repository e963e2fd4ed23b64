// nvservice: service console for the KT7 drive controller. One optional
// argument names the serial port (default com1).
#include <cstdio>
#include <cstring>

#include "console/service_context.h"
#include "core/program_info.h"
#include "link/console_out.h"
#include "platform/process/process.h"
#include "platform/serial/serial_port.h"

using namespace platform;
using namespace core;
using namespace serial_link;
using namespace console;

namespace console {

namespace {

constexpr int refusedPortName = 2;

// What to type instead, on standard error, so that the console and the log
// keep their words: the short name of the same device, or a short link to it.
void tellShorterForm(const char* name) {
    char shortName[portNameSize];
    if (shortPortName(name, shortName, sizeof shortName)) {
        std::fprintf(stderr, "nvservice: the same port is named %s: nvservice %s\n", shortName, shortName);
    } else if (std::strchr(name, '/') != nullptr) {
        std::fprintf(
            stderr, "nvservice: a longer path goes through a short link: ln -s %s ./kt7, then nvservice ./kt7\n", name);
    }
}

// A name the port field cannot hold, or that the system would not take as a
// port, is refused outright: no other port is used in its place.
bool portNameAccepted(ServiceLog& log, const char* name) {
    if (std::strlen(name) > size_t(portNameSize - 1)) {
        tellBoth(log, "Der Portname %s ist zu lang: hoechstens %d Zeichen!\n", name, portNameSize - 1);
        tellShorterForm(name);
        return false;
    }
    if (!portNameAllowed(name)) {
        tellBoth(log,
                 "Der Portname %s ist unzulaessig: erlaubt sind nur Buchstaben, Ziffern und die Zeichen . _ - \\ :\n",
                 name);
        return false;
    }
    return true;
}

void printUsage() {
    std::printf(
        "usage: nvservice [PORT]\n"
        "       nvservice --help | --version\n"
        "Service console for the KT7 drive controller.\n"
        "PORT   the serial port, at most %d characters, default com1:\n"
        "       %s\n"
        "Keys at the >> prompt, each line ended with Enter:\n",
        portNameSize - 1, portNameHelp());
    for (const char* line : menuKeyLines) {
        std::printf("  %s", line);
    }
    std::printf(
        "Files: kt7.log in the working directory gets every run's log appended;\n"
        "parameter files and reports are named at the \"Filename: \" prompt.\n"
        "Manual: man nvservice\n");
}

// The one context, for the end by a signal, which has no other way to it.
ServiceContext* runningContext = nullptr;

// Ctrl-C during a read, a kill or a closed terminal: what the log gathered
// reaches the file, and the port gets its old line settings back.
void endOfRunBySignal() {
    writeOutServiceLogOnSignal(runningContext->log);
    runningContext->closePort();
}

}  // namespace

}  // namespace console

int main(int argc, char** argv) {
    // Before any file is opened: none may take the number of a closed standard stream.
    openClosedStandardStreams();
    if (answeredInfoRequest(argc, argv, "nvservice", printUsage)) {
        return 0;
    }
    ServiceContext context;
    runningContext = &context;
    onTermination(endOfRunBySignal);
    // Writes to a closed pipe fail instead: the command in progress runs to
    // its end and its log with it (a W stopped by a signal after 4 slots would
    // leave the controller half-written).
    ignoreBrokenPipe();
    if (!isLogOpen(context.log)) {
        consolePrintf("Warnung: kt7.log kann nicht geoeffnet werden, es wird ohne Protokoll weitergearbeitet.\n");
    }
    if (argc == 2) {
        if (!portNameAccepted(context.log, argv[1])) {
            return refusedPortName;
        }
        context.setPortName(argv[1]);
    }
    context.openPort();
    context.runMenu();
    return 0;
}
