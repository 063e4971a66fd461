#include "taskactions.h"

#include "engine/downloadengine.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QFile>
#include <QTimer>

#include <memory>

TaskActions::TaskActions(DownloadEngine &engine, Database &database, TaskListModel &list,
    UniqueName uniqueName, StopQueue stopQueue, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_database(database)
    , m_list(list)
    , m_uniqueName(std::move(uniqueName))
    , m_stopQueue(std::move(stopQueue))
{
}

DownloadTask *TaskActions::liveOrAdopted(qint64 id)
{
    return m_engine.findOrAdopt(id);
}

void TaskActions::redownloadTask(qint64 id)
{
    if (m_pendingRedownloads.contains(id))
        return;
    DownloadTask *task = liveOrAdopted(id);
    if (!task)
        return;
    // Chosen while the task still holds its name, so the new name always moves on.
    const QString newName = m_uniqueName(task->fileName, task->savePath);
    m_engine.cancelTask(id);

    // The old transfers still report and the cancelled task is released later; the restart
    // waits until all of that is over, so neither can touch the new run.
    m_pendingRedownloads.insert(id, newName);
    if (!m_redownloadTimer) {
        m_redownloadTimer = new QTimer(this);
        m_redownloadTimer->setInterval(m_redownloadPollMs);
        connect(m_redownloadTimer, &QTimer::timeout, this, &TaskActions::continueRedownloads);
    }
    m_redownloadTimer->start();
}

void TaskActions::continueRedownloads()
{
    for (auto it = m_pendingRedownloads.begin(); it != m_pendingRedownloads.end();) {
        if (m_engine.hasPendingWork(it.key())) {
            ++it;
            continue;
        }
        const qint64 id = it.key();
        const QString name = it.value();
        it = m_pendingRedownloads.erase(it);
        // Queued behind every release posted while the old run wound down.
        QTimer::singleShot(0, this, [this, id, name] { finishRedownload(id, name); });
    }
    if (m_pendingRedownloads.isEmpty())
        m_redownloadTimer->stop();
}

void TaskActions::finishRedownload(qint64 id, const QString &newName)
{
    if (m_engine.hasPendingWork(id)) {
        // Started again meanwhile (a resume from the window): wait for that run to go, too.
        m_pendingRedownloads.insert(id, newName);
        m_redownloadTimer->start();
        return;
    }
    std::unique_ptr<DownloadTask> task(m_database.loadTask(id));
    if (!task)
        return;
    const QString oldPath = task->fullPath();
    QFile::remove(oldPath);
    QFile::remove(oldPath + QStringLiteral(".part"));
    m_engine.removeSideFile(oldPath);
    if (!task->tempVideoPath.isEmpty())
        QFile::remove(task->tempVideoPath);
    if (!task->tempAudioPath.isEmpty())
        QFile::remove(task->tempAudioPath);

    task->fileName = newName;
    task->totalBytes = 0;
    task->downloaded = 0;
    task->supportsRanges = true;
    task->speed = 0;
    task->etaSeconds = -1;
    task->errorText.clear();
    task->status = DownloadTask::Queued;
    task->clearSegments();
    m_database.saveTask(task.get());
    task.reset();

    // The id may still be listed with what it showed before.
    m_list.refreshTask(id);
    m_list.onTaskAdded(id);
    m_engine.startTask(id);
    emit tasksChanged();
}

void TaskActions::deleteTask(qint64 id, bool deleteFiles)
{
    m_engine.removeTask(id, deleteFiles);
    m_list.onTaskRemoved(id);
    emit tasksChanged();
}

void TaskActions::stopAll()
{
    // Every category at once: active downloads of the home list and the queues, and torrents
    // including those seeding.
    stopCategories(true, true, true);
}

void TaskActions::stopCategories(bool stopHome, bool stopQueue, bool stopTorrent)
{
    if (!stopHome && !stopQueue && !stopTorrent)
        stopHome = stopQueue = stopTorrent = true;
    if (stopQueue && m_stopQueue)
        m_stopQueue();
    const QList<qint64> ids = m_engine.liveTaskIds();
    for (qint64 id : ids) {
        DownloadTask *task = m_engine.task(id);
        if (!task)
            continue;
        const bool active = DownloadTask::isActiveStatus(task->status);
        bool pause = false;
        if (!task->isTorrent)
            pause = active && (task->queueId < 1 ? stopHome : stopQueue);
        else
            pause = stopTorrent && (active || task->status == DownloadTask::Completed);
        if (!pause)
            continue;
        m_engine.pauseTask(id);
        if (DownloadTask *still = m_engine.task(id))
            m_database.saveTask(still);
    }
    m_database.pauseActiveTasks(stopHome, stopQueue, stopTorrent);
    emit stopAllConfirmed(stopHome, stopQueue, stopTorrent);
    emit tasksChanged();
}
