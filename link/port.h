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

// Console and log lines of the open; portOpened or portOpenFailed. A port
// whose timeouts the system refuses is closed again: it counts as not opened.
int openPort(SerialPort& port, const char* portName, ServiceLog& log);
bool closePort(SerialPort& port);
// false when the system refused the purge timeouts or the normal ones after
// them (lastError and problem of the port say why).
bool purgeInput(SerialPort& port);
// The system write's success flag.
int writeBuf(SerialPort& port, ServiceLog& log, const char* bytes, int count);
// 1 when exactly `count` bytes came; bytes of a short read stay in `buffer`.
int readBuf(SerialPort& port, ServiceLog& log, char* buffer, int count);
