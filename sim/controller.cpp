#include "sim/controller.h"

#include <cstring>

namespace sim {

// A character takes ten bit times, so 1200 baud gives 10000000000 / 1200 = 8333333 ns. A baud rate
// of 0 or less gives 0, a line without delay.
int64_t characterTimeNs(int baud) {
    return baud > 0 ? 10 * 1000000000LL / baud : 0;
}

namespace {

// Appends to a ring whose tail is head plus count, wrapped. A full queue refuses the byte and the
// caller counts the loss. Entries must be pushed in order of time, because readers stop at the
// first one that is not due.
bool pushTimed(TimedQueue& queue, unsigned char byte, int64_t atNs) {
    if (queue.count >= timedQueueCapacity) {
        return false;
    }
    queue.entries[(queue.head + queue.count) % timedQueueCapacity] = TimedByte{byte, atNs};
    ++queue.count;
    return true;
}

// The pointer leads into the ring, so use or copy the entry before popping it.
const TimedByte* peekTimed(const TimedQueue& queue) {
    return queue.count > 0 ? &queue.entries[queue.head] : nullptr;
}

void popTimed(TimedQueue& queue) {
    if (queue.count == 0) {
        return;
    }
    queue.head = (queue.head + 1) % timedQueueCapacity;
    --queue.count;
}

int64_t later(int64_t a, int64_t b) {
    return a > b ? a : b;
}

const char writeAcknowledge[] = "\r\n";
const char promptReply[] = "\r\n>";

// Characters doubled on the line, each with the plan's probability; the
// length of what goes out (at most twice `length`).
int doubleSome(Controller& controller, const char* bytes, int length, char* out) {
    int count = 0;
    for (int i = 0; i < length; ++i) {
        out[count++] = bytes[i];
        if (controller.faults.dupPercent > 0 && diceHit(controller.lineDice, controller.faults.dupPercent)) {
            out[count++] = bytes[i];
        }
    }
    return count;
}

// Queues `length` characters on the output line, starting when the line is free.
// Characters leave one per character time; gapAfterSecondNs delays the third onwards.
int64_t queueOnLine(Controller& controller, const char* bytes, int length, int64_t atNs, int64_t gapAfterSecondNs) {
    int64_t start = later(atNs, controller.lineBusyUntilNs);
    int64_t due = start;
    for (int i = 0; i < length; ++i) {
        // Times are computed from `start`, so the gap is added once and not per character. With 8
        // ms characters and a 50 ms gap, four characters are due at 8, 16, 74 and 82 ms.
        due = start + (i + 1) * controller.charTimeNs + (i >= 2 ? gapAfterSecondNs : 0);
        if (!pushTimed(controller.output, static_cast<unsigned char>(bytes[i]), due)) {
            // A dropped character still takes up its time on the line.
            ++controller.stats.outputDropped;
        }
    }
    if (length > 0) {
        controller.lineBusyUntilNs = due;
    }
    return due;
}

// A write acknowledgement is handed over in one piece as soon as the line is free,
// so it is in the program's input before the program's own write has returned;
// the line still counts as busy for its characters' time.
void queueAtOnce(Controller& controller, const char* bytes, int length, int64_t atNs) {
    // The characters share one due time, unlike those in queueOnLine.
    int64_t due = later(atNs, controller.lineBusyUntilNs);
    for (int i = 0; i < length; ++i) {
        if (!pushTimed(controller.output, static_cast<unsigned char>(bytes[i]), due)) {
            ++controller.stats.outputDropped;
        }
    }
    controller.lineBusyUntilNs = due + length * controller.charTimeNs;
}

// Steady noise must not be touched here: its end lies beyond reach, and a burst would shorten it.
// The first byte waits one noise period after the reply's last character.
void startNoiseBurst(Controller& controller, int64_t fromNs, int burstMs) {
    if (controller.faults.steadyNoise || burstMs <= 0) {
        return;
    }
    controller.noise.untilNs = fromNs + burstMs * nsPerMs;
    controller.noise.nextNs = fromNs + noisePeriodMs * nsPerMs;
}

// How late --late-at has this read of `address` answered; each entry for its count of reads.
int64_t lateReadNs(Controller& controller, int address) {
    const FaultPlan& faults = controller.faults;
    FaultPlan::LateRead entries[lateReadCapacity] = {{faults.lateAddress, faults.lateMs, faults.lateTimes}};
    for (int i = 1; i < lateReadCapacity; ++i) {
        entries[i] = faults.moreLate[i - 1];
    }
    for (int i = 0; i < lateReadCapacity; ++i) {
        if (entries[i].address == address && controller.lateSent[i] < entries[i].times) {
            ++controller.lateSent[i];
            return entries[i].ms * nsPerMs;
        }
    }
    return 0;
}

// Queues the reply's characters from `from` up to `to` as the faults shape them; when the last is due.
int64_t queueReplyPart(Controller& controller, const ReadReply& reply, int from, int to, int64_t atNs) {
    char shaped[readReplyLength + 1];
    int shapedLength = 0;
    for (int i = from; i < to; ++i) {
        shaped[shapedLength++] = reply.bytes[i];
        if (i == reply.doubledAt) {
            shaped[shapedLength++] = reply.bytes[i];
        }
    }
    char onLine[2 * sizeof shaped];
    int length = doubleSome(controller, shaped, shapedLength, onLine);
    return queueOnLine(controller, onLine, length, atNs, from == 0 ? reply.gapAfterSecondMs * nsPerMs : 0);
}

void handleRead(Controller& controller, int address, int64_t atNs) {
    ReadReply reply = shapeReadReply(controller.faults, controller.dice, address, controller.memory[address]);
    if (!reply.answered) {
        return;
    }
    atNs += lateReadNs(controller, address) + reply.lateMs * nsPerMs;
    int valueEnd = reply.length < 5 ? reply.length : 5;
    int64_t lastDue = queueReplyPart(controller, reply, 0, valueEnd, atNs);
    if (reply.length > valueEnd) {
        lastDue = queueReplyPart(controller, reply, valueEnd, reply.length, lastDue + reply.endingDelayMs * nsPerMs);
    }
    startNoiseBurst(controller, lastDue, reply.noiseBurstMs);
}

void handleWrite(Controller& controller, int address, int32_t value, int64_t atNs) {
    atNs += controller.faults.writeTimeMs * nsPerMs;
    controller.busyUntilNs = atNs;
    if (storesWrite(controller.faults, controller.dice)) {
        controller.memory[address] = value;
        controller.stored = true;
    }
    if (controller.faults.silent || controller.faults.writesUnanswered) {
        return;
    }
    char answer[writeAnswerCapacity + 2];
    int length = 0;
    if (controller.faults.writeAnswer) {
        length = static_cast<int>(std::strlen(controller.faults.writeAnswerText));
        std::memcpy(answer, controller.faults.writeAnswerText, static_cast<size_t>(length));
    }
    std::memcpy(answer + length, writeAcknowledge, 2);
    char onLine[2 * sizeof answer];
    int sent = doubleSome(controller, answer, length + 2, onLine);
    queueAtOnce(controller, onLine, sent, atNs + controller.faults.ackDelayMs * nsPerMs);
}

// The burst goes out one byte per character time, whatever else is under way.
size_t emitBurst(Controller& controller, int64_t nowNs, unsigned char* out, size_t capacity) {
    const char* text = controller.faults.burstText;
    int length = static_cast<int>(std::strlen(text));
    size_t count = 0;
    while (count < capacity && controller.burst.nextNs <= nowNs && controller.burst.sent < length) {
        out[count++] = static_cast<unsigned char>(text[controller.burst.sent++]);
        // Counted from the schedule and not from `nowNs`, so a late call catches up. Three
        // character times late, it emits the missed bytes together.
        controller.burst.nextNs += controller.charTimeNs;
    }
    if (controller.burst.sent >= length) {
        // A finished burst must leave the schedule, or nextEventNs would keep naming a moment in
        // the past.
        controller.burst.nextNs = neverNs;
    }
    return count;
}

bool knownAddress(int address) {
    return address >= 0 && address < controllerSlotCount;
}

// Takes the top byte because the low bits of such a linear congruential sequence repeat in short
// cycles.
unsigned char nextNoiseByte(NoiseState& noise) {
    noise.pattern = noise.pattern * 1664525u + 1013904223u;
    return static_cast<unsigned char>(noise.pattern >> 24);
}

// Earliest time the next noise byte can go: its own schedule, and a free line.
// Queued reply characters keep the line busy, so noise never splits a reply.
int64_t noiseDueNs(const Controller& controller) {
    if (controller.noise.nextNs == neverNs || controller.noise.nextNs > controller.noise.untilNs) {
        return neverNs;
    }
    return later(controller.noise.nextNs, controller.lineBusyUntilNs + controller.charTimeNs);
}

size_t emitNoise(Controller& controller, int64_t nowNs, unsigned char* out, size_t capacity) {
    int64_t due = noiseDueNs(controller);
    if (capacity == 0 || due > nowNs) {
        return 0;
    }
    out[0] = nextNoiseByte(controller.noise);
    controller.lineBusyUntilNs = later(controller.lineBusyUntilNs, nowNs);
    // Counted from now, so missed periods are not made up for: a call gives at most one noise
    // byte.
    controller.noise.nextNs = nowNs + noisePeriodMs * nsPerMs;
    return 1;
}

// The next tick of the adapter's latency timer after `tickNs`.
int64_t nextTick(AdapterState& adapter) {
    int64_t period = adapter.periodNs;
    if (adapter.jitterPercent > 0) {
        // With a period of 16 ms and 25 percent jitter the spread is 4 ms; the roll lies between 0
        // and 8 ms, so the period becomes 12 to 20 ms.
        int64_t spread = period * adapter.jitterPercent / 100;
        int64_t roll = int64_t(rollDice(adapter.dice) % uint32_t(2 * spread + 1));
        period += roll - spread;
    }
    // At least 1 ns, or the loop in passesAdapterAt would never end.
    return adapter.tickNs + (period > 0 ? period : 1);
}

// When the byte due at `dueNs` reaches the program: at once without an
// adapter, else at the first tick not before it.
int64_t passesAdapterAt(Controller& controller, int64_t dueNs) {
    AdapterState& adapter = controller.adapter;
    if (adapter.periodNs == 0) {
        return dueNs;
    }
    // Ticks only move forward and are shared by the bytes, which must therefore come in order of
    // time. With ticks at 16 and 32 ms, bytes due at 20 and 30 both arrive at 32, as one packet.
    while (adapter.tickNs < dueNs) {
        adapter.tickNs = nextTick(adapter);
    }
    return adapter.tickNs;
}

void handleCommand(Controller& controller, const Command& command, int64_t atNs) {
    switch (command.kind) {
    case CommandKind::Read:
        // An address outside the memory gets no reply at all, and this check protects the array
        // accesses in both handlers.
        if (knownAddress(command.address)) {
            handleRead(controller, command.address, atNs);
        }
        break;
    case CommandKind::Write:
        if (knownAddress(command.address)) {
            handleWrite(controller, command.address, command.value, atNs);
        }
        break;
    case CommandKind::LoneCr:
        if (!controller.faults.silent) {
            queueOnLine(controller, promptReply, 3, atNs, 0);
        }
        break;
    case CommandKind::None:
    case CommandKind::Garbage:
        break;
    }
}

// A byte is taken once it is in and the controller is done with the last write.
int64_t takenAtNs(const Controller& controller, const TimedByte& byte) {
    return later(byte.atNs, controller.busyUntilNs);
}

void takeInDueBytes(Controller& controller, int64_t nowNs) {
    const TimedByte* next;
    while ((next = peekTimed(controller.intake)) != nullptr && takenAtNs(controller, *next) <= nowNs) {
        int64_t takenAt = takenAtNs(controller, *next);
        unsigned char byte = next->byte;
        popTimed(controller.intake);
        Command command = feedCommandByte(controller.assembler, byte);
        if (command.kind != CommandKind::None) {
            handleCommand(controller, command, takenAt);
        }
    }
}

}  // namespace

void initController(Controller& controller, int64_t charTimeNs, const FaultPlan& faults,
                    const int32_t memory[controllerSlotCount], int64_t nowNs) {
    // Clears queues, counters and schedules, so it has to come before the assignments below.
    controller = Controller{};
    controller.charTimeNs = charTimeNs;
    controller.intakeBusyUntilNs = nowNs;
    controller.lineBusyUntilNs = nowNs;
    controller.faults = faults;
    seedDice(controller.dice, faults.random.seed);
    // Separate dice keep line doubling and adapter jitter from shifting the rolls that shape
    // replies: turning one fault on leaves the others' sequence for a seed as it was.
    seedDice(controller.lineDice, faults.random.seed + 1);
    controller.adapter.periodNs = faults.latencyMs * nsPerMs;
    controller.adapter.jitterPercent = faults.latencyJitterPercent;
    controller.adapter.tickNs = nowNs;
    seedDice(controller.adapter.dice, faults.random.seed + 2);
    // The size is that of the member, because the parameter is only a pointer; the caller must
    // supply controllerSlotCount values.
    std::memcpy(controller.memory, memory, sizeof controller.memory);
    if (faults.burstAtMs >= 0 && faults.burstText[0] != '\0') {
        controller.burst.nextNs = nowNs + faults.burstAtMs * nsPerMs;
    }
    if (faults.steadyNoise) {
        // One below neverNs, so that noise does not run out while neverNs keeps its meaning of
        // nothing scheduled.
        controller.noise.untilNs = neverNs - 1;
        controller.noise.nextNs = nowNs;
    }
}

void receiveBytes(Controller& controller, int64_t nowNs, const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // A byte is in once its last bit is: a character time after it was
        // handed over, or after the byte before it when that still held the line.
        int64_t takenAt = later(nowNs, controller.intakeBusyUntilNs) + controller.charTimeNs;
        if (!pushTimed(controller.intake, bytes[i], takenAt)) {
            ++controller.stats.inputDropped;
            // A dropped byte does not advance the busy time, so the next one is timed as if it had
            // not been sent.
            continue;
        }
        controller.intakeBusyUntilNs = takenAt;
    }
}

namespace {

void hold(Controller& controller, unsigned char byte, int64_t dueNs) {
    if (!pushTimed(controller.adapter.held, byte, passesAdapterAt(controller, dueNs))) {
        ++controller.stats.outputDropped;
    }
}

}  // namespace

size_t collectOutput(Controller& controller, int64_t nowNs, unsigned char* out, size_t capacity) {
    // Commands come first, because their replies may already be due at `nowNs` and should go out
    // in this same call.
    takeInDueBytes(controller, nowNs);
    const TimedByte* next;
    while ((next = peekTimed(controller.output)) != nullptr && next->atNs <= nowNs) {
        hold(controller, next->byte, next->atNs);
        popTimed(controller.output);
    }
    // Burst and noise are sent on the same line, so they pass the adapter in turn.
    unsigned char sent[64];
    size_t count = emitBurst(controller, nowNs, sent, sizeof sent);
    count += emitNoise(controller, nowNs, sent + count, sizeof sent - count);
    for (size_t i = 0; i < count; ++i) {
        hold(controller, sent[i], nowNs);
    }
    size_t length = 0;
    // What does not fit in `out`, or waits for a later tick, stays held for the next call.
    while (length < capacity && (next = peekTimed(controller.adapter.held)) != nullptr && next->atNs <= nowNs) {
        out[length++] = next->byte;
        popTimed(controller.adapter.held);
    }
    return length;
}

size_t topUpSteadyNoise(Controller& controller, int64_t nowNs, size_t unread, unsigned char* out, size_t capacity) {
    // Noise fills in only when no reply is queued, held or still on the line, so it cannot land
    // inside one.
    bool idle = peekTimed(controller.output) == nullptr && peekTimed(controller.adapter.held) == nullptr &&
                controller.lineBusyUntilNs <= nowNs;
    if (!controller.faults.steadyNoise || !idle || unread >= steadyNoiseBacklog) {
        return 0;
    }
    // Tops the unread bytes up to the backlog and no further, limited by the room in `out`.
    size_t count = steadyNoiseBacklog - unread < capacity ? steadyNoiseBacklog - unread : capacity;
    for (size_t i = 0; i < count; ++i) {
        out[i] = nextNoiseByte(controller.noise);
    }
    return count;
}

int64_t nextEventNs(const Controller& controller) {
    int64_t next = neverNs;
    if (const TimedByte* in = peekTimed(controller.intake)) {
        next = takenAtNs(controller, *in);
    }
    if (const TimedByte* out = peekTimed(controller.output)) {
        next = out->atNs < next ? out->atNs : next;
    }
    if (const TimedByte* held = peekTimed(controller.adapter.held)) {
        next = held->atNs < next ? held->atNs : next;
    }
    int64_t noise = noiseDueNs(controller);
    if (noise < next) {
        next = noise;
    }
    if (controller.burst.nextNs < next) {
        next = controller.burst.nextNs;
    }
    return next;
}

}  // namespace sim
