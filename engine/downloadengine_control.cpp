// Pausing, cancelling, releasing and removing tasks.

#include "downloadengine.h"

#include "downloadmultithread.h"
#include "downloadworker.h"

#include "enginehost.h"
#include "mediasteps.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <memory>
#include <utility>

void DownloadEngine::stopRetryTimers(qint64 id)
{
    RunningTask *r = findRecord(id);
    if (!r || r->retryTimers.isEmpty())
        return;
    const QList<QTimer *> timers = std::exchange(r->retryTimers, {});
    DownloadTask *task = r->task;
    for (QTimer *timer : timers) {
        timer->stop();
        timer->deleteLater();
        r->outstanding = qMax(0, r->outstanding.value_or(0) - 1);
        if (task)
            task->activeWorkers.fetch_sub(1);
    }
}

void DownloadEngine::endMergeProcess(qint64 id, int waitMs)
{
    if (m_media)
        m_media->stopRun(id, waitMs);
    RunningTask *r = findRecord(id);
    QProcess *process = r ? std::exchange(r->mergeProcess, nullptr) : nullptr;
    if (!process)
        return;
    process->kill();
    process->waitForFinished(waitMs);
    process->deleteLater();
}

void DownloadEngine::pauseTask(qint64 id)
{
    DownloadTask *task = peek(id).task;
    if (!task) {
        Database *db = database();
        if (!db)
            return;
        std::unique_ptr<DownloadTask> stored(db->loadTask(id));
        // Only a row that promises activity is rewritten: a finished or failed download stays
        // as it was stored.
        if (!stored || !DownloadTask::isActiveStatus(stored->status))
            return;
        stored->status = DownloadTask::Paused;
        db->saveTask(stored.get());
        emit taskStateChanged(id);
        return;
    }
    if (task->isTorrent) {
        pauseTorrent(task);
        return;
    }
    if (!DownloadTask::isActiveStatus(task->status))
        return;
    task->status = DownloadTask::Paused;
    record(id).stopping = true;
    announceState(task);
    stopRetryTimers(id);
    endMergeProcess(id, 30000);
    if (peek(id).probeThread)
        return;
    const QList<DownloadWorker *> running = peek(id).workers;
    for (DownloadWorker *w : running) {
        w->requestPause();
        multiThread->removeWorker(w);
    }
    // A pause that found nothing running (only waiting retries, now stopped) has no report left
    // to come; bring the task to rest now.
    const RunningTask &r = peek(id);
    if (r.outstanding && *r.outstanding - r.pendingSegments.size() <= 0)
        settleIfIdle(task);
}

void DownloadEngine::cancelTask(qint64 id)
{
    DownloadTask *task = peek(id).task;
    if (!task)
        return;
    if (task->isTorrent) {
        cancelTorrent(task);
        return;
    }
    stopRetryTimers(id);
    cancelTransfers(task);
}

// Stops an HTTP task's transfers and any merge for good; the task becomes Cancelled.
void DownloadEngine::cancelTransfers(DownloadTask *task)
{
    stopWorkers(task->id);
    task->status = DownloadTask::Cancelled;
    announceState(task);
    endMergeProcess(task->id, 2000);
}

void DownloadEngine::releaseTask(qint64 id)
{
    DownloadTask *task = peek(id).task;
    if (!task)
        return;
    if (task->isTorrent && task->status == DownloadTask::Completed) {
        const bool seedingAllowed = !m_host || m_host->seedingAllowed();
        if (seedingAllowed) {
            qDebug() << "[releaseTask] Seeding enabled, keeping Completed torrent active in memory:" << id;
            return;
        }
        qWarning() << "[releaseTask] Seeding disabled, pausing Completed torrent before release:" << id;
        releaseTorrent(id, true);
    }
    if (task->isTorrent)
        releaseTorrent(id, false);
    if (outstandingCount(id) > 0) {
        cancelTask(id);
        DownloadTask *retiring = takeLiveTask(id);
        if (!retiring)
            return;
        record(id).retiring = retiring;
        return;
    }
    takeLiveTask(id);
    retireRecord(id);
    task->clearSegments();
    task->deleteLater();
}

void DownloadEngine::removeTask(qint64 id, bool deleteFiles)
{
    // A segment waiting for its retry goes with the task and is counted down now: its timer
    // would find no live task to retry, and the task would retire for ever.
    stopRetryTimers(id);
    DownloadTask *task = takeLiveTask(id);
    if (!task) {
        // A retiring task's files go when its last transfer reports.
        if (!peek(id).retiring)
            removeStoredTaskFiles(id, deleteFiles);
        emit taskRemoved(id);
        return;
    }
    if (task->isTorrent) {
        removeTorrent(task, deleteFiles);
        retireRecord(id);
        task->deleteLater();
        emit taskRemoved(id);
        return;
    }
    cancelTransfers(task);
    if (outstandingCount(id) > 0) {
        record(id).retiring = task;
    } else {
        removeFilesOfRemovedTask(task, deleteFiles);
        retireRecord(id);
        task->clearSegments();
        task->deleteLater();
    }
    emit taskRemoved(id);
}

void DownloadEngine::removeFilesOfRemovedTask(const DownloadTask *task, bool deleteFiles)
{
    removeTaskFiles(task, true);
    if (deleteFiles)
        QFile::remove(task->fullPath());
}

// A task that only the store holds (finished, or paused and released) is removed with the same
// file effects as a live task at rest. Its files are left alone when another task, live or
// stored, uses the same name in the same folder: they may be that task's by now.
void DownloadEngine::removeStoredTaskFiles(qint64 id, bool deleteFiles)
{
    Database *db = database();
    if (!db || !db->isOpen())
        return;
    const std::unique_ptr<DownloadTask> stored(db->loadTask(id));
    if (!stored || stored->isTorrent || stored->fileName.isEmpty() || !QDir::isAbsolutePath(stored->savePath))
        return;
    const auto sameName = [&stored](const DownloadTask *other) {
        return other->fileName == stored->fileName && other->savePath == stored->savePath;
    };
    // Files another task may use, or that the store cannot vouch for, stay.
    bool known = true;
    const auto holdsSameName = [&sameName](const auto &entry) {
        const RunningTask &r = entry.second;
        return (r.task && sameName(r.task)) || (r.retiring && sameName(r.retiring));
    };
    const bool claimed = std::any_of(m_records.cbegin(), m_records.cend(), holdsSameName)
        || db->hasTaskNamed(stored->savePath, { stored->fileName }, id, false, &known) || !known;
    if (claimed) {
        qInfo().noquote() << "[DownloadEngine] task" << id << "removed; its files stay: another task uses"
                          << stored->fullPath();
        return;
    }
    removeFilesOfRemovedTask(stored.get(), deleteFiles);
}
