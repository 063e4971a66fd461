#include "exitsignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace qv::platform {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "the request flag is used in signal context");

// Written before the handlers are installed, only read in signal context afterwards.
int g_requestPipe[2] = { -1, -1 };
void (*g_lastResort)(int) = nullptr;
std::atomic<bool> g_requested { false };
volatile sig_atomic_t g_deadlineSignal = SIGTERM;

void endNow(int signalNumber)
{
    if (g_lastResort)
        g_lastResort(signalNumber);
    else
        reraiseWithDefaultAction(signalNumber);
}

void onTerminationSignal(int signalNumber)
{
    if (g_requestPipe[1] >= 0 && !g_requested.exchange(true)) {
        const int savedErrno = errno;
        const unsigned char request = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a request; nothing else can go wrong that matters here.
        [[maybe_unused]] const ssize_t written = ::write(g_requestPipe[1], &request, 1);
        errno = savedErrno;
        return;
    }
    endNow(signalNumber);
}

void onDeadline(int)
{
    endNow(g_deadlineSignal);
}

void installHandler(int signalNumber, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Not blocked inside its own handler, so a re-raised signal takes effect at once; calls
    // interrupted on other threads carry on.
    action.sa_flags = SA_NODEFER | SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

} // namespace

int installTerminationHandler(void (*lastResort)(int))
{
    g_lastResort = lastResort;
    if (g_requestPipe[0] < 0 && ::pipe2(g_requestPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_requestPipe[0] = -1;
        g_requestPipe[1] = -1;
    }
    installHandler(SIGTERM, onTerminationSignal);
    installHandler(SIGINT, onTerminationSignal);
    return g_requestPipe[0];
}

int takeTerminationRequest(int fd)
{
    unsigned char request = 0;
    return ::read(fd, &request, 1) == 1 ? int(request) : 0;
}

void armTerminationDeadline(unsigned seconds, int signalNumber)
{
    g_deadlineSignal = signalNumber;
    installHandler(SIGALRM, onDeadline);
    ::alarm(seconds);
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
