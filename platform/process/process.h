#pragma once

namespace platform {

// The program's own process: its standard streams and its end by a signal
// (Windows: a console event). One backend per OS (process_posix.cpp,
// process_win32.cpp).

// A standard descriptor (0, 1, 2) that the program was started without is
// opened on the null device, so that no file the program opens later takes
// its number and receives what was meant for the console.
void openClosedStandardStreams();
// Whether standard output was one of them: what goes there is lost, and a
// program whose result goes there must say so.
bool standardOutputWasClosed();

// `handler` runs once when the program is ended from outside: SIGINT,
// SIGTERM, SIGHUP or SIGPIPE; on Windows Ctrl-C, Ctrl-Break, closing the console, log
// off and shut down. It must do only what is safe there (write(2), no stdio);
// the program then ends as that signal would end it.
void onTermination(void (*handler)());

// While held, the handler waits: the program changes what the handler reads.
// Holds nest; the release of the outermost one lets through only what this
// thread let through before it.
void holdTermination();
void releaseTermination();

// While held: takes an ending signal that came meanwhile off the queue, so
// that the program can stop at a point of its own choosing (kt7 finishes the
// slot it is writing) and end as it says. The signal's name, or nullptr when
// none came. Windows: Ctrl-C and Ctrl-Break are taken so ("Ctrl-C"); the
// other console events end the program once the hold is released. DOS:
// always nullptr.
const char* takePendingTermination();

// SIGPIPE ignored: a console whose reader went away fails the writes to it
// instead of ending the program (POSIX; elsewhere nothing to do).
void ignoreBrokenPipe();

// For a program with threads that ends when it is ready (kt7 serve):
// blockTermination, before any thread starts, keeps the ending signals from
// every thread (Windows: the console events from ending the program); one
// thread then takes them with waitForTermination (the signal's number; on
// Windows the console event's, -1 for a wake) and stops the program as
// ordinary code. The handler of onTermination never runs then.
// wakeTerminationWait lets a waiting thread go whose program ended on its
// own (POSIX: it sends the program a SIGTERM).
void blockTermination();
int waitForTermination();
void wakeTerminationWait();

}  // namespace platform
