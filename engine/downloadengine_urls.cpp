// The private values a task's headers carry, and the video-site questions of the engine, which
// the video-site rules its owner set answer.

#include "downloadengine.h"

#include "engine/videositerules.h"
#include "tasks/downloadtask.h"

#include <QJsonDocument>
#include <QJsonObject>

QString DownloadEngine::qvHeaderValue(const QString &headersJson, const QString &key)
{
    if (headersJson.isEmpty())
        return QString();
    const QJsonDocument doc = QJsonDocument::fromJson(headersJson.toUtf8());
    if (!doc.isObject())
        return QString();
    const QJsonValue v = doc.object().value(key);
    return v.isString() ? v.toString() : QString();
}

bool DownloadEngine::isYoutubeWatchUrl(const QString &url) const
{
    return m_videoSites && m_videoSites->isWatchUrl(url);
}

QString DownloadEngine::youtubeReextractUrl(const DownloadTask *task) const
{
    return m_videoSites ? m_videoSites->reextractUrl(task) : QString();
}

bool DownloadEngine::taskIsYoutube(const DownloadTask *task) const
{
    return m_videoSites && m_videoSites->isVideoSiteTask(task);
}
