#pragma once

#include "browser/nativehost.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QLockFile;

// One full instance of the program per user. The first start holds a lock file for its whole
// life; a later start that finds the lock taken hands its request (show the window, or its
// command-line arguments) to the running instance over the local server and ends. When nothing
// answers, the later start waits a while for the lock (the holder may be on its way out, as in a
// restart); while a live process keeps holding it, the later start ends instead of running a
// second full instance on the same store and files.

// "Tarrowind.instance.lock" in the per-user session folder. Empty when the user has none; a lock
// on an empty path is never taken, so every start then asks the local server first.
QString instanceLockPath();

// A lock whose holder is gone, or whose file has not been touched for this long while its
// recorded holder cannot be confirmed, is taken over.
inline constexpr int kInstanceLockStaleMs = 30000;

// One attempt at the lock, without waiting. True when this process holds it now.
bool takeInstanceLock(QLockFile &lock);

// The request a later start sends: compact JSON objects, each with a line feed: {"cmd":"show"}
// without arguments, else {"args":[...],"cmd":"args"} with every argument in order, as many
// lines as the running instance's cap of arguments per command asks for.
QByteArray instanceRequestLine(const QStringList &arguments);

// `arguments` with each one that names an existing file by a relative path made absolute: the
// running instance has a working folder of its own. Switches, links and absolute paths stay.
QStringList withAbsoluteFilePaths(const QStringList &arguments);

// How hard a later start tries to reach the running instance: each attempt connects, writes the
// request, waits for the answer, and pauses before the next one when it was not accepted.
struct InstanceClientTimings
{
    int attempts = 25;
    int connectWaitMs = 200;
    int writeWaitMs = 200;
    // Under load the running instance holds a request until its next one-second window.
    int replyWaitMs = 1500;
    int pauseMs = 200;
    // After the last attempt: how long to wait for the lock to come free.
    int lockWaitMs = 15000;
};

// Sends the request line to the instance listening on 127.0.0.1 at `port`, blocking, until it
// answers or the attempts run out. Any answer holding the key "ok" counts as accepted; a
// request may reach the running instance more than once when it answers late.
bool sendInstanceRequest(const QByteArray &requestLine, quint16 port,
    const InstanceClientTimings &timings = InstanceClientTimings());

enum class HandOffResult {
    Accepted, // the running instance took the request: end with exit code 0
    RunAsFullInstance, // the lock is ours now (or cannot be used at all): go on as the instance
    InstanceNotAnswering // a live process holds the lock and does not answer: end, non-zero
};

// What a start does when takeInstanceLock() failed: hands its arguments (those after the
// program name, relative file paths made absolute) to the running instance. When no answer comes, waits up to
// `timings.lockWaitMs` for the lock.
HandOffResult handOffToRunningInstance(QLockFile &lock, const QStringList &arguments,
    quint16 port = NativeHost::DefaultPort, const InstanceClientTimings &timings = InstanceClientTimings());
