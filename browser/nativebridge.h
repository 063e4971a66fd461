#pragma once

#include "browser/nativehost.h"

#include <QString>

// The native-messaging host side of the program. A browser starts the program's own executable
// with the calling extension's origin as its first argument, writes one length-prefixed JSON
// message to its standard input and reads one length-prefixed reply from its standard output.
// The bridge relays the message to the running program as a JSON-line client, starting the
// program when nothing answers, and writes exactly one reply frame (or nothing at all for a
// malformed frame). It blocks; there is no event loop.

// The largest message the bridge accepts from the browser.
inline constexpr quint32 kMaxNativeMessageBytes = 1048576;

struct NativeBridgeOptions
{
    quint16 port = NativeHost::DefaultPort;
    int firstConnectWaitMs = 1000;
    // After starting the program: how often and how long to try again.
    int launchAttempts = 60;
    int attemptPauseMs = 200;
    int attemptConnectWaitMs = 200;
    int writeWaitMs = 1000;
    int replyWaitMs = 1000;
    // The reply of a program this bridge has just started: it listens before its event loop
    // runs, so its first answer can take a while.
    int launchedReplyWaitMs = 15000;
    // The executable started when the program is not running; empty: none is started.
    QString program;
};

// One relay over raw file descriptors. `origin` replaces the "origin" of a message object when
// it is not empty. Returns 0 whatever happened: the browser learns of failures from a missing
// or default reply.
int relayNativeMessage(int inFd, int outFd, const QString &origin, const NativeBridgeOptions &options);

// The bridge of the running executable, on its standard input and output. The environment may
// override the port (QV_LOCAL_PORT), the attempts after starting the program (QV_BRIDGE_ATTEMPTS)
// and the program started (QV_BRIDGE_PROGRAM); tests use them. A QCoreApplication must exist.
int runNativeHostBridge(int argc, char **argv);
