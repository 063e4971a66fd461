/*
 * Builds the update objects on top of a chosen desktop layer and publishes a signed update
 * manifest on a stub HTTP server for update tests.
 */
#include "updatefixture.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qv::test {

namespace {

std::unique_ptr<qv::platform::DesktopServices> desktopLayer(bool recording)
{
    // The recording layer lets tests inspect desktop calls; otherwise the system layer is used.
    if (recording)
        return std::make_unique<qv::platform::RecordingDesktopServices>();
    return std::make_unique<qv::platform::SystemDesktopServices>();
}

} // namespace

// installer and service receive *desktop, so desktop must be constructed before them.
UpdateTopics::UpdateTopics(const ControllerServices &services, bool recordingDesktop)
    : desktop(desktopLayer(recordingDesktop))
    , installer(prefs, network, *desktop, services)
    , service(prefs, installer, network, *desktop, services)
{
}

qv::platform::RecordingDesktopServices *UpdateTopics::recorder() const
{
    // Returns null when the system layer was chosen.
    return dynamic_cast<qv::platform::RecordingDesktopServices *>(desktop.get());
}

void serveSignedUpdate(StubHttpServer &stub, const TestSigningKey &key, const QString &url,
    const QString &sha256, const QString &notes)
{
    const QString version = QStringLiteral("1.4.0");
    // The signed text joins build, version, url and sha256 with colons, matching the manifest
    // fields. The notes are not signed.
    const QByteArray text = QStringLiteral("2026120101:%1:%2:%3").arg(version, url, sha256).toUtf8();
    QJsonObject manifest { { QStringLiteral("build"), 2026120101 }, { QStringLiteral("version"), version },
        { QStringLiteral("url"), url }, { QStringLiteral("sha256"), sha256 },
        { QStringLiteral("signature"), QString::fromLatin1(key.sign(text).toBase64()) } };
    // Notes are added to the manifest only when they are non-empty.
    if (!notes.isEmpty())
        manifest.insert(QStringLiteral("notes"), notes);
    stub.setRoute("/latest.json", 200, QJsonDocument(manifest).toJson());
    stub.setRoute("/release", 200, "{\"assets\":[{\"name\":\"Tarrowind_Setup.exe\"}]}");
}

} // namespace qv::test
