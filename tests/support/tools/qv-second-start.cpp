// A start of the program reduced to its single-instance step, for the tests that need a real
// second process:
//
//   qv-second-start PORT [--attempts N] [--lock-wait MS] [--] ARGUMENTS...
//
// It takes the instance lock in the session folder of its environment; when another process
// holds it, it hands ARGUMENTS (switches included) to the instance listening on PORT.
// Exit codes: 0 the running instance accepted; 3 nothing accepted, it went on as a full
// instance; 4 it got the lock at once (first instance); 5 a live process holds the lock and
// does not answer, so it ended; 2 usage.

#include "app/singleinstance.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QLockFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT [--attempts N] [--lock-wait MS] [--] ARGUMENTS...\n", argv[0]);
        return 2;
    }
    const quint16 port = quint16(std::atoi(argv[1]));
    InstanceClientTimings timings;
    int first = 2;
    while (first + 1 < argc) {
        if (std::strcmp(argv[first], "--attempts") == 0)
            timings.attempts = std::atoi(argv[first + 1]);
        else if (std::strcmp(argv[first], "--lock-wait") == 0)
            timings.lockWaitMs = std::atoi(argv[first + 1]);
        else
            break;
        first += 2;
    }
    if (first < argc && std::strcmp(argv[first], "--") == 0)
        ++first;
    QStringList arguments;
    for (int i = first; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    QCoreApplication app(argc, argv);
    qv::test::setApplicationIdentity();

    QLockFile lock(instanceLockPath());
    if (takeInstanceLock(lock))
        return 4;
    switch (handOffToRunningInstance(lock, arguments, port, timings)) {
    case HandOffResult::Accepted:
        return 0;
    case HandOffResult::InstanceNotAnswering:
        return 5;
    case HandOffResult::RunAsFullInstance:
        break;
    }
    std::printf("full instance, lock %s\n", lock.isLocked() ? "taken" : "not taken");
    return 3;
}
