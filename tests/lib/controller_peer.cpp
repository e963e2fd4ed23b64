#include "tests/lib/controller_peer.h"

#include "platform/serial/serial_scripted.h"
#include "sim/controller.h"

using namespace platform;
using namespace sim;

namespace {

// How far ahead of a write the peer's answers are handed to the line: past
// the longest late reply a test asks for.
constexpr int64_t peerHorizonMs = 8000;

}  // namespace

void answerFromController(void* context, const unsigned char* bytes, uint32_t count, int64_t nowMicros) {
    Controller& controller = *static_cast<Controller*>(context);
    int64_t nowNs = nowMicros * 1000;
    receiveBytes(controller, nowNs, bytes, count);
    unsigned char out[64];
    for (int64_t at = nowNs; at != neverNs && at < nowNs + peerHorizonMs * nsPerMs; at = nextEventNs(controller)) {
        size_t got = collectOutput(controller, at, out, sizeof out);
        for (size_t i = 0; i < got; ++i) {
            scriptedArrive(out[i], at / 1000);
        }
        if (got == 0 && nextEventNs(controller) <= at) {
            break;
        }
    }
}
