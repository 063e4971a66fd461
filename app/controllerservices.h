#pragma once

#include "browser/nativehost.h"

#include <QByteArray>
#include <QDateTime>
#include <QUrl>

#include <functional>
#include <optional>

// What the controller is built with from outside: where its outside services live and which
// release key it trusts, whether it runs headless, the port of its local server, the intervals
// of its timers and its clock. The program uses builtIn() with the headless switch read once at
// start-up; tests hand the controller loopback addresses, a key of their own, short intervals and
// a clock they move, which is why this is a constructor argument and nothing the window can reach.
struct ControllerServices
{
    QUrl updateManifest; // "latest.json" on the branch "main"
    QUrl releaseQuery; // the latest published release
    QUrl issuePage; // the new-issue page a crash report opens in the browser
    QUrl feedbackRelay; // used when "feedback/endpoint" holds no address
    QByteArray releaseKeyBlob; // public-key blob of the key that signs the update manifest
    // A feedback request that has not finished by then counts as failed.
    int feedbackTimeoutMs = 30000;
    // How long the installer waits before it starts, so this program has quit by then.
    int installerDelaySeconds = 2;

    // A headless run (tests) installs no desktop or browser integration, never reaches the
    // update service, shows no what's new and never powers the machine off.
    bool headless = false;
    // The local server's port on 127.0.0.1 (0: a free one); none: no local server.
    std::optional<quint16> listenPort = NativeHost::DefaultPort;
    // The torrent session listens on 127.0.0.1 only and asks no one for peers (no DHT, local
    // discovery or port mapping).
    bool torrentLoopbackOnly = false;

    // Timer intervals.
    int backupIntervalMs = 300000; // backing up the task store
    int queueIntervalMs = 20000; // a queue pass besides those that events start
    int schedulerTickMs = 1000; // the queue and torrent passes of the scheduler
    int gcIntervalMs = 300000; // the memory trim
    int firstUpdateCheckMs = 7000; // the silent update check after start-up...
    int updateCheckIntervalMs = 21600000; // ...and between later ones
    int redownloadPollMs = 20; // a re-download waiting for the old transfers to report
    int postActionDelayMs = 8000; // the countdown before the post-queue power action
    int installerQuitDelayMs = 200; // the program quits this long after starting the installer

    // The controller's one clock: whatever of it asks for the time asks here, so a test can set
    // the time instead of waiting for it.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    static ControllerServices builtIn();
    // The built-in ones for a headless run without a local server: tests, and the program
    // started by a test.
    static ControllerServices headlessBuiltIn();
};
