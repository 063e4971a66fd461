#pragma once

#include <QByteArray>
#include <QUrl>

// Where the controller's outside services live and which release key it trusts. The program
// uses builtIn(); tests hand the controller loopback addresses and a key of their own, which is
// why this is a constructor argument and nothing the window can reach.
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

    static ControllerServices builtIn();
};
