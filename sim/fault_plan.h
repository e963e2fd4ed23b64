#pragma once
// What the simulated controller does wrong, on purpose: one record of switches,
// set from the command line, and the decisions it leads to for each command.
#include <cstddef>
#include <cstdint>

namespace sim {

// Random faults for soak runs: each command is hit with `percent` % probability;
// a hit read reply gets one of the ReadFaultKind faults, a hit write is not stored.
struct RandomFaults {
    bool enabled = false;
    uint32_t seed = 1;
    int percent = 0;
};

constexpr int burstTextCapacity = 65;    // 64 characters and a NUL
constexpr int lateReadCapacity = 4;      // addresses --late-at can name
constexpr int writeAnswerCapacity = 17;  // 16 characters and a NUL

struct FaultPlan {
    bool silent = false;           // answers nothing (writes are still stored)
    uint64_t silentAddresses = 0;  // bit n: reads of address n get no answer
    int cutAfter = -1;             // read replies end after this many characters; -1: whole
    int gapMs = 0;                 // pause after the 2nd character of a read reply
    bool fixedReply = false;       // every read is answered with replyText
    char replyText[6] = {};        // five characters and a NUL
    bool noStore = false;          // writes are acknowledged, not stored
    int noiseBurstMs = 0;          // noise after each read reply, for this long
    bool steadyNoise = false;      // noise all the time
    int burstAtMs = -1;            // burstText is sent once, this long after start; -1: never
    char burstText[burstTextCapacity] = {};
    bool writeAnswer = false;       // every write is answered with writeAnswerText, then CR LF
    bool writesUnanswered = false;  // writes get no answer at all
    char writeAnswerText[writeAnswerCapacity] = {};
    RandomFaults random;
    // What the line and a USB serial adapter do to the bytes on their way.
    int latencyMs = 0;             // what is sent reaches the program in packets, one every latencyMs
    int latencyJitterPercent = 0;  // each packet period varies by up to this many % either way
    int lateAddress = -1;          // the first lateTimes reads of this address are answered lateMs late
    int lateMs = 0;
    int lateTimes = 1;
    // Further late addresses, as --late-at lists them after the first.
    struct LateRead {
        int address = -1;
        int ms = 0;
        int times = 1;
    } moreLate[lateReadCapacity - 1];
    // What closes a read reply, from the fifth character on; the addresses it is used at.
    char ending[2] = {'\r', '\n'};
    int endingLength = 2;
    int endingDelayMs = 0;  // the ending goes out this long after the fifth character
    uint64_t endingAddresses = ~uint64_t{0};
    int writeTimeMs = 0;  // the controller takes no command for this long after each write
    int dupPercent = 0;   // each character sent is doubled with this probability
    int ackDelayMs = 0;   // write answers go out this late
};

// Faults the random plan can pick for a read reply.
enum class ReadFaultKind { Lost, Cut, Corrupted, Gap, NoiseBurst, Garbage, Doubled, Late };
constexpr int readFaultKindCount = 8;
// A late reply comes after the programs' read gave up (3 s), as --late-at makes it.
constexpr int randomLateMs = 3100;
// A random gap is one of these: under the programs' 500 ms character gap, and over it.
constexpr int randomGapMs[] = {300, 600};
// The five characters a garbled reply has in place of its value, as --reply gives them.
constexpr const char* randomGarbage[] = {"x  12", "12a45", " 1 23", "280\r\n", "   - "};
constexpr int randomNoiseBurstMs = 40;
constexpr int noisePeriodMs = 2;
constexpr size_t steadyNoiseBacklog = 1024;  // a few purges' worth

// A small, repeatable pseudo-random source (xorshift), so a soak run can be replayed from its seed.
struct FaultDice {
    uint32_t state = 1;
    uint32_t hits = 0;  // random faults dealt so far, told at exit
};
void seedDice(FaultDice& dice, uint32_t seed);
uint32_t rollDice(FaultDice& dice);
bool diceHit(FaultDice& dice, int percent);

constexpr int readReplyLength = 7;

// The reply to one read command, as it will go on the line.
struct ReadReply {
    bool answered = false;
    char bytes[readReplyLength] = {};
    int length = 0;
    int gapAfterSecondMs = 0;
    int noiseBurstMs = 0;
    int doubledAt = -1;     // this character goes on the line twice; -1: none
    int lateMs = 0;         // the reply starts this much later
    int endingDelayMs = 0;  // the characters after the fifth go out this much later
};

ReadReply shapeReadReply(const FaultPlan& plan, FaultDice& dice, int address, int32_t value);
bool storesWrite(const FaultPlan& plan, FaultDice& dice);

}  // namespace sim
