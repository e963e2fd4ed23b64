// nvservice: service console for the KT7 drive controller. One optional
// argument names the serial port (default com1).
#include <cstring>

#include "console/service_context.h"
#include "link/console_out.h"

namespace {

constexpr int refusedPortName = 2;

// A name the port field cannot hold, or that the system would not take as a
// port, is refused outright: no other port is used in its place.
bool portNameAccepted(ServiceLog& log, const char* name) {
    if (std::strlen(name) > size_t(portNameSize - 1)) {
        tellBoth(log, "Der Portname %s ist zu lang: hoechstens %d Zeichen!\n", name, portNameSize - 1);
        return false;
    }
    const char* problem = portNameProblem(name);
    if (problem != nullptr) {
        tellBoth(log, "Der Portname %s ist unzulaessig: %s\n", name, problem);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ServiceContext context;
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
