// Which tasks and URLs belong to a supported video site, and where their source page is.

#include "downloadengine.h"

#include "tasks/downloadtask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLatin1String>

namespace {

struct SitePattern
{
    QLatin1String text;
    bool watch; // a page whose media can be extracted again
};

// Tested in order; each is a case-insensitive substring of the whole URL text.
const SitePattern kSitePatterns[] = {
    { QLatin1String("youtube.com/watch"), true },
    { QLatin1String("youtu.be/"), true },
    { QLatin1String("youtube.com/shorts"), true },
    { QLatin1String("youtube.com/playlist"), false },
    { QLatin1String("facebook.com"), true },
    { QLatin1String("fb.watch"), true },
    { QLatin1String("fb.com"), true },
    { QLatin1String("instagram.com"), true },
    { QLatin1String("tiktok.com"), true },
};

bool matchesSite(const QString &url, bool watchOnly)
{
    if (url.isEmpty())
        return false;
    for (const SitePattern &p : kSitePatterns) {
        if ((!watchOnly || p.watch) && url.contains(p.text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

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

bool DownloadEngine::isYoutubeWatchUrl(const QString &url)
{
    return matchesSite(url, true);
}

QString DownloadEngine::youtubeReextractUrl(const DownloadTask *task)
{
    if (!task)
        return QString();
    const QString page = qvHeaderValue(task->headersJson, QStringLiteral("__qv_page_url"));
    if (isYoutubeWatchUrl(page))
        return page;
    if (isYoutubeWatchUrl(task->originalUrl))
        return task->originalUrl;
    return QString();
}

bool DownloadEngine::taskIsYoutube(const DownloadTask *task)
{
    if (!task || task->isTorrent)
        return false;
    if (!task->originalUrl.isEmpty() && matchesSite(task->originalUrl, false))
        return true;
    if (matchesSite(task->url, false))
        return true;
    return !youtubeReextractUrl(task).isEmpty();
}
