// The user's actions on tasks: waiting for and applying a fresh link, downloading a task again,
// deleting it, and stopping everything or chosen categories. Each works on the live task and,
// where the task is only stored, on its row, and leaves store, engine and list in step.

#include "appcontroller.h"

#include "engine/downloadengine.h"
#include "engine/forwardedheaders.h"
#include "platform/desktop.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

bool isTransferring(int status)
{
    return status == DownloadTask::Preparing || status == DownloadTask::Downloading
        || status == DownloadTask::Reconnecting || status == DownloadTask::Resuming;
}

// The page a task's link came from: the first page-URL key of its headers, else its links.
QString refreshPage(const DownloadTask *task)
{
    if (!task->headersJson.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(task->headersJson.toUtf8());
        const QJsonObject headers = doc.object();
        for (const char *key : { "__qv_page_url", "Referer", "referer" }) {
            const QString value = headers.value(QLatin1String(key)).toString();
            if (!value.isEmpty())
                return value;
        }
    }
    return task->url.isEmpty() ? task->originalUrl : task->url;
}

} // namespace

void AppController::startUrlRefreshWaiting(qlonglong taskId)
{
    std::unique_ptr<DownloadTask> storedCopy;
    const DownloadTask *task = engine->task(taskId);
    if (!task && database) {
        storedCopy.reset(database->loadTask(taskId));
        task = storedCopy.get();
    }
    if (!task)
        return;
    if (isTransferring(task->status))
        engine->pauseTask(taskId);
    setRefreshWaitingTaskId(taskId);

    const QString page = refreshPage(task);
    if (page.isEmpty())
        return;
    const QString scheme = QUrl(page, QUrl::TolerantMode).scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        qWarning().noquote() << "[AppController] Blocked openUrl with unsafe scheme:" << scheme;
        return;
    }
    qDebug().noquote() << "[AppController] Opening page URL for task refresh:" << page;
    desktopServices()->openUrl(QUrl(page, QUrl::TolerantMode));
}

void AppController::cancelUrlRefreshWaiting()
{
    setRefreshWaitingTaskId(0);
}

void AppController::refreshTaskUrl(qlonglong taskId, const QString &newUrl)
{
    if (newUrl.isEmpty())
        return;
    if (DownloadTask *task = liveOrAdopted(taskId))
        restartWithUrl(task, newUrl, QString(), QString());
}

void AppController::restartWithUrl(
    DownloadTask *task, const QString &url, const QString &cookies, const QString &headersJson)
{
    const qint64 id = task->id;
    if (isTransferring(task->status))
        engine->pauseTask(id);
    // The task's cookie and headers are the old link's site session: they follow a fresh link of
    // the same site, never one elsewhere.
    const bool sameSite = sameOrigin(DownloadEngine::forwardingOriginUrl(task), url);
    task->url = url;
    task->originalUrl = url;
    task->errorText.clear();
    if (!cookies.isEmpty())
        task->cookies = cookies;
    else if (!sameSite)
        task->cookies.clear();
    if (!headersJson.isEmpty())
        task->headersJson = headersJson;
    else if (!sameSite)
        task->headersJson = headersForAnotherSite(task->headersJson);
    task->status = DownloadTask::Paused;
    database->saveTask(task);
    emit engine->taskStateChanged(id);
    emit engine->taskUpdated(id);
    emit tasksChanged();
    engine->resumeTask(id);
}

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
        redownloadTimer->setInterval(services.redownloadPollMs);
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
