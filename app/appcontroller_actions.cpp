// The user's actions on tasks: waiting for and applying a fresh link here; downloading a task
// again, deleting it, and stopping everything or chosen categories forward to the task actions.

#include "appcontroller.h"

#include "app/taskactions.h"
#include "engine/downloadengine.h"
#include "engine/forwardedheaders.h"
#include "platform/desktop.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QJsonDocument>
#include <QJsonObject>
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

DownloadTask *AppController::liveOrAdopted(qint64 id)
{
    return taskActions->liveOrAdopted(id);
}

void AppController::redownloadTask(qlonglong id)
{
    taskActions->redownloadTask(id);
}

void AppController::deleteTask(qlonglong id, bool deleteFiles)
{
    taskActions->deleteTask(id, deleteFiles);
}

void AppController::stopAll()
{
    taskActions->stopAll();
}

void AppController::stopCategories(bool stopHome, bool stopQueue, bool stopTorrent)
{
    taskActions->stopCategories(stopHome, stopQueue, stopTorrent);
}
