// DOS: a program always inherits its five standard handles (0 to 4) from its
// parent, and nothing ends it from outside but Ctrl-Break, which the
// runtime's vectors take (platform/dosrt/start.S).
#include "platform/process/process.h"

namespace platform {

void openClosedStandardStreams() {
    // Never closed at start under DOS.
}

bool standardOutputWasClosed() {
    return false;
}

void onTermination(void (*)()) {
    // No signals: there is nothing to end the program from outside.
}

void holdTermination() {}

void releaseTermination() {}

const char* takePendingTermination() {
    return nullptr;
}

void ignoreBrokenPipe() {}

}  // namespace platform
