/*
 * Decides how each simulated read or write goes wrong, while the caller does the queueing and
 * timing. A read reply starts as the formatted value, takes on the plan's fixed faults, and may
 * then get one random fault on top. A write only gets a yes or no on whether it is stored. Random
 * choices draw on the dice passed in, so the same seed and the same order of calls repeat the same
 * faults.
 */
#include "sim/fault_plan.h"

#include <cstdio>
#include <cstring>

#include "core/parameter_buffer.h"

using namespace core;

namespace sim {

static_assert(slotCount <= 64, "silentAddresses holds one bit a slot");

void seedDice(FaultDice& dice, uint32_t seed) {
    // Xorshift turns zero into zero, so a zero seed would make every roll 0.
    dice.state = seed != 0 ? seed : 0x9E3779B9u;
}

uint32_t rollDice(FaultDice& dice) {
    uint32_t x = dice.state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    dice.state = x;
    return x;
}

bool diceHit(FaultDice& dice, int percent) {
    // At 0 percent or less no roll is made and the sequence stays where it was; at 30, remainders
    // 0 to 29 hit.
    bool hit = percent > 0 && static_cast<int>(rollDice(dice) % 100) < percent;
    if (hit) {
        ++dice.hits;
    }
    return hit;
}

namespace {

// Five characters right-aligned, CR LF. A value that needs more than five
// characters shows as "*****", as a five-digit display does when it overflows.
void formatValueReply(int32_t value, char bytes[readReplyLength]) {
    char text[16];
    int width = std::snprintf(text, sizeof text, "%5d", static_cast<int>(value));
    // The width is at least 5: -1234 just fits, while 123456 and -12345 need 6 and become stars.
    if (width != 5) {
        std::memcpy(text, "*****", 5);
    }
    std::memcpy(bytes, text, 5);
    bytes[5] = '\r';
    bytes[6] = '\n';
}

bool addressIsListed(uint64_t addresses, int address) {
    // The range check comes first because shifting by a negative count or by 64 and more is
    // undefined.
    return address >= 0 && address < slotCount && (addresses >> address) & 1u;
}

bool addressIsSilent(const FaultPlan& plan, int address) {
    return addressIsListed(plan.silentAddresses, address);
}

template <typename T, size_t n>
T pick(FaultDice& dice, const T (&choices)[n]) {
    return choices[rollDice(dice) % n];
}

void applyRandomReadFault(FaultDice& dice, ReadReply& reply) {
    switch (static_cast<ReadFaultKind>(rollDice(dice) % readFaultKindCount)) {
    case ReadFaultKind::Lost:
        reply.answered = false;
        break;
    case ReadFaultKind::Cut:
        // Leaves 0 to 4 characters, so the value is never whole and its ending is lost.
        reply.length = static_cast<int>(rollDice(dice) % 5);
        break;
    case ReadFaultKind::Corrupted:
        reply.bytes[rollDice(dice) % 5] = 'x';
        break;
    case ReadFaultKind::Gap:
        reply.gapAfterSecondMs = pick(dice, randomGapMs);
        break;
    case ReadFaultKind::NoiseBurst:
        reply.noiseBurstMs = randomNoiseBurstMs;
        break;
    case ReadFaultKind::Garbage:
        std::memcpy(reply.bytes, pick(dice, randomGarbage), 5);
        break;
    case ReadFaultKind::Doubled:
        reply.doubledAt = static_cast<int>(rollDice(dice) % readReplyLength);
        break;
    case ReadFaultKind::Late:
        reply.lateMs = randomLateMs;
        break;
    }
}

}  // namespace

ReadReply shapeReadReply(const FaultPlan& plan, FaultDice& dice, int address, int32_t value) {
    ReadReply reply;
    reply.answered = !plan.silent && !addressIsSilent(plan, address);
    if (!reply.answered) {
        return reply;
    }
    formatValueReply(value, reply.bytes);
    if (plan.fixedReply) {
        std::memcpy(reply.bytes, plan.replyText, 5);
    }
    reply.length = readReplyLength;
    if (addressIsListed(plan.endingAddresses, address)) {
        std::memcpy(reply.bytes + 5, plan.ending, sizeof plan.ending);
        // Both ending bytes are copied, but only endingLength of them count: with 1, the reply is
        // 6 characters long.
        reply.length = 5 + plan.endingLength;
        reply.endingDelayMs = plan.endingDelayMs;
    }
    if (plan.cutAfter >= 0 && plan.cutAfter < reply.length) {
        reply.length = plan.cutAfter;
    }
    reply.gapAfterSecondMs = plan.gapMs;
    reply.noiseBurstMs = plan.noiseBurstMs;
    // Rolled last, so a random fault overrides what the plan set above; unanswered reads returned
    // earlier and use no roll.
    if (plan.random.enabled && diceHit(dice, plan.random.percent)) {
        applyRandomReadFault(dice, reply);
    }
    return reply;
}

bool storesWrite(const FaultPlan& plan, FaultDice& dice) {
    if (plan.noStore) {
        return false;
    }
    return !(plan.random.enabled && diceHit(dice, plan.random.percent));
}

}  // namespace sim
