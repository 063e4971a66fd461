#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "app/controllerservices.h"
#include "engine/enginehost.h"
#include "tasklist/tasklisthost.h"

#include <functional>
#include <memory>

class ClipboardMonitor;
class CrashGuard;
class Database;
class DownloadEngine;
class DownloadIntake;
class DownloadTask;
class DynamicTranslator;
class FeedbackSender;
class FileNaming;
class LinkRefresh;
class NativeHost;
class Preferences;
class QueueEngine;
class QueuePreferences;
class QueueRunner;
class DailyScheduler;
class PostQueueCountdown;
class SeriesGrouping;
class QProcess;
class QNetworkAccessManager;
class QQmlEngine;
class QTimer;
class RegistryIntegration;
class SaveFolders;
class TorrentService;
class StartupRecovery;
class TaskActions;
class TaskCompletion;
class TaskListModel;
class TrayIcon;
class UpdateInstaller;
class UpdateService;
class WhatsNew;

namespace qv::platform {
class WindowFrames;
class DesktopServices;
class PowerControl; // downloads in and out: the post-queue power action
}

// The one object through which the window reaches the program (QML "App"), and the owner of
// every long-lived component: the engine, the task list, the local server, the task store,
// the clipboard watcher, the tray icon and the desktop integration. Lives on the GUI thread.
//
// Its work is split over several files by topic: appcontroller.cpp (construction, wiring and
// shut-down), appcontroller_settings.cpp (preferences), appcontroller_system.cpp (tray,
// notifications, window decorations, translation), appcontroller_queue.cpp (queues).
class AppController : public QObject, private EngineHost, private TaskListHost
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

    // ---- Updates, installer, what's new, crash guard: forwarded to UpdateService,
    // UpdateInstaller, WhatsNew, CrashGuard and FeedbackSender (appcontroller_update.cpp,
    // appcontroller_crash.cpp) ----
    Q_PROPERTY(QStringList newFeatures READ newFeatures NOTIFY newFeaturesChanged)
    Q_PROPERTY(bool hasPendingCrash READ hasPendingCrash CONSTANT)
    Q_PROPERTY(bool updatePending READ updatePending NOTIFY updatePendingChanged)
    Q_PROPERTY(bool isUpdateRestartPending READ isUpdateRestartPending WRITE setUpdateRestartPending NOTIFY
            isUpdateRestartPendingChanged)
    Q_PROPERTY(bool updatePaused READ updatePaused NOTIFY updatePausedChanged)
    // ---- end of updates, installer, what's new, crash guard ----

public:
    // The program passes the built-in services (see servicesForThisRun()); tests pass their own.
    explicit AppController(const ControllerServices &services, QObject *parent = nullptr);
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
    bool pledgeAccepted() const;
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

    // ---- Updates, installer, what's new, crash guard, feedback, desktop (own files) ----
    bool updatePending() const;
    bool isUpdateRestartPending() const;
    void setUpdateRestartPending(bool pending);
    bool updatePaused() const;
    QStringList newFeatures() const;
    bool hasPendingCrash() const;
    // The end of the log as the previous, unclean run left it; empty when that run ended cleanly.
    QString crashLogTail() const;
    // Called once by start-up, before the window loads: detects an unclean end of the previous
    // run and writes this run's crash marker.
    void initCrashGuard();
    // Badges of the features that arrived since the previous run; run by the constructor.
    void initWhatsNew();
    // Forgets a recorded update (and a waiting installer) once the running build has reached it.
    void clearUpdatePendingIfUpToDate();
    // The private file the installer is downloaded into, and the desktop layer (tests install a
    // recording one).
    QString updateTempPath() const;
    void setDesktopServices(std::unique_ptr<qv::platform::DesktopServices> services);
    qv::platform::DesktopServices *desktopServices() const { return desktop.get(); }
    // ---- end ----

    // Components, created by the constructor and never replaced.
    Preferences *preferences = nullptr;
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

    // ---- Restart and reset (appcontroller_restart.cpp), desktop services and memory trim
    // (appcontroller_desktop.cpp) ----
    void restartApp();
    void resetApp();
    void openFileNative(const QString &filePath);
    void showInFolder(const QString &filePath);
    QString browseForFile(const QString &title, const QString &filter) const;
    QString browseForFolder(const QString &startDir) const;
    QString humanSize(qlonglong bytes) const;
    QString humanSpeed(qlonglong bps) const;
    void notifyMinimizedToTray();
    void onWindowHidden();
    // ---- end of restart, reset and desktop services ----

public:
    // ---- Updates, what's new, crash report and feedback, callable from the window ----
    Q_INVOKABLE void pauseUpdateDownload();
    Q_INVOKABLE void resumeUpdateDownload();
    Q_INVOKABLE void markFeatureSeen(const QString &key);
    Q_INVOKABLE void checkForUpdates(bool silent = true);
    Q_INVOKABLE void downloadAndInstallUpdate(const QString &url);
    Q_INVOKABLE void cancelUpdateDownload();
    Q_INVOKABLE void installAndRestart();
    Q_INVOKABLE void openExternalUrl(const QString &url);
    Q_INVOKABLE void submitCrashReport();
    Q_INVOKABLE void dismissCrashReport();
    Q_INVOKABLE void submitFeedback(const QString &description, bool isCrash);
    Q_INVOKABLE void deferUpdate(const QString &version, int buildNum = 0);
    Q_INVOKABLE void clearUpdatePending();
    // ---- end of updates, what's new, crash report and feedback ----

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

    // ---- Updates, what's new, feedback ----
    void updateAvailable(const QString &version, int build, const QString &downloadUrl, const QString &notes);
    void updateCheckFinished(bool updateFound);
    void updatePendingChanged();
    void newFeaturesChanged();
    void feedbackResult(bool success, const QString &message);
    void updateDownloadProgress(int percent);
    void updateDownloadFinished(bool ok, const QString &error);
    void isUpdateRestartPendingChanged();
    void updatePausedChanged();
    // ---- end of updates, what's new, feedback ----

private slots:
    // Arguments handed over by a later start or by the desktop (file-open requests).
    void onArgumentsReceived(const QStringList &args);
    void onExtensionDetected(const QString &id);
    // Queue scheduling (appcontroller_queue.cpp).
    void onSchedulerTick();
    // Periodic memory trim (appcontroller_desktop.cpp).
    void onGcTick();

private:
    void onTaskStateChanged(qint64 id);
    void stopResolving(qint64 id);
    void runDeferredStartup();
    // Creates the refresh wait and the intake and forwards their signals
    // (appcontroller_intake.cpp).
    void createIntake();
    void processQueue();

    // Forwards the preferences' change signals and applies their values to the components.
    void connectPreferences();

    // Preferences applied to the components.
    void applySpeedLimit();
    void applyAppIcon();

    QQmlEngine *qmlEngine = nullptr;
    DynamicTranslator *translator = nullptr;
    std::unique_ptr<qv::platform::WindowFrames> windowFrames;
    bool m_startHidden = false;
    bool m_ipcBindFailed = false;
    bool qmlLoaded = false;
    int trayIconGeneration = 0;
    // Browser extensions that have talked to the local server in this run.
    QSet<QString> detectedExtensions;

    // ---- Updates, installer, what's new, crash guard, feedback, desktop ----
    // Create the topic objects of updates and what's new (appcontroller_update.cpp), of the
    // crash guard and feedback (appcontroller_crash.cpp), and forward their signals as the
    // controller's own.
    void createUpdateTopics();
    void createCrashTopics();
    // The tasks the engine holds right now.
    QList<DownloadTask *> liveTasks() const;

    ControllerServices services;
    std::unique_ptr<qv::platform::DesktopServices> desktop;
    // Shared by the update check, the installer download and the feedback request.
    QNetworkAccessManager *networkManager = nullptr;
    UpdateInstaller *m_installer = nullptr;
    UpdateService *m_updates = nullptr;
    WhatsNew *m_whatsNew = nullptr;
    CrashGuard *m_crashGuard = nullptr;
    FeedbackSender *m_feedback = nullptr;
    bool trayNoticeShown = false;
    // ---- end ----

    // ---- Downloads in and out: intake, file naming, save folders, completion, task actions
    // and start-up recovery (appcontroller_intake.cpp, appcontroller_naming.cpp,
    // appcontroller_completion.cpp, appcontroller_actions.cpp, appcontroller_startup.cpp) ----
    Q_PROPERTY(qlonglong refreshWaitingTaskId READ refreshWaitingTaskId WRITE setRefreshWaitingTaskId NOTIFY
            refreshWaitingTaskIdChanged)

public:
    // The task that waits for a fresh link (0: none). The next intake hands its URL to it.
    qlonglong refreshWaitingTaskId() const;
    void setRefreshWaitingTaskId(qlonglong id);

    // File names from what a request carries (not sanitised when the request named the file).
    QString normalizeAndSuggestFilename(
        const QString &url, const QString &filename, const QString &headersJson) const;
    QString getFilenameFromContentDisposition(const QString &headersJson) const;

    // Torrent routing: whether input belongs to the torrent side, and magnet links and file
    // URLs made into what the import takes.
    Q_INVOKABLE bool isTorrentRoute(
        const QString &filePath, const QString &url, const QString &contentType) const;
    QString cleanTorrentPathOrMagnet(const QString &input) const;
    // True when the torrent side took the input; the caller then stops.
    bool checkAndHandleTorrent(const QString &url, const QString &filename, const QString &cookies,
        const QString &headersJson, const QString &contentType);

    // Refresh wait, stopping and the post-queue actions.
    Q_INVOKABLE void startUrlRefreshWaiting(qlonglong taskId);
    Q_INVOKABLE void cancelUrlRefreshWaiting();
    Q_INVOKABLE void stopAll();
    void triggerPostQueueAction();
    void triggerQueuePostAction(int action);
    void processTorrentQueue();
    int activeTorrentCount() const;
    void autoImportTorrent(const QString &path, const QString &originalUrl, const QString &finalUrl);

    // Seam: the power layer (tests record instead of powering off).
    void setPowerControl(std::unique_ptr<qv::platform::PowerControl> control);

public slots:
    qlonglong addDownload(const QString &url, const QString &filename = QString(),
        const QString &savePath = QString(), bool autoStart = true, const QString &cookies = QString(),
        const QString &headersJson = QString(), const QString &audioUrl = QString());
    QString suggestFilename(const QString &url) const;
    QString getUniqueFilename(const QString &filename, const QString &savePath) const;
    QString resolveSavePath(const QString &filename, const QString &customSavePath, bool isTorrent) const;
    bool validateSavePath(const QString &path) const;
    void handleCustomUrl(const QString &urlStr);
    void safeEmitShowTorrentImportDialog(const QString &torrentPathOrMagnet);
    void fetchSubtitles(const QString &pageUrl, const QString &langs, const QString &outBase,
        const QString &cookies = QString());
    void refreshTaskUrl(qlonglong taskId, const QString &newUrl);
    void redownloadTask(qlonglong id);
    void deleteTask(qlonglong id, bool deleteFiles = false);
    void stopCategories(bool stopHome, bool stopQueue, bool stopTorrent);
    void performStartupCleanup();
    bool hasPreviousUnfinishedDownloads() const;
    void restorePreviousDownloads();

signals:
    void refreshWaitingTaskIdChanged(qlonglong id);
    void showAddDialog(const QString &url, const QString &suggestedFilename, qlonglong sizeHint,
        const QString &cookies, const QString &headersJson, const QString &audioUrl = QString());
    void playlistIntercepted(const QString &url, const QString &cookies);
    void showTorrentImportDialog(const QString &torrentPathOrMagnet);
    void downloadCompleted(qlonglong taskId, const QString &filename, const QString &fullPath);
    void queueTaskCompleted(qlonglong taskId, const QString &filename, const QString &filePath);
    void stopAllConfirmed(bool stopHome, bool stopQueue, bool stopTorrent);
    void postActionPending(const QString &action, int countdownSeconds);
    void postActionCancelled();
    void queueActiveChanged();

private slots:
    // Targets of the controller's own connections (local server, engine), not for the window.
    void onUrlIntercepted(const QString &url, const QString &filename, qlonglong sizeHint,
        const QString &cookies, const QString &headersJson, const QString &mediaType,
        const QString &audioUrl = QString());
    void onTaskFinished(qlonglong id, bool ok);

private:
    // Task actions, completion and start-up recovery, created by the constructor.
    void createTaskTopics();
    // Whether queue `queueId` (or, with -1, any work at all) still has something to run.
    bool hasRemainingWork(qint64 queueId) const;

    // File names, save folders, the refresh wait and the intake of new downloads.
    FileNaming *naming = nullptr;
    SaveFolders *saveFolders = nullptr;
    TorrentService *torrents = nullptr;
    LinkRefresh *linkRefresh = nullptr;
    DownloadIntake *intake = nullptr;
    // Task actions, what a finished task does, and the start-up clean-up and restore.
    TaskActions *taskActions = nullptr;
    TaskCompletion *completion = nullptr;
    StartupRecovery *recovery = nullptr;
    // Set by every download the intake adds; the completion handler clears it when it fires the
    // post-queue action.
    bool postActionArmed = false;
    // ---- end of downloads in and out ----

    // ---- Queues and the post-queue action (appcontroller_queue.cpp), the daily schedule and
    // named schedules (appcontroller_schedule.cpp) ----
    Q_PROPERTY(
        int postQueueAction READ postQueueAction WRITE setPostQueueAction NOTIFY postQueueActionChanged)
    Q_PROPERTY(int maxSimultaneousDownloads READ maxSimultaneousDownloads WRITE setMaxSimultaneousDownloads
            NOTIFY maxSimultaneousDownloadsChanged)
    Q_PROPERTY(bool queueActive READ queueActive WRITE setQueueActive NOTIFY queueActiveChanged)
    Q_PROPERTY(bool scheduleEnabled READ scheduleEnabled WRITE setScheduleEnabled NOTIFY scheduleChanged)
    Q_PROPERTY(QString scheduleTime READ scheduleTime WRITE setScheduleTime NOTIFY scheduleChanged)
    Q_PROPERTY(QString scheduleDays READ scheduleDays WRITE setScheduleDays NOTIFY scheduleChanged)
    Q_PROPERTY(
        bool scheduleStopEnabled READ scheduleStopEnabled WRITE setScheduleStopEnabled NOTIFY scheduleChanged)
    Q_PROPERTY(
        QString scheduleStopTime READ scheduleStopTime WRITE setScheduleStopTime NOTIFY scheduleChanged)
    Q_PROPERTY(
        int queuePostAction READ queuePostAction WRITE setQueuePostAction NOTIFY queuePostActionChanged)

public:
    // The power action after every download is done: 0 nothing, 1 shut down, 2 sleep.
    int postQueueAction() const;
    void setPostQueueAction(int action);
    // How many queue tasks may run at once; 0 or less means no limit.
    int maxSimultaneousDownloads() const;
    bool queueActive() const;
    // The main queue's action when it drains: 0 nothing, 1 shut down, 2 sleep, 3 hibernate,
    // 4 quit the program (kept as the queue's "closeApp" flag).
    int queuePostAction() const;
    void setQueuePostAction(int postAction);
    bool scheduleEnabled() const;
    void setScheduleEnabled(bool enabled);
    QString scheduleTime() const;
    void setScheduleTime(const QString &time);
    QString scheduleDays() const;
    void setScheduleDays(const QString &days);
    bool scheduleStopEnabled() const;
    void setScheduleStopEnabled(bool enabled);
    QString scheduleStopTime() const;
    void setScheduleStopTime(const QString &time);

    Q_INVOKABLE void cancelPostQueueAction();
    Q_INVOKABLE QVariantList getQueuedDownloads(int limit = -1);
    Q_INVOKABLE void clearQueue();
    Q_INVOKABLE void queueTask(qlonglong id);
    Q_INVOKABLE void removeFromQueue(qlonglong id);
    Q_INVOKABLE QVariantList getPlaylistsProgress();
    Q_INVOKABLE QVariantList getFolderStatistics();
    Q_INVOKABLE void addPlaylistDownloads(const QString &playlistId, const QString &playlistName,
        const QVariantList &videos, const QString &videoQuality, const QString &audioFormat, bool autoStart,
        const QString &customSaveDir = QString());

public slots:
    void setMaxSimultaneousDownloads(int limit);
    void setQueueActive(bool active);
    QVariantList loadQueues();
    bool saveQueue(int id, const QVariantMap &settings);
    bool createQueue(const QString &name);
    bool deleteQueue(int id);
    QVariantList getQueueTasks(int queueId);
    void setTaskQueue(qlonglong taskId, int queueId);
    void moveTaskInQueue(qlonglong taskId, int direction);
    void startQueue(int queueId);
    void startFolder(const QString &folderName);
    void removeFolderFromQueue(const QString &folderName);
    void removeFolderHistory(const QString &folderName);
    void stopQueue(int queueId);
    QVariantList loadSchedules();
    void saveSchedule(int id, const QVariantMap &settings);
    void createSchedule(const QVariantMap &settings);
    void deleteSchedule(int id);
    void duplicateSchedule(int id);
    void toggleSchedule(int id, bool enabled);
    // Tells the local server whether the playlist window is open (extensions ask for it).
    void setPlaylistWizardOpen(bool open);

signals:
    void postQueueActionChanged();
    void maxSimultaneousDownloadsChanged();
    void scheduleChanged();
    void queuePostActionChanged();

private:
    // Applies `change` to the live task, else to the stored one, and saves it; false when
    // neither exists or `change` declined.
    template <typename Change> bool changeTask(qint64 id, Change change);

    // Created by the constructor; the queue members of this facade forward to them.
    void createQueueTopics();
    std::unique_ptr<QueueEngine> queueEngine;
    std::unique_ptr<QueuePreferences> queuePreferences;
    QueueRunner *queueRunner = nullptr;
    std::unique_ptr<SeriesGrouping> seriesGrouping;
    DailyScheduler *dailyScheduler = nullptr;
    // The countdown before the post-queue power action; owns the power layer.
    PostQueueCountdown *postCountdown = nullptr;
    // Runs one named scheduler action ("Pause Downloads", "Shutdown PC", ...); others do nothing.
    void executeSchedulerAction(const QString &label);
    // The daily stop time: every running task is paused and the queue starts nothing more until
    // it is started again (by the daily start time or the user).
    void stopForTheDay();
    // Gives unfinished queue tasks named like parts of a series a folder of their own.
    void detectAndApplySeriesGrouping();
    // Removes a folder's unfinished queue tasks, or (`withHistory`) every live task of the folder
    // and its finished queue tasks; false when the name is empty.
    bool removeFolder(const QString &folderName, bool withHistory);
    // ---- end of queues and schedules ----

    // ---- Browser extensions (browser/appcontroller_extensions.cpp) ----
    Q_PROPERTY(
        bool storeExtensionInstalled READ storeExtensionInstalled NOTIFY storeExtensionInstalledChanged)
    Q_PROPERTY(bool unpackedExtensionInstalled READ unpackedExtensionInstalled NOTIFY
            unpackedExtensionInstalledChanged)
    Q_PROPERTY(bool storeInstalledPromptDismissed READ storeInstalledPromptDismissed WRITE
            setStoreInstalledPromptDismissed NOTIFY storeInstalledPromptDismissedChanged)
    Q_PROPERTY(bool isExtensionInstalledOnDisk READ isExtensionInstalledOnDisk NOTIFY
            isExtensionInstalledOnDiskChanged)
    Q_PROPERTY(bool safariExtensionEnabled READ safariExtensionEnabled NOTIFY safariExtensionEnabledChanged)
    Q_PROPERTY(bool isLegacyExtensionInstalledOnDisk READ isLegacyExtensionInstalledOnDisk NOTIFY
            isLegacyExtensionInstalledOnDiskChanged)

public:
    bool storeExtensionInstalled() const { return m_storeExtensionInstalled; }
    bool unpackedExtensionInstalled() const { return m_unpackedExtensionInstalled; }
    bool storeInstalledPromptDismissed() const;
    void setStoreInstalledPromptDismissed(bool dismissed);
    bool isExtensionInstalledOnDisk() const;
    bool isLegacyExtensionInstalledOnDisk() const;
    // There is no such browser on this platform.
    bool safariExtensionEnabled() const { return false; }

    Q_INVOKABLE void refreshExtensionStatus();
    Q_INVOKABLE void refreshSafariExtensionState();
    Q_INVOKABLE void openSafariExtensionSettings();

public slots:
    QString extensionFolderPath() const;
    void openExtensionFolder();

signals:
    void storeExtensionInstalledChanged();
    void unpackedExtensionInstalledChanged();
    void storeInstalledPromptDismissedChanged();
    void isExtensionInstalledOnDiskChanged();
    void safariExtensionEnabledChanged();
    void isLegacyExtensionInstalledOnDiskChanged();

private:
    // What the engine asks of its owner.
    bool seedingAllowed() const override { return !m_seedingDisabled; }
    bool qualityFallbackAllowed() const override { return allowQualityFallback(); }
    bool isResolving(qint64 taskId) const override { return resolveProcesses.contains(taskId); }
    void askForFreshLink(qint64 taskId, const QString &url, const QString &error) override
    {
        emit requestUrlRefresh(taskId, url, error);
    }
    // What the task list asks of its owner.
    bool seedingDisabled() const override { return m_seedingDisabled; }
    void deleteListedTask(qint64 id) override { deleteTask(id, false); }
    void openTaskFile(const QString &path) override { openFileNative(path); }
    void showTaskInFolder(const QString &path) override { showInFolder(path); }

    bool m_storeExtensionInstalled = false;
    // The engine's torrent tick and the list's torrent rows ask for this many times a second; the
    // preference is read when it changes, not on every question.
    bool m_seedingDisabled = false;
    bool m_unpackedExtensionInstalled = false;
    // ---- end of browser extensions ----

    // ---- Torrents (torrent/appcontroller_torrent.cpp) ----
    Q_PROPERTY(int maxActiveTorrents READ maxActiveTorrents WRITE setMaxActiveTorrents NOTIFY
            maxActiveTorrentsChanged)

public:
    // How many torrents may be active at once; 0 means no limit.
    int maxActiveTorrents() const;
    void setMaxActiveTorrents(int limit);

public slots:
    QVariantList getTorrentFiles(qlonglong taskId);
    void setTorrentFilePriority(qlonglong taskId, int fileIndex, int priority);
    QVariantMap getTorrentDetails(const QString &torrentPathOrMagnet);
    qlonglong startTorrentDownload(const QString &torrentPathOrMagnet, const QString &savePath,
        const QVariantList &selectedFileIndices, bool sequential, bool forceFresh = false,
        bool autoStart = true, bool queueIt = false);
    bool verifyTorrentFilesExist(
        const QString &torrentUrl, const QString &savePath, const QString &filename) const;
    void forceRecheck(qlonglong id);
    qlonglong totalTorrentDownloadSpeed() const;
    qlonglong totalTorrentUploadSpeed() const;

signals:
    void maxActiveTorrentsChanged();
    // ---- end of torrents ----

    // ---- Video sites (media/appcontroller_video.cpp) ----
public slots:
    void startVideoExtraction(const QString &url, const QString &cookies = QString());
    void startVideoDownload(const QString &rawTitle, const QString &videoUrl, const QString &audioUrl,
        const QString &ext, const QString &savePath, const QString &cookies);
    void updateYtDlp();

signals:
    void videoExtractionStarted();
    void videoExtractionCompleted(const QVariantMap &metadata);
    void videoExtractionFailed(const QString &error);
    void ytDlpUpdateCompleted(bool success, const QString &message);
    void subtitlesDownloaded(bool success, const QStringList &files, const QString &error);

private slots:
    // The engine asks for the media URLs of a video-site task.
    void resolveYoutubeTask(qlonglong taskId);
    // ---- end of video sites ----
};
