#pragma once

#include "browser/nativehost.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QLockFile;

// One full instance of the program per user. The first start holds a lock file for its whole
// life; a later start that finds the lock taken hands its request (show the window, or its
// command-line arguments) to the running instance over the local server and ends. When nothing
// answers, the later start gives up and runs as a full instance after all.

// "Tarrowind.instance.lock" in the per-user session folder. Empty when the user has none; a lock
// on an empty path is never taken, so every start then asks the local server first.
QString instanceLockPath();

// A lock whose holder is gone, or whose file has not been touched for this long while its
// recorded holder cannot be confirmed, is taken over.
inline constexpr int kInstanceLockStaleMs = 30000;

// One attempt at the lock, without waiting. True when this process holds it now.
bool takeInstanceLock(QLockFile &lock);

// The request a later start sends: one compact JSON object and a line feed, {"cmd":"show"}
// without arguments, else {"args":[...],"cmd":"args"} with every argument in order.
QByteArray instanceRequestLine(const QStringList &arguments);

// How hard a later start tries to reach the running instance: each attempt connects, writes the
// request, waits for the answer, and pauses before the next one when it was not accepted.
struct InstanceClientTimings
{
    int attempts = 25;
    int connectWaitMs = 200;
    int writeWaitMs = 200;
    int replyWaitMs = 400;
    int pauseMs = 200;
};

// Sends the request line to the instance listening on 127.0.0.1 at `port`, blocking, until it
// answers or the attempts run out. Any answer holding the key "ok" counts as accepted; a
// request may reach the running instance more than once when it answers late.
bool sendInstanceRequest(const QByteArray &requestLine, quint16 port,
    const InstanceClientTimings &timings = InstanceClientTimings());

// What a start does when takeInstanceLock() failed: hands its arguments (those after the
// program name) to the running instance. True when accepted, and the process should end with
// exit code 0; otherwise the lock is tried once more and the start goes on as a full instance.
bool handOffToRunningInstance(QLockFile &lock, const QStringList &arguments,
    quint16 port = NativeHost::DefaultPort, const InstanceClientTimings &timings = InstanceClientTimings());
