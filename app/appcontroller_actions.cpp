// The user's actions on tasks: downloading a task again, deleting it, and stopping everything
// or chosen categories. Each works on the live task and, where the task is only stored, on its
// row, and leaves store, engine and list in step.

#include "appcontroller.h"

#include "engine/downloadengine.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QFile>
#include <QTimer>

#include <memory>

namespace {

// How often a re-download looks whether the old transfers have all reported.
constexpr int kRedownloadPollMs = 20;

} // namespace

void AppController::redownloadTask(qlonglong id)
{
    if (pendingRedownloads.contains(id))
        return;
    DownloadTask *task = liveOrAdopted(id);
    if (!task)
        return;
    // Chosen while the task still holds its name, so the new name always moves on.
    const QString newName = getUniqueFilename(task->fileName, task->savePath);
    engine->cancelTask(id);

    // The old transfers still report and the cancelled task is released later; the restart
    // waits until all of that is over, so neither can touch the new run.
    pendingRedownloads.insert(id, newName);
    if (!redownloadTimer) {
        redownloadTimer = new QTimer(this);
        redownloadTimer->setInterval(kRedownloadPollMs);
        connect(redownloadTimer, &QTimer::timeout, this, &AppController::continueRedownloads);
    }
    redownloadTimer->start();
}

void AppController::continueRedownloads()
{
    for (auto it = pendingRedownloads.begin(); it != pendingRedownloads.end();) {
        if (engine->hasPendingWork(it.key())) {
            ++it;
            continue;
        }
        const qint64 id = it.key();
        const QString name = it.value();
        it = pendingRedownloads.erase(it);
        // Queued behind every release posted while the old run wound down.
        QTimer::singleShot(0, this, [this, id, name] { finishRedownload(id, name); });
    }
    if (pendingRedownloads.isEmpty())
        redownloadTimer->stop();
}

void AppController::finishRedownload(qint64 id, const QString &newName)
{
    if (engine->hasPendingWork(id)) {
        // Started again meanwhile (a resume from the window): wait for that run to go, too.
        pendingRedownloads.insert(id, newName);
        redownloadTimer->start();
        return;
    }
    std::unique_ptr<DownloadTask> task(database ? database->loadTask(id) : nullptr);
    if (!task)
        return;
    const QString oldPath = task->fullPath();
    QFile::remove(oldPath);
    QFile::remove(oldPath + QStringLiteral(".part"));
    QFile::remove(oldPath + QStringLiteral(".part.meta"));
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
    database->saveTask(task.get());
    task.reset();

    taskModel->onTaskAdded(id);
    engine->startTask(id);
    emit tasksChanged();
}

void AppController::deleteTask(qlonglong id, bool deleteFiles)
{
    engine->removeTask(id, deleteFiles);
    taskModel->onTaskRemoved(id);
    emit tasksChanged();
}

void AppController::stopAll()
{
    // Every category at once: active downloads of the home list and the queues, and torrents
    // including those seeding.
    stopCategories(true, true, true);
}

void AppController::stopCategories(bool stopHome, bool stopQueue, bool stopTorrent)
{
    if (!stopHome && !stopQueue && !stopTorrent)
        stopHome = stopQueue = stopTorrent = true;
    if (stopQueue)
        setQueueActive(false);
    const QList<qint64> ids = engine->liveTaskIds();
    for (qint64 id : ids) {
        DownloadTask *task = engine->task(id);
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
        engine->pauseTask(id);
        if (DownloadTask *still = engine->task(id))
            database->saveTask(still);
    }
    database->pauseActiveTasks(stopHome, stopQueue, stopTorrent);
    emit stopAllConfirmed(stopHome, stopQueue, stopTorrent);
    emit tasksChanged();
}
