#pragma once
// A serial backend without a device, linked in place of the OS one where tests
// drive the code above platform/serial/serial_port.h. The peer's bytes are scripted,
// the clock is made up: a read that would wait three seconds moves the clock
// on by three seconds and returns at once. Reads follow the same timing rules
// as the real backends (serial_timing.h).
#include <cstddef>
#include <cstdint>
#include "platform/serial/serial_port.h"

namespace platform {

constexpr uint32_t scriptedInputCapacity = 4096;
constexpr uint32_t scriptedReplyCapacity = 256;
constexpr uint32_t scriptedReplySize = 16;
constexpr uint32_t scriptedSentCapacity = 16384;
constexpr uint32_t scriptedWriteCapacity = 1024;
constexpr int scriptedError = 1;  // the lastError of every scripted failure

// A line error the driver reports with a byte, counted into the port's
// lineErrors when a read takes the byte.
enum class ScriptedLineError : uint8_t { None, Framing, Overrun, Parity, Break };

struct ScriptedByte {
    unsigned char byte;
    int64_t atMicros;  // when it reaches the input
    ScriptedLineError error = ScriptedLineError::None;
};

// The answer to one write: these bytes, the first `delayMillis` after the
// write, then one a character time.
struct ScriptedReply {
    char bytes[scriptedReplySize];
    uint32_t length;
    uint32_t delayMillis;
    ScriptedLineError error;  // reported with its first byte
};

struct ScriptedWrite {
    uint32_t offset;  // into ScriptedLine::sent
    uint32_t length;
    int64_t atMicros;
};

// Called with every write in place of the reply queue, with the time its first
// byte went out (a peer on a pseudo-terminal gets the bytes at once); it adds
// its answer with scriptedArrive. A test can put a whole simulated controller here.
using ScriptedPeer = void (*)(void* context, const unsigned char* bytes, uint32_t count, int64_t nowMicros);

struct ScriptedLine {
    int64_t nowMicros = 0;
    uint32_t baud = 1200;  // paces writes and scripted replies
    bool openFails = false;
    bool timeoutsFail = false;  // every setting of the timeouts is refused
    bool clearFails = false;    // every clearing of line errors fails
    bool writesFail = false;
    bool open = false;

    ScriptedPeer peer = nullptr;
    void* peerContext = nullptr;

    ScriptedReply replies[scriptedReplyCapacity];
    uint32_t replyCount = 0;
    uint32_t nextReply = 0;  // writes beyond the script get no answer

    ScriptedByte input[scriptedInputCapacity];
    uint32_t inputHead = 0;
    uint32_t inputCount = 0;
    uint32_t inputDropped = 0;  // arrivals lost because the input was full

    // A peer that never stops sending: one babbleByte every babbleEveryMicros
    // from the time babbling was set on. 0: quiet.
    int64_t babbleEveryMicros = 0;
    int64_t nextBabbleMicros = 0;
    unsigned char babbleByte = '#';

    unsigned char sent[scriptedSentCapacity];
    uint32_t sentLength = 0;
    ScriptedWrite writes[scriptedWriteCapacity];
    uint32_t writeCount = 0;

    int64_t pausedMicros = 0;  // total of pauseMilliseconds
    uint32_t errorClears = 0;
    uint32_t inputFlushes = 0;
    uint32_t endlessReads = 0;  // reads refused because they would wait forever
};

// The one line every SerialPort opened in this program talks to.
ScriptedLine& scriptedLine();
void resetScriptedLine();

// The answer to the next write that has none yet; false when the script is full.
bool queueReply(const char* bytes, uint32_t delayMillis = 0);
bool queueSilence();  // the next write gets no answer
// The answer to the next write, the driver reporting `error` with its first byte.
bool queueReplyWithLineError(const char* bytes, ScriptedLineError error);
// Bytes waiting in the input now, as if the peer sent them earlier.
void queueInput(const char* bytes);
// One byte from the peer at the given time (kept in time order by the caller).
bool scriptedArrive(unsigned char byte, int64_t atMicros, ScriptedLineError error = ScriptedLineError::None);
void startBabble(int64_t everyMicros, unsigned char byte = '#');

// The bytes of the write with this index, as sent.
const unsigned char* writtenBytes(uint32_t index, uint32_t* length);

}  // namespace platform
