// The refresh wait and fresh links: each works on the live task and, where the task is only
// stored, on the task taken into the engine, and leaves store, engine and list in step.

#include "app/linkrefresh.h"

#include "engine/downloadengine.h"
#include "engine/forwardedheaders.h"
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

LinkRefresh::LinkRefresh(
    Database &store_, DownloadEngine &engine_, std::function<bool(const QUrl &)> openPage_, QObject *parent)
    : QObject(parent)
    , store(store_)
    , engine(engine_)
    , openPage(std::move(openPage_))
{
}

void LinkRefresh::setWaitingTaskId(qint64 id)
{
    if (id == m_waitingTaskId)
        return;
    m_waitingTaskId = id;
    emit waitingTaskIdChanged(id);
}

void LinkRefresh::startWaiting(qint64 taskId)
{
    std::unique_ptr<DownloadTask> storedCopy;
    const DownloadTask *task = engine.task(taskId);
    if (!task) {
        storedCopy.reset(store.loadTask(taskId));
        task = storedCopy.get();
    }
    if (!task)
        return;
    if (isTransferring(task->status))
        engine.pauseTask(taskId);
    setWaitingTaskId(taskId);

    const QString page = refreshPage(task);
    if (page.isEmpty())
        return;
    const QString scheme = QUrl(page, QUrl::TolerantMode).scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        qWarning().noquote() << "[AppController] Blocked openUrl with unsafe scheme:" << scheme;
        return;
    }
    qDebug().noquote() << "[AppController] Opening page URL for task refresh:" << page;
    openPage(QUrl(page, QUrl::TolerantMode));
}

void LinkRefresh::cancelWaiting()
{
    setWaitingTaskId(0);
}

void LinkRefresh::refreshTaskUrl(qint64 taskId, const QString &newUrl)
{
    if (newUrl.isEmpty())
        return;
    if (DownloadTask *task = engine.findOrAdopt(taskId))
        restartWithUrl(task, newUrl, QString(), QString());
}

void LinkRefresh::handOver(
    qint64 taskId, const QString &url, const QString &cookies, const QString &headersJson)
{
    DownloadTask *task = engine.findOrAdopt(taskId);
    if (!task) {
        // Nothing can take the link: saying it was applied would be untrue.
        qWarning() << "[AppController] refresh: task" << taskId
                   << "no longer exists; the new link was dropped";
        return;
    }
    restartWithUrl(task, url, cookies, headersJson);
    emit notificationRequested(
        tr("Download URL Refreshed"), tr("The download has been resumed with the new URL."));
}

void LinkRefresh::restartWithUrl(
    DownloadTask *task, const QString &url, const QString &cookies, const QString &headersJson)
{
    const qint64 id = task->id;
    if (isTransferring(task->status))
        engine.pauseTask(id);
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
    store.saveTask(task);
    emit engine.taskStateChanged(id);
    emit engine.taskUpdated(id);
    emit tasksChanged();
    engine.resumeTask(id);
}
