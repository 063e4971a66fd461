// Pausing, cancelling, releasing and removing tasks.

#include "downloadengine.h"

#include "downloadmultithread.h"
#include "downloadworker.h"

#include "enginehost.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <memory>

void DownloadEngine::stopRetryTimers(qint64 id)
{
    if (!retryTimers.contains(id))
        return;
    const QList<QTimer *> timers = retryTimers.take(id);
    DownloadTask *task = tasks.value(id);
    for (QTimer *timer : timers) {
        timer->stop();
        timer->deleteLater();
        outstandingSegments.insert(id, qMax(0, outstandingSegments.value(id) - 1));
        if (task)
            task->activeWorkers.fetch_sub(1);
    }
}

void DownloadEngine::endMergeProcess(qint64 id, int waitMs)
{
    QProcess *process = mergeProcesses.take(id);
    if (!process)
        return;
    process->kill();
    process->waitForFinished(waitMs);
    process->deleteLater();
}

void DownloadEngine::dropTaskEntries(qint64 id)
{
    outstandingSegments.remove(id);
    stoppingTasks.remove(id);
    rebeginAfterStop.remove(id);
    restartFromZero.remove(id);
    lastTickDownloaded.remove(id);
    rangeConnectionCap.remove(id);
    pendingSegments.remove(id);
    rangeOverflowCount.remove(id);
}

// A torrent leaves the running states without transfers of ours to wind down.
static void haltTorrent(DownloadTask *task, int status)
{
    task->status = status;
    task->speed = 0;
    task->uploadSpeed = 0;
}

void DownloadEngine::pauseTask(qint64 id)
{
    DownloadTask *task = tasks.value(id);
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
        haltTorrent(task, DownloadTask::Paused);
        announceState(task);
        return;
    }
    if (!DownloadTask::isActiveStatus(task->status))
        return;
    task->status = DownloadTask::Paused;
    stoppingTasks.insert(id, true);
    announceState(task);
    stopRetryTimers(id);
    endMergeProcess(id, 30000);
    if (probeThreads.contains(id))
        return;
    for (DownloadWorker *w : workers.value(id)) {
        w->requestPause();
        multiThread->removeWorker(w);
    }
    // A pause that found nothing running (only waiting retries, now stopped) has no report left
    // to come; bring the task to rest now.
    if (outstandingSegments.contains(id)
        && outstandingSegments.value(id) - pendingSegments.value(id).size() <= 0)
        settleIfIdle(task);
}

void DownloadEngine::cancelTask(qint64 id)
{
    DownloadTask *task = tasks.value(id);
    if (!task)
        return;
    if (task->isTorrent) {
        haltTorrent(task, DownloadTask::Cancelled);
        announceState(task);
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
    DownloadTask *task = tasks.value(id);
    if (!task)
        return;
    if (task->isTorrent && task->status == DownloadTask::Completed) {
        const bool seedingAllowed = !m_host || m_host->seedingAllowed();
        if (seedingAllowed) {
            qDebug() << "[releaseTask] Seeding enabled, keeping Completed torrent active in memory:" << id;
            return;
        }
        qWarning() << "[releaseTask] Seeding disabled, pausing Completed torrent before release:" << id;
    }
    if (outstandingSegments.value(id) > 0) {
        cancelTask(id);
        DownloadTask *retiring = tasks.take(id);
        if (!retiring)
            return;
        retiringTasks.insert(id, retiring);
        return;
    }
    tasks.remove(id);
    deleteWorkersOf(id);
    dropTaskEntries(id);
    retryTimers.remove(id);
    task->clearSegments();
    task->deleteLater();
}

void DownloadEngine::removeTask(qint64 id, bool deleteFiles)
{
    // A segment waiting for its retry goes with the task and is counted down now: its timer
    // would find no live task to retry, and the task would retire for ever.
    stopRetryTimers(id);
    DownloadTask *task = tasks.take(id);
    if (!task) {
        // A retiring task's files go when its last transfer reports.
        if (!retiringTasks.contains(id))
            removeStoredTaskFiles(id, deleteFiles);
        emit taskRemoved(id);
        return;
    }
    if (task->isTorrent) {
        haltTorrent(task, DownloadTask::Cancelled);
        dropTaskEntries(id);
        task->deleteLater();
        emit taskRemoved(id);
        return;
    }
    cancelTransfers(task);
    if (outstandingSegments.value(id) > 0) {
        retiringTasks.insert(id, task);
    } else {
        removeFilesOfRemovedTask(task, deleteFiles);
        deleteWorkersOf(id);
        dropTaskEntries(id);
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
    const bool claimed = std::any_of(tasks.cbegin(), tasks.cend(), sameName)
        || std::any_of(retiringTasks.cbegin(), retiringTasks.cend(), sameName)
        || db->hasTaskNamed(stored->savePath, { stored->fileName }, id, false, &known) || !known;
    if (claimed) {
        qInfo().noquote() << "[DownloadEngine] task" << id << "removed; its files stay: another task uses"
                          << stored->fullPath();
        return;
    }
    removeFilesOfRemovedTask(stored.get(), deleteFiles);
}
