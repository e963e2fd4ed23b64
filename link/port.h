#pragma once
// The port operations of nvservice on top of the serial interface: open and
// close, and the two byte operations the slot commands use. writeBuf first
// throws away every byte still waiting in the input.
#include "link/service_log.h"
#include "platform/serial_port.h"

enum class TimeoutSet { Normal, Purge };
// Normal: in force at all times; a 5-byte reply may take 3 s, a gap of 500 ms
// ends it. Purge: only while purgeInput empties the input; a 1-byte read
// gives up after 11 ms.
const CommTimeouts& timeoutsOf(TimeoutSet set);

constexpr int portOpened = 0;
constexpr int portOpenFailed = 99;

// How a program opens a port by its name: nvservice only as the system's
// serial port (openSystemPort), kt7 also as a serial device server's.
using PortOpener = void (*)(SerialPort& port, const char* portName);
void openSystemPort(SerialPort& port, const char* portName);

// Prepares the line, opens it exclusively and sets the normal timeouts,
// without a word on the console; false when the port could not be opened
// (port.problem says why). A port whose timeouts the system refuses is closed
// again: it counts as not opened.
bool openLine(SerialPort& port, const char* portName, PortOpener opener = openSystemPort);
// openLine with nvservice's console and log lines; portOpened or portOpenFailed.
int openPort(SerialPort& port, const char* portName, ServiceLog& log);
bool closePort(SerialPort& port);
// A line that keeps sending (noise) would hold the purge for ever: after this
// many bytes without a quiet 11 ms the purge gives up. Each byte must come
// within 11 ms, so the purge lasts at most about 2.8 s.
constexpr int purgeByteLimit = 256;
enum class PurgeResult { Quiet, NeverQuiet, TimeoutsRefused };
// Throws away what waits in the input. TimeoutsRefused: the system refused
// the purge timeouts or the normal ones after them (lastError and problem of
// the port say why).
PurgeResult purgeInput(SerialPort& port);

enum class SendResult { Sent, WriteFailed, LineNotQuiet };
// Purges, then sends. LineNotQuiet: nothing was sent, and a reply read now
// would only be the noise, so the caller's try has failed.
SendResult sendAfterPurge(SerialPort& port, ServiceLog& log, const char* bytes, int count);
// The system write's success flag; 0 also when the purge gave up.
int writeBuf(SerialPort& port, ServiceLog& log, const char* bytes, int count);
// 1 when exactly `count` bytes came; bytes of a short read stay in `buffer`.
int readBuf(SerialPort& port, ServiceLog& log, char* buffer, int count);
