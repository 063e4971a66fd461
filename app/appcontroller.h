#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class ClipboardMonitor;
class Database;
class DownloadEngine;
class DynamicTranslator;
class NativeHost;
class QProcess;
class QQmlEngine;
class QTimer;
class RegistryIntegration;
class TaskListModel;
class TrayIcon;

namespace qv::platform {
class WindowFrames;
}

// The one object through which the window reaches the program (QML "App"), and the owner of
// every long-lived component: the engine, the task list, the local server, the task store,
// the clipboard watcher, the tray icon and the desktop integration. Lives on the GUI thread.
//
// Its work is split over several files by topic: appcontroller.cpp (construction, wiring and
// shut-down), appcontroller_settings.cpp (preferences), appcontroller_system.cpp (tray,
// notifications, window decorations, translation), appcontroller_queue.cpp (queues).
class AppController : public QObject
{
    Q_OBJECT

    Q_PROPERTY(
        QString defaultSaveDir READ defaultSaveDir WRITE setDefaultSaveDir NOTIFY defaultSaveDirChanged)
    Q_PROPERTY(QString appIconMode READ appIconMode WRITE setAppIconMode NOTIFY appIconModeChanged)
    Q_PROPERTY(int segmentCount READ segmentCount WRITE setSegmentCount NOTIFY segmentCountChanged)
    Q_PROPERTY(bool speedLimitEnabled READ speedLimitEnabled WRITE setSpeedLimitEnabled NOTIFY
            speedLimitEnabledChanged)
    Q_PROPERTY(int speedLimitKBps READ speedLimitKBps WRITE setSpeedLimitKBps NOTIFY speedLimitKBpsChanged)
    Q_PROPERTY(bool torrentUploadLimitEnabled READ torrentUploadLimitEnabled WRITE
            setTorrentUploadLimitEnabled NOTIFY torrentUploadLimitEnabledChanged)
    Q_PROPERTY(int torrentUploadLimitKBps READ torrentUploadLimitKBps WRITE setTorrentUploadLimitKBps NOTIFY
            torrentUploadLimitKBpsChanged)
    Q_PROPERTY(bool torrentUploadBoostSeeding READ torrentUploadBoostSeeding WRITE
            setTorrentUploadBoostSeeding NOTIFY torrentUploadBoostSeedingChanged)
    Q_PROPERTY(bool closeToTray READ closeToTray WRITE setCloseToTray NOTIFY closeToTrayChanged)
    Q_PROPERTY(bool runAtStartup READ runAtStartup WRITE setRunAtStartup NOTIFY runAtStartupChanged)
    Q_PROPERTY(bool startHidden READ startHidden CONSTANT)
    Q_PROPERTY(bool trayAvailable READ trayAvailable CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString appBuild READ appBuild CONSTANT)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(bool torrentSupportEnabled READ torrentSupportEnabled WRITE setTorrentSupportEnabled NOTIFY
            torrentSupportEnabledChanged)
    Q_PROPERTY(bool disableSeeding READ disableSeeding WRITE setDisableSeeding NOTIFY disableSeedingChanged)
    Q_PROPERTY(bool allowQualityFallback READ allowQualityFallback WRITE setAllowQualityFallback NOTIFY
            allowQualityFallbackChanged)
    Q_PROPERTY(bool downloadSubtitles READ downloadSubtitles WRITE setDownloadSubtitles NOTIFY
            downloadSubtitlesChanged)
    Q_PROPERTY(
        bool youtubeForceMp4 READ youtubeForceMp4 WRITE setYoutubeForceMp4 NOTIFY youtubeForceMp4Changed)
    Q_PROPERTY(QString subtitleLanguage READ subtitleLanguage WRITE setSubtitleLanguage NOTIFY
            subtitleLanguageChanged)
    Q_PROPERTY(bool autoDetectPlaylist READ autoDetectPlaylist WRITE setAutoDetectPlaylist NOTIFY
            autoDetectPlaylistChanged)
    Q_PROPERTY(QString lastPlaylistSaveDir READ lastPlaylistSaveDir WRITE setLastPlaylistSaveDir NOTIFY
            lastPlaylistSaveDirChanged)
    Q_PROPERTY(bool playlistDisableConfirmed READ playlistDisableConfirmed WRITE setPlaylistDisableConfirmed
            NOTIFY playlistDisableConfirmedChanged)
    Q_PROPERTY(QString totalDownloadedText READ totalDownloadedText NOTIFY downloadStatsChanged)
    Q_PROPERTY(int totalDownloadedCount READ totalDownloadedCount NOTIFY downloadStatsChanged)
    Q_PROPERTY(bool pledgeAccepted READ pledgeAccepted WRITE setPledgeAccepted NOTIFY pledgeAcceptedChanged)
    Q_PROPERTY(bool mp4BadgeSeen READ mp4BadgeSeen WRITE setMp4BadgeSeen NOTIFY mp4BadgeSeenChanged)
    Q_PROPERTY(bool tutorialShown READ tutorialShown NOTIFY tutorialShownChanged)
    Q_PROPERTY(bool ipcBindFailed READ ipcBindFailed CONSTANT)

public:
    explicit AppController(QObject *parent = nullptr);
    ~AppController() override;

    // Preferences (appcontroller_settings.cpp). Getters read the settings store on every call.
    QString defaultSaveDir() const;
    void setDefaultSaveDir(const QString &dir);
    QString appIconMode() const;
    void setAppIconMode(const QString &mode);
    int segmentCount() const;
    void setSegmentCount(int count);
    bool speedLimitEnabled() const;
    void setSpeedLimitEnabled(bool enabled);
    int speedLimitKBps() const;
    void setSpeedLimitKBps(int kbps);
    bool torrentUploadLimitEnabled() const;
    void setTorrentUploadLimitEnabled(bool enabled);
    int torrentUploadLimitKBps() const;
    void setTorrentUploadLimitKBps(int kbps);
    bool torrentUploadBoostSeeding() const;
    void setTorrentUploadBoostSeeding(bool enabled);
    bool closeToTray() const;
    void setCloseToTray(bool enabled);
    bool runAtStartup() const;
    void setRunAtStartup(bool enable);
    QString language() const;
    void setLanguage(const QString &language);
    bool torrentSupportEnabled() const;
    void setTorrentSupportEnabled(bool enabled);
    bool disableSeeding() const;
    void setDisableSeeding(bool disabled);
    bool allowQualityFallback() const;
    void setAllowQualityFallback(bool allowed);
    bool downloadSubtitles() const;
    void setDownloadSubtitles(bool enabled);
    bool youtubeForceMp4() const;
    void setYoutubeForceMp4(bool enabled);
    QString subtitleLanguage() const;
    void setSubtitleLanguage(const QString &language);
    bool autoDetectPlaylist() const;
    void setAutoDetectPlaylist(bool enabled);
    QString lastPlaylistSaveDir() const;
    void setLastPlaylistSaveDir(const QString &dir);
    bool playlistDisableConfirmed() const;
    void setPlaylistDisableConfirmed(bool confirmed);
    bool pledgeAccepted() const { return m_pledgeAccepted; }
    void setPledgeAccepted(bool accepted);
    bool mp4BadgeSeen() const;
    void setMp4BadgeSeen(bool seen);
    bool tutorialShown() const;
    QString totalDownloadedText() const;
    int totalDownloadedCount() const;
    QString appVersion() const;
    QString appBuild() const;
    bool trayAvailable() const;
    bool ipcBindFailed() const { return m_ipcBindFailed; }

    // Start-up: whether the window starts hidden in the tray, set once before any QML exists.
    bool startHidden() const { return m_startHidden; }
    void setStartHidden(bool hidden) { m_startHidden = hidden; }

    // The main window has been created (called once by start-up). Until the first-run pledge
    // is accepted the deferred start-up waits and the clipboard watcher stays off.
    void afterQmlLoaded();
    // The QML engine of the main window, for retranslation and for reading the theme.
    void setQmlEngine(QQmlEngine *windowEngine) { qmlEngine = windowEngine; }

    // The window manager layer that decorates frameless windows; tests install a recording one.
    void setWindowFrames(std::unique_ptr<qv::platform::WindowFrames> frames);

    // The English-to-Arabic lookup: `key` itself while the language is "en" or when the table
    // has no entry for it.
    Q_INVOKABLE QString trans(const QString &key) const;

    // Components, created by the constructor and never replaced.
    DownloadEngine *engine = nullptr;
    TaskListModel *taskModel = nullptr;
    NativeHost *nativeHost = nullptr;
    Database *database = nullptr;
    ClipboardMonitor *clipboardMonitor = nullptr;
    TrayIcon *trayIcon = nullptr;
    RegistryIntegration *registry = nullptr;
    QTimer *schedulerTimer = nullptr;

    // The running extractor process of each video task being resolved.
    QHash<qint64, QProcess *> resolveProcesses;

public slots:
    // Tray, notifications and window decorations (appcontroller_system.cpp).
    void showNotification(const QString &title, const QString &message);
    void setTrayToolTip(const QString &tip);
    void setTrayIcon(const QString &iconName);
    QString getTrayIconUrl(bool active) const;
    QString getTorrentTrayIconUrl() const;
    void updateTrayIconFiles();
    void applyWindowDecorations(QObject *window, bool enableShadow = true);
    void applyProgressWindowDecorations(QObject *window);
    void setWindowAcrylic(QObject *window, bool enable);
    void logError(const QString &err);

signals:
    void showRequested();
    void clipRequested(const QString &url);
    void tasksChanged();
    void taskRemoved(qlonglong taskId);
    void taskStarted(qlonglong taskId);
    void notificationRequested(const QString &title, const QString &message);
    void requestUrlRefresh(qlonglong taskId, const QString &currentUrl, const QString &errorMessage);

    void defaultSaveDirChanged();
    void appIconModeChanged();
    void segmentCountChanged();
    void speedLimitEnabledChanged();
    void speedLimitKBpsChanged();
    void torrentUploadLimitEnabledChanged();
    void torrentUploadLimitKBpsChanged();
    void torrentUploadBoostSeedingChanged();
    void closeToTrayChanged();
    void runAtStartupChanged();
    void languageChanged();
    void torrentSupportEnabledChanged();
    void disableSeedingChanged();
    void allowQualityFallbackChanged();
    void downloadSubtitlesChanged();
    void youtubeForceMp4Changed();
    void subtitleLanguageChanged();
    void autoDetectPlaylistChanged();
    void lastPlaylistSaveDirChanged();
    void playlistDisableConfirmedChanged();
    void pledgeAcceptedChanged();
    void mp4BadgeSeenChanged();
    void tutorialShownChanged();
    void downloadStatsChanged();

private slots:
    // Arguments handed over by a later start or by the desktop (file-open requests).
    void onArgumentsReceived(const QStringList &args);
    void onExtensionDetected(const QString &id);
    // Queue scheduling (appcontroller_queue.cpp).
    void onSchedulerTick();

private:
    void onTaskStateChanged(qint64 id);
    void stopResolving(qint64 id);
    void runDeferredStartup();
    void createDefaultFolders();
    void processQueue();

    // Writes a preference that differs from `current` and emits `changed`; true when it wrote.
    bool updatePreference(
        const char *key, const QVariant &value, const QVariant &current, void (AppController::*changed)());

    // Preferences applied to the components.
    void applySpeedLimit();
    void applyAppIcon();

    QQmlEngine *qmlEngine = nullptr;
    DynamicTranslator *translator = nullptr;
    std::unique_ptr<qv::platform::WindowFrames> windowFrames;
    bool headless = false;
    bool m_startHidden = false;
    bool m_ipcBindFailed = false;
    bool m_pledgeAccepted = false;
    bool qmlLoaded = false;
    int trayIconGeneration = 0;
    // Browser extensions that have talked to the local server in this run.
    QSet<QString> detectedExtensions;
};
