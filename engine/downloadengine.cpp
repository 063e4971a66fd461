#include "downloadengine.h"

#include "downloadmultithread.h"
#include "downloadworker.h"
#include "probelink.h"

#include "enginehost.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>

DownloadEngine::DownloadEngine(QObject *parent)
    : QObject(parent)
    , m_probeLink(std::make_shared<ProbeLink>(this))
{
    curl_global_init(CURL_GLOBAL_ALL);

    multiThread = new DownloadMultiThread(this);
    multiThread->start(QThread::InheritPriority);
    connect(multiThread, &DownloadMultiThread::workerFinished, this, &DownloadEngine::onWorkerFinished);

    tickTimer.setInterval(250);
    connect(&tickTimer, &QTimer::timeout, this, &DownloadEngine::onTickProgress);
    tickTimer.start();

    watchdogTimer.setInterval(300000);
    connect(&watchdogTimer, &QTimer::timeout, this, &DownloadEngine::onGcTick);
    watchdogTimer.start();

    reapOrphanedMergeProcesses();
}

DownloadEngine::~DownloadEngine()
{
    // From here on every probe transfer aborts at its next progress callback, and no probe
    // result can reach this object any more.
    m_probeLink->detach();

    tickTimer.stop();
    watchdogTimer.stop();

    // Downloads this teardown interrupts get their side files rewritten once the transfers have
    // stopped: each transfer's end forces its last bytes to disk, so the files then record all
    // that is on disk instead of what the last progress tick saw.
    QList<qint64> interrupted;
    const QList<qint64> ids = tasks.keys();
    for (qint64 id : ids) {
        DownloadTask *t = tasks.value(id);
        if (!t || t->isTorrent)
            continue;
        if (!workers.value(id).isEmpty() && !t->segments.isEmpty() && !restartFromZero.contains(id))
            interrupted.append(id);
        cancelTask(id);
    }

    if (multiThread) {
        multiThread->requestStop();
        multiThread->wait();
    }
    for (qint64 id : std::as_const(interrupted)) {
        DownloadTask *t = tasks.value(id);
        if (t && !t->segments.isEmpty())
            saveSessionMeta(t);
    }

    for (const QList<DownloadWorker *> &list : std::as_const(workers))
        qDeleteAll(list);
    workers.clear();

    for (const QList<QTimer *> &list : std::as_const(retryTimers)) {
        for (QTimer *timer : list) {
            timer->stop();
            delete timer;
        }
    }
    retryTimers.clear();

    bool probeStillRunning = false;
    for (QThread *thread : std::as_const(probeThreads)) {
        if (thread->isRunning() && !thread->wait(10000))
            probeStillRunning = true;
    }
    for (QThread *thread : std::as_const(verifyThreads)) {
        if (thread->isRunning())
            thread->wait(10000);
    }

    qDeleteAll(retiringTasks);
    retiringTasks.clear();
    qDeleteAll(tasks);
    tasks.clear();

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
    QDir().mkpath(savePath);

    tasks.insert(t->id, t);
    emit taskAdded(t->id);
    if (startNow)
        startTask(t->id);
    return t->id;
}

void DownloadEngine::setSpeedLimit(qint64 bytesPerSecond)
{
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
    announceState(task);
    emit taskFinished(task->id, false);
}
