#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include "runningtask.h"
#include "sidefilewriter.h"
#include "tasks/downloadtask.h"
#include "tasks/taskowner.h"

#include <atomic>
#include <map>
#include <memory>

class EngineHost;
class Database;
class VideoSiteRules;
class MediaSteps;
class DownloadMultiThread;
class DownloadWorker;
class QProcess;
struct ProbeLink;
class QThread;
class TorrentSession;

// Holds every live download task and drives its transfer: ids, probing, the segment plan,
// launching and retrying segment transfers on the transfer thread, the resume side file, the
// progress tick and the stall watchdog. What it knows of each task is one RunningTask record.
// Lives on the GUI thread; the transfer thread and the probe threads reach it only through queued
// signals and invocations.
class DownloadEngine : public QObject, public TaskOwner
{
    Q_OBJECT
public:
    // What a probe of a URL learnt; fields it could not learn keep their defaults.
    struct Probe
    {
        qint64 size = -1;
        bool acceptRanges = true;
        QString finalUrl;
        QString fileName;
        QString validator;
        QString contentType;
        // Why the URL can never be fetched (see permanentTransferFailure); empty otherwise.
        QString failure;
    };

    explicit DownloadEngine(QObject *parent = nullptr);
    ~DownloadEngine() override;

    // The task store. The controller that owns the engine hands it its store once the store
    // exists; tests and tools without a controller do the same. Without one the engine works on
    // without persistence.
    Database *database() const;
    void setDatabase(Database *db);

    // What the engine asks of its owner (see EngineHost); not owned, and it must outlive the
    // engine's use of it. Null: the engine stands alone.
    void setHost(EngineHost *host) { m_host = host; }
    bool reportsSeeding() const override;
    // Which tasks come from a supported video site (see VideoSiteRules); not owned, set once
    // before tasks run. Null: every task is a plain HTTP download.
    void setVideoSiteRules(const VideoSiteRules *rules) { m_videoSites = rules; }
    // The ffmpeg steps of a download's end (see MediaSteps); not owned, set once before tasks
    // run. Null: downloads that need them fail.
    void setMediaSteps(MediaSteps *steps) { m_media = steps; }

    // Registry
    qint64 allocateTaskId();
    qint64 addTask(const QString &url, const QString &fileName, const QString &savePath, bool startNow,
        const QString &cookies = QString(), const QString &headersJson = QString(), bool transient = false);
    void setSpeedLimit(qint64 bytesPerSecond);
    DownloadTask *task(qint64 id) const;
    // The live task, else the stored one taken into the registry; null when neither exists.
    DownloadTask *findOrAdopt(qint64 id);
    // Ids of every live task (the controller's bulk actions and name checks walk them).
    QList<qint64> liveTaskIds() const;
    // True while anything of task `id` is still under way or about to report: the task is
    // live or retiring, or transfers or a probe of it have not reported yet.
    bool hasPendingWork(qint64 id) const;

    // Probe (any thread)
    // `originUrl`: the URL whose origin alone receives the forwarded cookie and headers (empty: `url`'s).
    Probe probeUrl(const QString &url, const QString &cookies, const QString &headersJson,
        const QString &originUrl = QString()) const;
    // The probe itself, for a thread that holds its own abort flag.
    static Probe runProbe(const QString &url, const QString &cookies, const QString &headersJson,
        const QString &originUrl, const std::atomic<int> *abortFlag, int connectMs, int totalMs);
    // The URL the user or the browser gave for the task: its origin alone receives the task's
    // forwarded cookie and headers, whatever URL the probe and the transfers use.
    static QString forwardingOriginUrl(const DownloadTask *task);
    // Each probe request's connect and whole-transfer time-outs (5 s and 8 s).
    void setProbeTimeouts(int connectMs, int totalMs);
    // Reads what a chain of response header lines says about the resource into `probe`.
    static void parseProbeHeaders(const QByteArray &headerLines, Probe *probe, bool contentRangeOnly = false);
    // The file name a Content-Disposition header value names, or empty.
    static QString contentDispositionFileName(const QString &value);

    // The string under `key` in a headers JSON object; empty when absent or not a string.
    static QString qvHeaderValue(const QString &headersJson, const QString &key);
    // Video-site questions, answered by the video-site rules (false or empty without them).
    bool isYoutubeWatchUrl(const QString &url) const;
    QString youtubeReextractUrl(const DownloadTask *task) const;
    bool taskIsYoutube(const DownloadTask *task) const;

    // Start and resume
    void startTask(qint64 id);
    void resumeTask(qint64 id);
    void beginDownload(DownloadTask *task);
    bool preallocateFile(const QString &path, qint64 size);
    // The byte ranges of a stream of `size` bytes (4, 8 or 16 with ranges, else one).
    static QList<DownloadTask::Segment *> planSegments(qint64 size, bool ranges, bool isAudio);

    // Resume side file and stored tasks. The progress tick writes side files in the background
    // (`inBackground`); every other save lands before it returns.
    void saveSessionMeta(DownloadTask *task, bool inBackground = false);
    bool loadSessionMeta(DownloadTask *task);
    // Removes the side file of the download at `fullPath` (its ".part.meta"), after any write of
    // it still waiting or under way.
    void removeSideFile(const QString &fullPath);
    void adoptTask(DownloadTask *task);

    // Segment launching
    void launchSegments(DownloadTask *task);
    void launchOneSegment(DownloadTask *task, int index);
    void launchPendingSegments(qint64 taskId);
    void retrySegment(DownloadTask *task, int index);

    // Task control
    void pauseTask(qint64 id);
    void cancelTask(qint64 id);
    void releaseTask(qint64 id);
    void removeTask(qint64 id, bool deleteFiles);

    // Media side
    void finalizeTask(DownloadTask *task);
    bool tryQualityFallback(DownloadTask *task);
    bool isYoutubeReextractable(const DownloadTask *task) const;
    static void reapOrphanedMergeProcesses();
    void updateMergeProgress(qint64 taskId, double seconds);
    // The journal of ffmpeg children the media side started (one process id a line).
    static QString mergeJournalPath();
    // How the media side ends a task it worked on outside the engine: completed (status,
    // sizes, side file, segments), failed with `error`, or sent back to resolution; each with
    // the engine's announcements.
    void reportState(DownloadTask *task) { announceState(task); }
    void reportCompleted(DownloadTask *task) { completeFinalized(task); }
    void reportFailure(DownloadTask *task, const QString &error) { failTask(task, error); }
    void resolveAgain(DownloadTask *task);

    // BitTorrent. The session exists only while torrent support is on; the registry of torrent
    // handles, the requested file priorities and the pending removals live in TorrentSession.
    void setTorrentSupportEnabled(bool enabled);
    TorrentSession *torrentSession() const { return m_torrent.get(); }
    // Asks every torrent with metadata for resume data and stores what arrives within the budget.
    void persistAllTorrentResumeData(int timeoutMs);
    void setTorrentUploadLimit(qint64 bytesPerSecond);
    void setTorrentUploadBoostSeeding(bool boost);
    void updateTorrentUploadRate();
    void pauseAllCompletedTorrents();
    void resumeAllCompletedTorrents();
    bool torrentShouldRun(const DownloadTask *task) const;
    // Adds a magnet link or .torrent file as a torrent task, or finds the task that has it
    // already; -1 while the same torrent is still leaving the session.
    qint64 addTorrentTask(const QString &url, const QString &savePath, bool startNow,
        const QList<int> &priorities, bool sequential, bool forceFresh, bool *created);
    QVariantList getTorrentFiles(qint64 taskId) const;
    void setTorrentFilePriority(qint64 taskId, int fileIndex, int priority);
    // Whether a torrent's data lies complete in `savePath` under the task's name `filename`.
    static bool verifyTorrentFilesExist(
        const QString &torrentUrl, const QString &savePath, const QString &filename);
    // How long a magnet may wait for its metadata before it fails (two minutes).
    void setMagnetTimeout(qint64 ms) { m_magnetTimeoutMs = ms; }

    // Time seams: the unit of the retry back-off (one second), the watchdog's interval (five
    // minutes) and how long a transfer may stay below the low-speed floor (libcurl's stall check).
    void setRetryUnitMs(int ms) { m_retryUnitMs = ms; }
    void setWatchdogInterval(int ms);
    void setStallTimeout(int seconds) { m_stallTimeoutSec = seconds; }

    // Caps the number of simultaneous transfers of one task (benchmark and diagnosis tools).
    void limitConnections(qint64 id, int cap) { record(id).connectionCap = qMax(1, cap); }

    // Counters of a task that tests and the tick read.
    int outstandingCount(qint64 id) const { return peek(id).outstanding.value_or(0); }
    QList<int> pendingQueue(qint64 id) const { return peek(id).pendingSegments; }
    QList<DownloadWorker *> workersOf(qint64 id) const { return peek(id).workers; }
    DownloadMultiThread *transferThread() const { return multiThread; }

signals:
    void taskAdded(qint64 taskId);
    void taskUpdated(qint64 taskId);
    void taskFinished(qint64 taskId, bool success);
    void taskRemoved(qint64 taskId);
    void taskStateChanged(qint64 taskId);
    void requestResolveYoutubeTask(qint64 taskId);
    void downloadWarning(qint64 taskId, QString message);

private slots:
    void onWorkerProgress(qlonglong taskId, int segIdx, qlonglong bytes, double bps);
    void onWorkerFinished(qlonglong taskId, int segIdx, bool ok, QString err);
    void onTickProgress();
    void onGcTick();
    void onWorkerDiskFull(qlonglong taskId);

private:
    friend class EngineTestAccess;

    void announceState(DownloadTask *task);
    void failTask(DownloadTask *task, const QString &error);
    void requestUrlRefresh(DownloadTask *task);

    // Start
    bool sendToResolverIfNeeded(DownloadTask *task);
    void beginWhenIdle(DownloadTask *task);
    void startProbe(DownloadTask *task);
    void onProbeResult(qint64 id, const Probe &main, const Probe &audio);
    bool applyPageGuard(DownloadTask *task, const Probe &main);
    void chooseFileName(DownloadTask *task, const Probe &main);
    // True when a task other than `task`, live or stored, in its folder is named so that it and
    // a download called `name` would share a file (DownloadTask::namesSharingFiles).
    bool nameUsedByOtherTask(const DownloadTask *task, const QString &name, bool unfinishedOnly) const;
    bool nameTaken(const DownloadTask *task, const QString &name) const;
    // `name`, or the first numbered form of it that no file and no other task uses.
    QString freeName(const DownloadTask *task, const QString &name) const;
    void avoidNameCollision(DownloadTask *task);

    // Segments, completion and recovery
    DownloadWorker *createWorker(DownloadTask *task, int index);
    void stopWorkers(qint64 id);
    void scheduleRetry(DownloadTask *task, int index);
    void onRetryTimer(qint64 id, int index, QTimer *timer);
    void completeTask(DownloadTask *task, bool ok, const QString &err);
    void cleanupRetiredTask(qint64 id);
    void removeTaskFiles(const DownloadTask *task, bool dataFiles);
    void removeFilesOfRemovedTask(const DownloadTask *task, bool deleteFiles);
    void removeStoredTaskFiles(qint64 id, bool deleteFiles);
    bool handleTransferFailure(DownloadTask *task, int segIdx, const QString &err);
    bool handleRepeatedFailure(DownloadTask *task);
    void startReextraction(DownloadTask *task, const QString &notice);
    void pauseForChangedSource(DownloadTask *task);
    void stopAndSettle(DownloadTask *task);
    void settleIfIdle(DownloadTask *task);
    void finishHardFailure(DownloadTask *task);

    // Finishing
    void failFinalize(DownloadTask *task, const QString &message);
    void completeFinalized(DownloadTask *task);

    // Tick and watchdog
    bool isBusy(qint64 id) const;

    // Torrent side
    void startTorrent(DownloadTask *task, bool resume);
    void adoptTorrent(DownloadTask *task);
    void tickTorrentAlerts();
    void tickTorrent(DownloadTask *task, QList<qint64> *completed);
    bool anyTorrentDownloading() const;
    bool torrentDataPresent(const DownloadTask *task) const;
    void runCompletedTorrents(bool run);
    void storeTask(DownloadTask *task);
    void addToTorrentSession(DownloadTask *task, bool recheckWhenResuming, const char *caller);
    void pauseTorrent(DownloadTask *task);
    void cancelTorrent(DownloadTask *task);
    void releaseTorrent(qint64 id, bool pause);
    void removeTorrent(DownloadTask *task, bool deleteFiles);
    void repairTorrentTask(DownloadTask *task, bool adopt);

    void stopRetryTimers(qint64 id);
    void cancelTransfers(DownloadTask *task);
    void endMergeProcess(qint64 id, int waitMs);
    void deleteWorkersOf(qint64 id);

    // Per-task records. `peek` reads without making one (an id without a record reads as an
    // empty record); `record` is the one place a record is made.
    const RunningTask &peek(qint64 id) const;
    RunningTask *findRecord(qint64 id);
    RunningTask &record(qint64 id);
    // Takes the live task of `id` out of its record (null when there is none).
    DownloadTask *takeLiveTask(qint64 id);
    // A task object of `id` has left the engine: the state of its run goes with it, and the
    // record too once nothing else of the id is left.
    void retireRecord(qint64 id);
    // The one place a record is erased: when it holds no task object. A probe still running
    // keeps it, emptied of everything else, until its result arrives.
    void dropRecordIfUnused(qint64 id);

    std::map<qint64, RunningTask> m_records;
    std::unique_ptr<SideFileWriter> m_sideFiles = std::make_unique<SideFileWriter>();
    std::unique_ptr<TorrentSession> m_torrent;
    qint64 m_magnetTimeoutMs = 120000;
    QList<QThread *> verifyThreads;
    qint64 nextTaskId = 1;
    std::atomic<qint64> globalSpeedLimit { 0 };
    QTimer tickTimer;
    QTimer watchdogTimer;
    DownloadMultiThread *multiThread = nullptr;

    QPointer<Database> m_database;
    EngineHost *m_host = nullptr;
    const VideoSiteRules *m_videoSites = nullptr;
    MediaSteps *m_media = nullptr;
    // Shared with probe threads: the shutting-down flag their transfers watch, and the way their
    // results reach this object.
    std::shared_ptr<ProbeLink> m_probeLink;
    int m_probeConnectTimeoutMs = 5000;
    int m_probeTimeoutMs = 8000;
    int m_retryUnitMs = 1000;
    int m_stallTimeoutSec = 0; // 0: the worker's own default
    int m_saveCounter = 0;
};
