#pragma once

#include <QObject>
#include <QString>

struct ControllerServices;
class Preferences;
class QFile;
class QNetworkAccessManager;
class QNetworkReply;

namespace qv::platform {
class DesktopServices;
}

// The installer of an announced update: downloads it into a private file with pause and resume
// (HTTP byte ranges), accepts it only when its SHA-256 equals the digest of the last manifest
// whose signature verified, remembers across restarts that a verified installer waits, and
// finally hands it to the desktop to run and quits. Lives on the GUI thread.
//
// The download states: idle (no file, no request); downloading (file open, request running);
// paused (file open, no request); verified (installer on disk, restart pending). A failure
// returns to idle with the file deleted.
class UpdateInstaller : public QObject
{
    Q_OBJECT

public:
    // Loads whether a verified installer waits from the previous run.
    UpdateInstaller(Preferences &prefs, QNetworkAccessManager &network,
        qv::platform::DesktopServices &desktop, const ControllerServices &services,
        QObject *parent = nullptr);

    // The private file every download, check and launch uses.
    static QString tempPath();

    // The digest the next download must have; empty (no manifest verified in this run) refuses
    // every download.
    void setExpectedSha256(const QString &sha256) { m_expectedSha256 = sha256; }

    // True while a verified installer waits and its file still exists.
    bool isRestartPending() const;
    void setRestartPending(bool pending);
    bool isPaused() const { return m_paused; }

    // Starts a fresh download of `url`, ending one that still runs.
    void download(const QString &url);
    void pause();
    void resume();
    // Ends the download and deletes its file.
    void cancel();
    // Deletes the installer file, if any.
    void discardFile();
    // Runs the waiting installer, if it is still the verified one, and quits.
    void installAndRestart();

    // The desktop layer was replaced (tests install a recording one).
    void setDesktopServices(qv::platform::DesktopServices &desktop) { m_desktop = &desktop; }

signals:
    void restartPendingChanged();
    void pausedChanged();
    void downloadProgress(int percent);
    // `error` is empty on success and exactly "cancelled" when a cancel or a new download ended it.
    void downloadFinished(bool ok, const QString &error);

private:
    void startRequest();
    void onReplyFinished(QNetworkReply *reply);

    Preferences &m_prefs;
    QNetworkAccessManager &m_network;
    qv::platform::DesktopServices *m_desktop;
    int m_installerDelaySeconds;
    int m_quitDelayMs; // the program quits this long after starting the installer

    QString m_expectedSha256;
    QString m_downloadUrl;
    QFile *m_file = nullptr;
    QNetworkReply *m_reply = nullptr;
    qint64 m_resumeOffset = 0;
    qint64 m_totalBytes = 0;
    bool m_paused = false;
    bool m_restartPending = false;
    QString m_installerPath;
};
