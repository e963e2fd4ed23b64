#pragma once
// The simulated controller as plain logic: bytes in with the time they came,
// bytes out with the time they are due. The caller owns the clock and the line,
// so a test drives it with a fake clock and the program with a real one.
//
// Timing model at a given baud rate (one character = 10 bits):
// - intake: a byte counts as received only once it has had its character time
//   on the line, from when it was handed over or from the end of the byte
//   before it, whichever is later; so a command of n bytes handed over at once
//   counts as taken in n character times later, and no answer starts early;
// - output: characters leave one per character time, each handed over when its
//   time on the line is over; a write acknowledgement goes out in one piece.
// With no baud rate (character time 0) everything happens at once.
#include <cstddef>
#include <cstdint>
#include "core/parameter_buffer.h"
#include "sim/wire_command.h"
#include "sim/fault_plan.h"

namespace sim {

constexpr int controllerSlotCount = core::slotCount;
constexpr int64_t neverNs = INT64_MAX;
constexpr int64_t nsPerMs = 1000000;

struct TimedByte {
    unsigned char byte;
    int64_t atNs;
};

constexpr int timedQueueCapacity = 1024;

// Fixed ring of bytes in time order.
struct TimedQueue {
    TimedByte entries[timedQueueCapacity];
    int head = 0;
    int count = 0;
};

struct NoiseState {
    int64_t untilNs = 0;       // noise goes on up to this time (neverNs: steady)
    int64_t nextNs = neverNs;  // when the next noise byte is due
    uint32_t pattern = 0x2545F491u;
};

// An unsolicited burst (a start-up banner): its next byte and when it is due.
struct BurstState {
    int64_t nextNs = neverNs;
    int sent = 0;
};

// A USB serial adapter between the controller and the program: characters
// reach the program only at the ticks of its latency timer.
struct AdapterState {
    int64_t periodNs = 0;  // 0: no adapter, characters pass at once
    int jitterPercent = 0;
    int64_t tickNs = 0;  // the current tick: what was due by then passes at it
    FaultDice dice;      // its own, so that the other faults keep their sequence
    TimedQueue held;     // what was sent, each byte at the time it passes
};

struct ControllerStats {
    uint32_t inputDropped = 0;   // bytes lost because the intake queue was full
    uint32_t outputDropped = 0;  // bytes lost because the output queue was full
};

struct Controller {
    int64_t charTimeNs = 0;
    FaultPlan faults;
    FaultDice dice;
    int32_t memory[controllerSlotCount] = {};
    LineAssembler assembler;
    TimedQueue intake;  // received bytes, each at the time it counts as taken in
    TimedQueue output;  // reply bytes, each at the time it is due
    int64_t intakeBusyUntilNs = 0;
    int64_t lineBusyUntilNs = 0;  // the output line carries a character up to this time
    NoiseState noise;
    BurstState burst;
    AdapterState adapter;
    FaultDice lineDice;                   // doubled characters
    int lateSent[lateReadCapacity] = {};  // late replies of --late-at sent, by its entries
    int64_t busyUntilNs = 0;              // a write keeps the controller from its next command
    bool stored = false;                  // a write was stored since the flag was last cleared
    ControllerStats stats;
};

// Character time of the line at `baud` (10 bits per character); 0 for unpaced.
int64_t characterTimeNs(int baud);

void initController(Controller& controller, int64_t charTimeNs, const FaultPlan& faults,
                    const int32_t memory[controllerSlotCount], int64_t nowNs);

// Bytes that came from the program at nowNs.
void receiveBytes(Controller& controller, int64_t nowNs, const unsigned char* bytes, size_t count);

// Takes in what is due, then gives the bytes that are to be sent at nowNs (at most
// `capacity`). A caller sends them in one write.
size_t collectOutput(Controller& controller, int64_t nowNs, unsigned char* out, size_t capacity);

// Steady noise paced by the clock alone leaves pauses whenever the simulator is
// woken late, and a pause of 11 ms reads as a quiet line to the programs: so
// the line also holds noise waiting unread. Gives the noise bytes that fill
// what waits (`unread`, as the line tells it) up to steadyNoiseBacklog, on an
// idle line only, so that no reply is split.
size_t topUpSteadyNoise(Controller& controller, int64_t nowNs, size_t unread, unsigned char* out, size_t capacity);

// When collectOutput has something to do next; neverNs when nothing is pending.
int64_t nextEventNs(const Controller& controller);

}  // namespace sim
