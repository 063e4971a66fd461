#pragma once

namespace qv::platform {

// Termination requests from outside the program (SIGTERM, SIGINT).

// Installs `handler` for SIGTERM and SIGINT. The handler runs in signal context: it may only
// call async-signal-safe functions, and ends with reraiseWithDefaultAction().
void installTerminationHandler(void (*handler)(int));

// Restores the default action of `signalNumber` and raises it again, so the process ends the
// way it would have without a handler (its parent sees it killed by that signal).
// Async-signal-safe.
void reraiseWithDefaultAction(int signalNumber);

} // namespace qv::platform
