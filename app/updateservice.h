#pragma once

#include "app/controllerservices.h"

#include <QObject>
#include <QString>

class Preferences;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class UpdateInstaller;

namespace qv::platform {
class DesktopServices;
}

// Finds out whether a newer build exists: fetches the signed update manifest, verifies its
// signature with the release key, compares its build with the running one and asks the release
// query whether an installer was published. Keeps the record of a found update ("pending")
// across restarts and hands the verified digest to the installer. Lives on the GUI thread.
class UpdateService : public QObject
{
    Q_OBJECT

public:
    UpdateService(Preferences &prefs, UpdateInstaller &installer, QNetworkAccessManager &network,
        qv::platform::DesktopServices &desktop, const ControllerServices &services,
        QObject *parent = nullptr);

    // Starts one check and returns at once. A check that is not silent ends with exactly one
    // checkFinished; a silent one never emits it. Checks may overlap.
    void check(bool silent);
    // The silent checks of a running program: one soon, then every few hours.
    void startPeriodicChecks();

    // Records a found update; `build` is kept only when greater than 0.
    void deferUpdate(const QString &version, int build);
    void clearPending();
    bool isPending() const;
    // Forgets a recorded update (and a waiting installer) once the running build has reached it.
    void clearPendingIfUpToDate();

    // Opens a web page (http or https only) with the desktop's default handler.
    void openExternalUrl(const QString &url);

    // The desktop layer was replaced (tests install a recording one).
    void setDesktopServices(qv::platform::DesktopServices &desktop) { m_desktop = &desktop; }

signals:
    void updateAvailable(const QString &version, int build, const QString &downloadUrl, const QString &notes);
    void checkFinished(bool updateFound);
    void pendingChanged();

private:
    void onManifestReply(QNetworkReply *reply, bool silent);
    void onReleaseReply(QNetworkReply *reply, bool silent, const QString &version, const QString &url,
        const QString &notes, int build);

    Preferences &m_prefs;
    UpdateInstaller &m_installer;
    QNetworkAccessManager &m_network;
    qv::platform::DesktopServices *m_desktop;
    const ControllerServices m_services;
    QTimer *m_checkTimer = nullptr;
};
