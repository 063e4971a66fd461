#include "exitsignals.h"

#include <csignal>

#include <signal.h>

namespace qv::platform {

void installTerminationHandler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Not blocked inside its own handler, so the re-raised signal takes effect at once.
    action.sa_flags = SA_NODEFER;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void reraiseWithDefaultAction(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    raise(signalNumber);
}

} // namespace qv::platform
