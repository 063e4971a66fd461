/*
 * Builds and tears down the engine and manages its per-id RunningTask records, from allocating ids
 * and creating tasks to looking them up and retiring them. The constructor sets up libcurl
 * globally, starts the transfer thread, the 250 ms progress tick and the five-minute watchdog. The
 * destructor undoes all of this in a strict order. record() creates a record by indexing
 * m_records, while peek() and findRecord() only read. retireRecord() clears a task's run state,
 * and dropRecordIfUnused() erases the record once no task object is left.
 */
#include "downloadengine.h"

#include "downloadmultithread.h"
#include "downloadworker.h"
#include "probelink.h"

#include "enginehost.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"
#include "torrent/torrentsession.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>

#include <utility>

DownloadEngine::DownloadEngine(QObject *parent)
    : QObject(parent)
    , m_torrent(std::make_unique<TorrentSession>())
    , m_probeLink(std::make_shared<ProbeLink>(this))
{
    // Runs before the transfer thread starts, so no worker can reach libcurl uninitialised; the
    // destructor pairs it with curl_global_cleanup.
    curl_global_init(CURL_GLOBAL_ALL);

    multiThread = new DownloadMultiThread(this);
    multiThread->start(QThread::InheritPriority);
    connect(multiThread, &DownloadMultiThread::workerFinished, this, &DownloadEngine::onWorkerFinished);

    tickTimer.setInterval(250);
    connect(&tickTimer, &QTimer::timeout, this, &DownloadEngine::onTickProgress);
    tickTimer.start();

    // 300000 ms is five minutes; setWatchdogInterval can change it later.
    watchdogTimer.setInterval(300000);
    connect(&watchdogTimer, &QTimer::timeout, this, &DownloadEngine::onGcTick);
    watchdogTimer.start();

    // Ends ffmpeg children listed in the journal by a previous run before any new merge can start.
    reapOrphanedMergeProcesses();
}

DownloadEngine::~DownloadEngine()
{
    // From here on every probe transfer aborts at its next progress callback, and no probe
    // result can reach this object any more.
    m_probeLink->detach();
    // Torrents keep what they have on disk only through their resume data.
    persistAllTorrentResumeData(3000);

    tickTimer.stop();
    watchdogTimer.stop();

    // Downloads this teardown interrupts get their side files rewritten once the transfers have
    // stopped: each transfer's end forces its last bytes to disk, so the files then record all
    // that is on disk instead of what the last progress tick saw.
    QList<qint64> interrupted;
    // The ids are collected first, so the loop does not iterate m_records while cancelTask works
    // on those records.
    const QList<qint64> ids = liveTaskIds();
    for (qint64 id : ids) {
        const RunningTask &r = peek(id);
        DownloadTask *t = r.task;
        if (!t || t->isTorrent)
            continue;
        // A task counts as interrupted only when workers were running, it has a segment plan and
        // it is not set to restart from zero.
        if (!r.workers.isEmpty() && !t->segments.isEmpty() && !r.restartFromZero)
            interrupted.append(id);
        cancelTask(id);
    }
    m_torrent->close();

    // Joining the transfer thread is what the side-file rewrite below depends on; workers are
    // deleted only after this, once the thread no longer runs them.
    if (multiThread) {
        multiThread->requestStop();
        multiThread->wait();
    }
    for (qint64 id : std::as_const(interrupted)) {
        DownloadTask *t = task(id);
        if (t && !t->segments.isEmpty())
            saveSessionMeta(t);
    }

    for (auto &[id, r] : m_records) {
        qDeleteAll(std::exchange(r.workers, {}));
        // Timers are stopped and deleted at once here, unlike the deleteLater used while the
        // engine runs.
        for (QTimer *timer : std::exchange(r.retryTimers, {})) {
            timer->stop();
            delete timer;
        }
    }

    // Each probe thread gets up to 10 s. If any still runs, curl_global_cleanup is skipped at the
    // end, since that thread may still be inside libcurl.
    bool probeStillRunning = false;
    for (const auto &[id, r] : m_records) {
        if (r.probeThread && r.probeThread->isRunning() && !r.probeThread->wait(10000))
            probeStillRunning = true;
    }
    for (QThread *thread : std::as_const(verifyThreads)) {
        if (thread->isRunning())
            thread->wait(10000);
    }

    // Task objects are deleted only after every thread has been waited for or given up on.
    for (auto &[id, r] : m_records)
        delete std::exchange(r.retiring, nullptr);
    for (auto &[id, r] : m_records)
        delete std::exchange(r.task, nullptr);
    m_records.clear();

    if (!probeStillRunning)
        curl_global_cleanup();
}

Database *DownloadEngine::database() const
{
    return m_database;
}

bool DownloadEngine::reportsSeeding() const
{
    return m_host && m_host->seedingAllowed();
}

void DownloadEngine::setDatabase(Database *db)
{
    m_database = db;
}

qint64 DownloadEngine::allocateTaskId()
{
    // Takes the larger of the in-memory counter and the store's next id. For example, with
    // nextTaskId 5 and a store answering 12, this returns 12 and leaves nextTaskId at 13.
    qint64 id = nextTaskId;
    if (Database *db = database())
        id = qMax(id, db->getNextTaskId());
    nextTaskId = id + 1;
    return id;
}

qint64 DownloadEngine::addTask(const QString &url, const QString &fileName, const QString &savePath,
    bool startNow, const QString &cookies, const QString &headersJson, bool transient)
{
    auto *t = new DownloadTask(this);
    t->id = allocateTaskId();
    t->url = url;
    t->originalUrl = url;
    // A name the link suggests is the server's choice, not the user's.
    t->fileName = fileName.isEmpty() ? DownloadTask::sanitizeServerFilename(
                      QFileInfo(QUrl(url, QUrl::TolerantMode).path(QUrl::FullyDecoded)).fileName())
                                     : DownloadTask::sanitizeFilename(fileName);
    t->savePath = savePath;
    t->cookies = cookies;
    t->headersJson = headersJson;
    t->transient = transient;
    t->status = DownloadTask::Queued;
    // The save folder is created up front; a failure here is not checked.
    QDir().mkpath(savePath);

    // This is where the task's record comes into being.
    record(t->id).task = t;
    emit taskAdded(t->id);
    if (startNow)
        startTask(t->id);
    return t->id;
}

DownloadTask *DownloadEngine::task(qint64 id) const
{
    return peek(id).task;
}

QList<qint64> DownloadEngine::liveTaskIds() const
{
    QList<qint64> ids;
    for (const auto &[id, r] : m_records) {
        if (r.task)
            ids.append(id);
    }
    return ids;
}

bool DownloadEngine::hasPendingWork(qint64 id) const
{
    const RunningTask &r = peek(id);
    // An unset outstanding count reads as zero.
    return r.task || r.retiring || r.outstanding.value_or(0) > 0 || r.probeThread;
}

const RunningTask &DownloadEngine::peek(qint64 id) const
{
    // Unknown ids get this shared empty record, so reads never insert into the map. Returned
    // references into m_records stay valid until that record is erased.
    static const RunningTask kNone;
    const auto it = m_records.find(id);
    return it != m_records.end() ? it->second : kNone;
}

RunningTask *DownloadEngine::findRecord(qint64 id)
{
    const auto it = m_records.find(id);
    return it != m_records.end() ? &it->second : nullptr;
}

RunningTask &DownloadEngine::record(qint64 id)
{
    return m_records[id];
}

DownloadTask *DownloadEngine::takeLiveTask(qint64 id)
{
    RunningTask *r = findRecord(id);
    return r ? std::exchange(r->task, nullptr) : nullptr;
}

void DownloadEngine::retireRecord(qint64 id)
{
    RunningTask *r = findRecord(id);
    if (!r)
        return;
    // Only run state is reset here; retryTimers, probeThread and mergeProcess are left for
    // dropRecordIfUnused.
    multiThread->disposeWorkers(std::exchange(r->workers, {}));
    r->outstanding.reset();
    r->stopping = false;
    r->rebeginAfterStop = false;
    r->restartFromZero = false;
    r->lastTickDownloaded.reset();
    r->connectionCap.reset();
    r->pendingSegments.clear();
    r->rangeOverflowCount = 0;
    dropRecordIfUnused(id);
}

void DownloadEngine::dropRecordIfUnused(qint64 id)
{
    auto it = m_records.find(id);
    if (it == m_records.end() || it->second.task || it->second.retiring)
        return;
    // Nothing of this id may act later on a task adopted under it again: a waiting retry would
    // count down that task's transfers, and a merge would run on for nobody.
    endMergeProcess(id, 2000);
    for (QTimer *timer : std::as_const(it->second.retryTimers)) {
        timer->stop();
        timer->deleteLater();
    }
    // The reset clears every counter and timer list but keeps probeThread, so hasPendingWork still
    // reports the id as busy.
    if (QThread *probe = it->second.probeThread) {
        it->second = RunningTask();
        it->second.probeThread = probe;
        return;
    }
    m_records.erase(it);
}

void DownloadEngine::setSpeedLimit(qint64 bytesPerSecond)
{
    // Negative limits clamp to zero, e.g. -1 stores 0.
    globalSpeedLimit = bytesPerSecond < 0 ? 0 : bytesPerSecond;
}

void DownloadEngine::announceState(DownloadTask *task)
{
    emit taskStateChanged(task->id);
    emit taskUpdated(task->id);
}

void DownloadEngine::failTask(DownloadTask *task, const QString &error)
{
    task->status = DownloadTask::Failed;
    task->errorText = error;
    // The state change is announced before taskFinished(false), so listeners see Failed when the
    // finish arrives.
    announceState(task);
    emit taskFinished(task->id, false);
}
