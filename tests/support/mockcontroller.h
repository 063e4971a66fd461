/*
 * Declares the QML-facing surface of MockController. Most properties are MEMBER-backed public
 * fields with a NOTIFY signal: when QML writes one, Qt stores the value and emits the signal if it
 * changed. A test assigning the field from C++ emits nothing and must emit the matching signal
 * itself. Four properties are CONSTANT, and calls is read-only, built by calls() from m_calls. The
 * second signal group carries no state and fires only when a test emits it, except
 * notificationRequested, which showNotification also emits.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

// A stand-in for the controller in QML tests: the properties and signals the window's QML binds
// to, and invokables that record each call (name and arguments) in `calls` instead of acting.
// Tests emit its signals to drive the window, set its properties to stage a situation and read
// `calls` to see what the window asked. Grow it as the window uses more of the controller.
class MockController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString language MEMBER language NOTIFY languageChanged)
    Q_PROPERTY(bool closeToTray MEMBER closeToTray NOTIFY closeToTrayChanged)
    Q_PROPERTY(bool trayAvailable MEMBER trayAvailable CONSTANT)
    Q_PROPERTY(bool startHidden MEMBER startHidden CONSTANT)
    Q_PROPERTY(QString appVersion MEMBER appVersion CONSTANT)
    Q_PROPERTY(QString appBuild MEMBER appBuild CONSTANT)
    Q_PROPERTY(QVariantList calls READ calls NOTIFY callsChanged)

    // Start-up and first-run checks.
    Q_PROPERTY(bool pledgeAccepted MEMBER pledgeAccepted NOTIFY pledgeAcceptedChanged)
    Q_PROPERTY(bool hasPendingCrash MEMBER hasPendingCrash NOTIFY hasPendingCrashChanged)
    Q_PROPERTY(bool ipcBindFailed MEMBER ipcBindFailed NOTIFY ipcBindFailedChanged)
    Q_PROPERTY(bool isExtensionInstalledOnDisk MEMBER isExtensionInstalledOnDisk NOTIFY
            isExtensionInstalledOnDiskChanged)
    Q_PROPERTY(bool isLegacyExtensionInstalledOnDisk MEMBER isLegacyExtensionInstalledOnDisk NOTIFY
            isLegacyExtensionInstalledOnDiskChanged)
    Q_PROPERTY(bool safariExtensionEnabled MEMBER safariExtensionEnabled NOTIFY safariExtensionEnabledChanged)
    Q_PROPERTY(bool storeInstalledPromptDismissed MEMBER storeInstalledPromptDismissed NOTIFY
            storeInstalledPromptDismissedChanged)
    Q_PROPERTY(bool previousUnfinished MEMBER previousUnfinished NOTIFY previousUnfinishedChanged)

    // Preferences the events and dialogs read.
    Q_PROPERTY(bool autoDetectPlaylist MEMBER autoDetectPlaylist NOTIFY autoDetectPlaylistChanged)
    Q_PROPERTY(bool torrentSupportEnabled MEMBER torrentSupportEnabled NOTIFY torrentSupportEnabledChanged)
    Q_PROPERTY(QString defaultSaveDir MEMBER defaultSaveDir NOTIFY defaultSaveDirChanged)
    Q_PROPERTY(qlonglong refreshWaitingTaskId MEMBER refreshWaitingTaskId NOTIFY refreshWaitingTaskIdChanged)

    // Updates.
    Q_PROPERTY(bool updatePending MEMBER updatePending NOTIFY updatePendingChanged)
    Q_PROPERTY(bool isUpdateRestartPending MEMBER isUpdateRestartPending NOTIFY isUpdateRestartPendingChanged)
    Q_PROPERTY(bool updatePaused MEMBER updatePaused NOTIFY updatePausedChanged)

    // What the recording invokables answer: the id addDownload returns and the folder the
    // folder picker returns (empty: the user cancelled).
    Q_PROPERTY(qlonglong addDownloadResult MEMBER addDownloadResult NOTIFY answersChanged)
    Q_PROPERTY(QString folderChoice MEMBER folderChoice NOTIFY answersChanged)

public:
    // Nothing is set up beyond the parent; every field starts from its in-class default.
    explicit MockController(QObject *parent = nullptr);

    // Returns a copy, so a list read earlier does not see later calls; QML reads it again on
    // callsChanged.
    QVariantList calls() const { return m_calls; }

    // Clearing between phases of a test makes callsNamed and calls count only what came after.
    Q_INVOKABLE void clearCalls();
    // Echoes the key, so every translated text in the window equals its key: trans("ok") shows
    // "ok", and tests can find items by key.
    Q_INVOKABLE QString trans(const QString &key) const { return key; }
    // The calls recorded under `name`, each as its argument list, oldest first.
    Q_INVOKABLE QVariantList callsNamed(const QString &name) const;

    // Recording invokables, under the controller's names and signatures.
    Q_INVOKABLE bool hasPreviousUnfinishedDownloads();
    // Records the call only; it restores nothing and changes no property.
    Q_INVOKABLE void restorePreviousDownloads();
    // A call without cookies records an empty string as the second argument.
    Q_INVOKABLE void startVideoExtraction(const QString &url, const QString &cookies = QString());
    Q_INVOKABLE void showNotification(const QString &title, const QString &message);
    // Returns addDownloadResult whatever the arguments are, so repeated adds share one id unless
    // the test changes it between calls.
    Q_INVOKABLE qlonglong addDownload(const QString &url, const QString &filename = QString(),
        const QString &savePath = QString(), bool autoStart = true, const QString &cookies = QString(),
        const QString &headersJson = QString(), const QString &audioUrl = QString());
    Q_INVOKABLE void setTaskQueue(qlonglong taskId, int queueId);
    // Records nothing, unlike its neighbours.
    Q_INVOKABLE QVariantList loadQueues();
    // Derived from the URL alone and not recorded.
    Q_INVOKABLE QString suggestFilename(const QString &url) const;
    // Returns folderChoice after recording startDir.
    Q_INVOKABLE QString browseForFolder(const QString &startDir);
    // Formatting helper that is not recorded.
    Q_INVOKABLE QString humanSize(qlonglong bytes) const;
    Q_INVOKABLE void markFeatureSeen(const QString &key);
    Q_INVOKABLE void restartApp();
    Q_INVOKABLE void startUrlRefreshWaiting(qlonglong taskId);
    Q_INVOKABLE void cancelUrlRefreshWaiting();
    Q_INVOKABLE void refreshTaskUrl(qlonglong taskId, const QString &newUrl);
    // A call with no argument records [true].
    Q_INVOKABLE void checkForUpdates(bool silent = true);
    Q_INVOKABLE void downloadAndInstallUpdate(const QString &url);
    Q_INVOKABLE void pauseUpdateDownload();
    Q_INVOKABLE void resumeUpdateDownload();
    Q_INVOKABLE void cancelUpdateDownload();
    Q_INVOKABLE void installAndRestart();
    // A call without a build number records 0.
    Q_INVOKABLE void deferUpdate(const QString &version, int buildNum = 0);
    Q_INVOKABLE void openFileNative(const QString &filePath);
    // Besides recording, this clears hasPendingCrash and emits hasPendingCrashChanged.
    Q_INVOKABLE void dismissCrashReport();
    Q_INVOKABLE void submitFeedback(const QString &description, bool isCrash);
    Q_INVOKABLE void showInFolder(const QString &filePath);
    Q_INVOKABLE void cancelPostQueueAction();

    // Notifies through languageChanged when written from QML.
    QString language = QStringLiteral("en");
    bool closeToTray = true;
    // CONSTANT properties have no notify signal, so QML reads them once. Set trayAvailable,
    // startHidden, appVersion and appBuild before the QML loads.
    bool trayAvailable = true;
    bool startHidden = false;
    QString appVersion = QStringLiteral("0.0.0-test");
    QString appBuild = QStringLiteral("7");
    // pledgeAccepted is true by default; every other start-up flag below starts false.
    bool pledgeAccepted = true;
    bool hasPendingCrash = false;
    bool ipcBindFailed = false;
    bool isExtensionInstalledOnDisk = false;
    bool isLegacyExtensionInstalledOnDisk = false;
    bool safariExtensionEnabled = false;
    bool storeInstalledPromptDismissed = false;
    // The value hasPreviousUnfinishedDownloads returns.
    bool previousUnfinished = false;
    bool autoDetectPlaylist = true;
    bool torrentSupportEnabled = false;
    QString defaultSaveDir = QStringLiteral("/tmp/downloads");
    // Its notify signal carries the new id, unlike the other change signals.
    qlonglong refreshWaitingTaskId = 0;
    bool updatePending = false;
    bool isUpdateRestartPending = false;
    bool updatePaused = false;
    // addDownload returns this id; it shares answersChanged with folderChoice.
    qlonglong addDownloadResult = 1;
    // Empty by default, which browseForFolder callers read as a cancelled picker.
    QString folderChoice;

signals:
    void languageChanged();
    void closeToTrayChanged();
    // Emitted by record and by clearCalls.
    void callsChanged();
    void pledgeAcceptedChanged();
    void hasPendingCrashChanged();
    void ipcBindFailedChanged();
    void isExtensionInstalledOnDiskChanged();
    void isLegacyExtensionInstalledOnDiskChanged();
    void safariExtensionEnabledChanged();
    void storeInstalledPromptDismissedChanged();
    void previousUnfinishedChanged();
    void autoDetectPlaylistChanged();
    void torrentSupportEnabledChanged();
    void defaultSaveDirChanged();
    void updatePendingChanged();
    void isUpdateRestartPendingChanged();
    void updatePausedChanged();
    // Because the two answer properties share this signal, writing either one re-evaluates
    // bindings on both.
    void answersChanged();

    // The controller's signals the window reacts to; tests emit them.
    void showRequested();
    void clipRequested(const QString &url);
    void taskStarted(qlonglong taskId);
    // showNotification emits this too, with the same title and message it recorded.
    void notificationRequested(const QString &title, const QString &message);
    void requestUrlRefresh(qlonglong taskId, const QString &currentUrl, const QString &errorMessage);
    // Qt passes the new value when QML writes refreshWaitingTaskId; a test emitting it by hand
    // must pass the id itself.
    void refreshWaitingTaskIdChanged(qlonglong id);
    // When a test omits audioUrl, handlers receive an empty string.
    void showAddDialog(const QString &url, const QString &suggestedFilename, qlonglong sizeHint,
        const QString &cookies, const QString &headersJson, const QString &audioUrl = QString());
    void playlistIntercepted(const QString &url, const QString &cookies);
    void showTorrentImportDialog(const QString &torrentPathOrMagnet);
    void downloadCompleted(qlonglong taskId, const QString &filename, const QString &fullPath);
    void queueTaskCompleted(qlonglong taskId, const QString &filename, const QString &filePath);
    void stopAllConfirmed(bool stopHome, bool stopQueue, bool stopTorrent);
    void videoExtractionCompleted(const QVariantMap &metadata);
    void videoExtractionFailed(const QString &error);
    void updateAvailable(const QString &version, int build, const QString &downloadUrl, const QString &notes);
    void updateCheckFinished(bool updateFound);
    void updateDownloadProgress(int percent);
    void updateDownloadFinished(bool ok, const QString &error);
    void feedbackResult(bool success, const QString &message);
    void postActionPending(const QString &action, int countdownSeconds);
    void postActionCancelled();

protected:
    // Records one call: {"name": name, "args": args}.
    void record(const QString &name, const QVariantList &args = {});

private:
    // Each entry is a QVariantMap with a "name" string and an "args" list, oldest first; entries
    // are removed only by clearCalls.
    QVariantList m_calls;
};
