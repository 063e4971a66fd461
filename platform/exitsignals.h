#pragma once

namespace qv::platform {

// Termination requests from outside the program (SIGTERM, SIGINT): how a desktop session at
// logout, a shutdown, a service manager or Ctrl+C asks the program to quit.

// Installs the handler of SIGTERM and SIGINT. The first request does only what is safe in
// signal context: it writes its signal number, as one byte, to a pipe whose read end is
// returned, so the event loop can start an ordinary quit. Every further request runs
// `lastResort(signal)` in signal context, and so does the first one when no pipe could be made
// (-1 is then returned). `lastResort` may only call async-signal-safe functions and ends with
// reraiseWithDefaultAction().
int installTerminationHandler(void (*lastResort)(int));

// The signal number of a request waiting in the pipe (`fd` as returned above); 0 when none.
int takeTerminationRequest(int fd);

// Runs `lastResort(signalNumber)` in signal context once `seconds` have passed, unless the
// process has ended by then: a shut-down that hangs still ends.
void armTerminationDeadline(unsigned seconds, int signalNumber);

// Restores the default action of `signalNumber` and raises it again, so the process ends the
// way it would have without a handler (its parent sees it killed by that signal).
// Async-signal-safe.
void reraiseWithDefaultAction(int signalNumber);

} // namespace qv::platform
