#pragma once

#include "app/controllerservices.h"
#include "app/preferences.h"
#include "app/updateinstaller.h"
#include "app/updateservice.h"
#include "platform/desktop.h"
#include "stubhttpserver.h"

#include <QNetworkAccessManager>

#include <memory>

namespace qv::test {

// The update check and the installer built alone, as the controller builds them, over the
// preferences, a network manager of their own and a desktop layer: a recording one, or the
// session's own where a test runs a real installer.
struct UpdateTopics
{
    explicit UpdateTopics(const ControllerServices &services, bool recordingDesktop = true);

    // Null when the session's own desktop layer is in use.
    qv::platform::RecordingDesktopServices *recorder() const;

    Preferences prefs;
    QNetworkAccessManager network;
    std::unique_ptr<qv::platform::DesktopServices> desktop;
    UpdateInstaller installer;
    UpdateService service;
};

// Serves on `stub` a manifest at "/latest.json" announcing version "1.4.0", build 2026120101,
// for the installer at `url` with the digest `sha256` (and `notes`), signed with `key`, and at
// "/release" a release that has an installer.
void serveSignedUpdate(StubHttpServer &stub, const TestSigningKey &key, const QString &url,
    const QString &sha256, const QString &notes = QString());

} // namespace qv::test
