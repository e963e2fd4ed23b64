#pragma once
// The port operations of nvservice on top of the serial interface: open and
// close, and the two byte operations the slot commands use. writeBuf first
// throws away every byte still waiting in the input.
#include "core/number_text.h"
#include "link/service_log.h"
#include "platform/serial/serial_port.h"

// Not `link`: that name is POSIX's link(2) in <unistd.h>, at global scope.
namespace serial_link {

enum class TimeoutSet { Normal, Purge, ReplyEnd, Quiet, QuietAfterRetry, WriteAnswer, AnswerGap };
// Normal: in force at all times; a 5-byte reply may take 3 s, a gap of 500 ms
// ends it. Purge: only while purgeInput empties the input; a 1-byte read
// gives up after 11 ms. The others are in force only inside the operations
// below that name them, and the normal set is back before they return.
const platform::CommTimeouts& timeoutsOf(TimeoutSet set);

// A USB serial adapter hands received characters over in packets, at every
// tick of its latency timer (16 ms by default, up to 32 ms with jitter on
// some systems): a character may reach the program that long after it was on
// the line. Every wait below that ends on "nothing more came" lasts longer.
constexpr uint32_t adapterDelayBoundMs = 100;
// The two characters that close a reply are looked at for as long as a gap
// within a reply may last: a digit or a sign among them within this bound
// fails the try, and one that comes later lands in the next reply and fails
// that one; before this bound ends no purge can throw it away unseen.
constexpr uint32_t replyEndBoundMs = 500;
// A line counts as quiet after a failed try once nothing came for this long.
constexpr uint32_t quietAfterFailureMs = adapterDelayBoundMs;
// After a slot that needed a retry the answer to that retry may still be on
// its way: a command's and a reply's time on the wire (14 characters at 1200
// baud, 117 ms) and an adapter's delay.
constexpr uint32_t quietAfterRetryMs = 120 + adapterDelayBoundMs;
// Letting the line go quiet ends after this in all, so noise cannot hold it.
constexpr uint32_t quietBoundMs = 3000;
// A write's answer must begin within this, or none is awaited any more.
constexpr uint32_t writeAnswerBoundMs = 500;
// The controller answers a lone CR only after every reply it still owes; the
// owed replies of three tries, each up to a reply's whole time late, come
// within this.
constexpr uint32_t stepAnswerBoundMs = 6000;
// So many characters, at most, come before the answer: three tries' replies
// and more; a line full of noise ends the wait after them.
constexpr int stepAnswerByteLimit = 1024;

constexpr int portOpened = 0;
constexpr int portOpenFailed = 99;

// How a program opens a port by its name: nvservice only as the system's
// serial port (openSystemPort), kt7 also as a serial device server's.
using PortOpener = void (*)(platform::SerialPort& port, const char* portName);
void openSystemPort(platform::SerialPort& port, const char* portName);

// Prepares the line, opens it exclusively and sets the normal timeouts,
// without a word on the console; false when the port could not be opened
// (port.problem says why). A port whose timeouts the system refuses is closed
// again: it counts as not opened.
bool openLine(platform::SerialPort& port, const char* portName, PortOpener opener = openSystemPort);
// openLine with nvservice's console and log lines; portOpened or portOpenFailed.
int openPort(platform::SerialPort& port, const char* portName, ServiceLog& log);
bool closePort(platform::SerialPort& port);
// A line that keeps sending (noise) would hold the purge for ever: after this
// many bytes without a quiet 11 ms the purge gives up. Each byte must come
// within 11 ms, so the purge lasts at most about 2.8 s.
constexpr int purgeByteLimit = 256;
enum class PurgeResult { Quiet, NeverQuiet, TimeoutsRefused };
// Throws away what waits in the input. TimeoutsRefused: the system refused
// the purge timeouts or the normal ones after them (lastError and problem of
// the port say why).
PurgeResult purgeInput(platform::SerialPort& port);

enum class SendResult { Sent, WriteFailed, LineNotQuiet };
// Purges (or, on a port that flushesInput, flushes the input), then sends.
// LineNotQuiet: nothing was sent, and a reply read now would only be the
// noise, so the caller's try has failed.
SendResult sendAfterPurge(platform::SerialPort& port, ServiceLog& log, const char* bytes, int count);
// The system write's success flag; 0 also when the purge gave up.
int writeBuf(platform::SerialPort& port, ServiceLog& log, const char* bytes, int count);
// 1 when exactly `count` bytes came; bytes of a short read stay in `buffer`,
// and `came` (where given) tells how many there are.
int readBuf(platform::SerialPort& port, ServiceLog& log, char* buffer, int count, int* came = nullptr);

// Reads the two characters that close a reply, within replyEndBoundMs; the
// number that came (0 to 2). Nothing goes to the log.
int readReplyEnd(platform::SerialPort& port, char (&ending)[2]);
enum class QuietWait { Quiet, QuietAfterRetry };
// Throws away what comes until nothing has come for the wait's period, or
// quietBoundMs have passed; true when the line went quiet. A log that
// records the wire shows what was thrown away.
bool letLineGoQuiet(platform::SerialPort& port, ServiceLog& log, QuietWait wait);
// Takes the controller's answer to a write command: waits up to
// writeAnswerBoundMs for its first character, then reads up to its LF or a
// pause of adapterDelayBoundMs. true when an answer came.
bool awaitWriteAnswer(platform::SerialPort& port, ServiceLog& log);
// Sends a lone CR and throws away what comes until the controller's short
// answer to it (endsWithStepAnswer) has come, within stepAnswerBoundMs:
// whatever the controller still owed came before it.
core::StepCheck bringLineInStep(platform::SerialPort& port, ServiceLog& log);

}  // namespace serial_link
