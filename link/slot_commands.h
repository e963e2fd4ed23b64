#pragma once
// The controller's slot commands as nvservice sends them: a read fetches one
// NVRAM slot with up to three tries, a write stores one and confirms it by
// reading it back, three attempts in all.
#include <cstddef>
#include <cstdint>
#include "link/service_log.h"
#include "platform/serial/serial_port.h"

namespace serial_link {

// Wire formats. The read command ends with CR (filled in as %c), the write
// command with LF; a value wider than five characters makes it longer.
constexpr char readCommandFormat[] = "R%05d%c";
constexpr char readCommandEnd = 13;
constexpr char writeCommandFormat[] = "W%2d %5d\n";
constexpr int readCommandLength = 7;
constexpr int replyLength = 5;
constexpr int slotTries = 3;
constexpr uint32_t settleMilliseconds = 10;

// Room for the longest write command: two 11-character numbers and 4 bytes.
constexpr size_t commandSize = 32;

// The command's length without its terminating NUL.
int formatReadCommand(char (&command)[commandSize], int address);
int formatWriteCommand(char (&command)[commandSize], int address, int32_t value);

// Why a slot read failed, as told by its most telling try: a try that
// brought something outranks one that brought nothing.
enum class SlotFailure {
    None,         // the slot was read
    NothingCame,  // no character came in any try
    OutOfStep,    // the characters belonged to another reply: a line end
                  // among the five, or a value character after them
    Malformed,    // fewer than five characters, or five that are no value
    LineError,    // the driver reported a line error (framing, overrun, parity, break) during the reply
    StepLost,     // not asked: the replies were out of step after an earlier slot
};

// The five characters and the two that close a reply.
constexpr int replyWithEndLength = replyLength + 2;

struct SlotRead {
    bool ok;        // a complete reply came
    int32_t value;  // its number; meaningful only when ok
    SlotFailure failure = SlotFailure::None;
    // The characters of the try that `failure` tells of, as received.
    char received[replyWithEndLength] = {};
    int receivedCount = 0;
    int triesMade = 0;
    int stepLostAfter = -1;               // StepLost: the last slot taken before the step was lost
    const char* lineErrorKind = nullptr;  // LineError: its kind in a word ("framing error", ...)
};
// One slot read with its tries; keeps a failed read apart from a value of -1.
// A probe of an unknown port asks once (tries 1). A reply counts only when
// its five characters are a value and no digit or sign follows them within
// replyEndBoundMs; a late or missing ending leaves the value standing. After a failed try the line
// goes quiet before the command goes out again, and after a slot that needed
// more than one try it goes quiet once more, longer, before the read returns:
// so a late answer to an old try is never taken for a later one.
SlotRead readSlot(platform::SerialPort& port, ServiceLog& log, int address, int tries = slotTries);

constexpr int32_t failedRead = -1;
// The slot's value, or failedRead when no complete reply came in three tries.
int32_t readRam(platform::SerialPort& port, ServiceLog& log, int address);
// Sends the write, awaits the controller's answer to it, and confirms it by a
// read-back, three attempts in all; true when a read-back gave the value written. A failed read-back never confirms,
// whatever the value. Nothing goes to the console.
bool writeSlot(platform::SerialPort& port, ServiceLog& log, int address, int32_t value);
constexpr char writeRamLineFormat[] = "Schreibe %5d in Adresse %2d\n";
// writeSlot after nvservice's console line; 1 when confirmed, else 0.
int writeRam(platform::SerialPort& port, ServiceLog& log, int address, int32_t value);

// What a walk over the slots knows of the line between its slots. A slot that
// needed a retry, or failed, may leave replies owed that a later slot would
// take for its own: the line is brought in step (bringLineInStep) before the
// next slot and at the end of the walk, and once that fails nothing more is
// taken. A controller that left a write's first answer out is answered with
// no long wait again: a lone CR, whose answer comes after the write's, fences
// off whatever that write still brings. A controller that leaves the lone CR
// unanswered is asked no more: the quiet waits are all there is then.
struct TransferLine {
    bool stepInDoubt = false;
    bool outOfStep = false;
    bool writesAnswered = true;
    bool probeAnswered = true;
    int lastSlot = -1;  // the last slot taken
};
enum class StepAtStart { Trusted, Checked };
// Checked: replies owed from before this walk (an earlier run's) are never taken.
TransferLine startTransfer(StepAtStart start);
SlotRead readSlotInTransfer(platform::SerialPort& port, ServiceLog& log, TransferLine& line, int address);
bool writeSlotInTransfer(platform::SerialPort& port, ServiceLog& log, TransferLine& line, int address, int32_t value);
// Brings the line in step if a slot left it in doubt; false when it is out of step.
bool endTransfer(platform::SerialPort& port, ServiceLog& log, TransferLine& line);

}  // namespace serial_link
