// Download intake: turning a requested URL into a task (or handing it to a task that waits for
// a fresh link, or to the torrent side), and the requests that arrive from outside the window:
// browser intercepts, arguments of a second start and the program's own link scheme.

#include "appcontroller.h"

#include "engine/downloadengine.h"
#include "media/videosites.h"
#include "platform/desktop.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace {

// Hosts whose links may be video-site pages or their media streams.
const char *const kVideoHosts[] = { "youtube.com", "youtu.be", "googlevideo.com", "facebook.com", "fb.watch",
    "fb.com", "fbcdn.net", "instagram.com", "cdninstagram.com", "tiktok.com", "tiktokcdn.com", "tiktokv.com",
    "tiktokcdn-us.com" };

// The video sites the extractor accepts.
const char *const kAllowed[]
    = { "youtube.com", "youtu.be", "facebook.com", "fb.watch", "fb.com", "instagram.com", "tiktok.com" };

// Names that are certainly not torrents, whatever the rest of the link says.
const char *const kNotTorrentSuffixes[] = { ".zip", ".rar", ".7z", ".exe", ".msi", ".mp4", ".mkv", ".avi",
    ".mp3", ".pdf", ".iso", ".dmg", ".apk", ".tar", ".gz", ".jpg", ".png", ".doc", ".docx", ".txt" };

struct BrowserEntry
{
    const char *name;
    const char *page;
    QStringList executables; // looked up on PATH in this order
};

const BrowserEntry kBrowsers[] = {
    { "chrome", "chrome://extensions/",
        { QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable"), QStringLiteral("chromium"),
            QStringLiteral("chromium-browser") } },
    { "edge", "edge://extensions/",
        { QStringLiteral("microsoft-edge"), QStringLiteral("microsoft-edge-stable") } },
    { "brave", "brave://extensions/", { QStringLiteral("brave-browser"), QStringLiteral("brave") } },
    { "opera", "opera://extensions/", { QStringLiteral("opera") } },
};

constexpr qint64 kDuplicateWindowMs = 2000;

// Splits "URL|codec=NAME" into the URL and the codec; without the suffix the codec is `fallback`.
// A text that begins with the marker is all URL.
QPair<QString, QString> splitCodec(const QString &text, const QString &fallback)
{
    const qsizetype at = text.indexOf(QLatin1String("|codec="));
    if (at <= 0)
        return { text, fallback };
    return { text.left(at), text.mid(at + 7) };
}

// True for a link the HTTP engine can fetch: an http or https URL with a host, or text that
// names no scheme at all ("example.com/f.zip", "host:8080/f.zip"), which is read as http. Any
// other scheme (ftp:, file:, javascript:, data:, ...) could never download.
bool isHttpLink(const QString &link)
{
    const QString text = link.trimmed();
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty())
        return true;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    // "host:port/path" parses as a scheme named after the host.
    const QString rest = text.mid(scheme.size() + 1);
    return !rest.isEmpty() && rest.at(0).isDigit();
}

} // namespace

bool AppController::isAllowedExtractorHost(const QString &host)
{
    const QString h = host.toLower();
    for (const char *domain : kAllowed) {
        if (qv::media::hostIsOrUnder(h, domain))
            return true;
    }
    return false;
}

void AppController::setRefreshWaitingTaskId(qlonglong id)
{
    if (id == m_refreshWaitingTaskId)
        return;
    m_refreshWaitingTaskId = id;
    emit refreshWaitingTaskIdChanged(id);
}

DownloadTask *AppController::liveOrAdopted(qint64 id)
{
    if (DownloadTask *task = engine->task(id))
        return task;
    if (!database)
        return nullptr;
    DownloadTask *stored = database->loadTask(id);
    if (!stored)
        return nullptr;
    engine->adoptTask(stored);
    return engine->task(id);
}

qlonglong AppController::addDownload(const QString &rawUrl, const QString &filename, const QString &savePath,
    bool autoStart, const QString &cookies, const QString &headersJson, const QString &audioUrl)
{
    if (!pledgeAccepted())
        return -1;
    if (m_refreshWaitingTaskId > 0) {
        const qint64 waiting = m_refreshWaitingTaskId;
        handOverRefreshedUrl(waiting, rawUrl, cookies, headersJson,
            "[AppController] addDownload new URL for refresh task ID:");
        return waiting;
    }

    // The codec suffix goes before anything reads the URL.
    const auto [url, codec] = splitCodec(rawUrl, QString());
    if (checkAndHandleTorrent(url, filename, cookies, headersJson, QString()))
        return -1;
    if (!isHttpLink(url)) {
        qWarning().noquote() << "[AppController] refused a link that is not http or https:" << url.left(200);
        showNotification(tr("Link not supported"),
            tr("Only http and https links can be downloaded; this one cannot: %1").arg(url.left(200)));
        return -1;
    }

    QString name = DownloadTask::sanitizeFilename(filename.isEmpty() ? suggestFilename(url) : filename);
    const QString folder = resolveSavePath(name, savePath, false);
    name = getUniqueFilename(name, folder);

    QString pageUrl = DownloadEngine::qvHeaderValue(headersJson, QStringLiteral("__qv_page_url"));
    if (pageUrl.isEmpty())
        pageUrl = url;
    const QString quality = DownloadEngine::qvHeaderValue(headersJson, QStringLiteral("__qv_quality"));

    bool videoHost = !quality.isEmpty();
    const QString host = QUrl(url, QUrl::TolerantMode).host(QUrl::FullyDecoded).toLower();
    for (const char *domain : kVideoHosts)
        videoHost = videoHost || qv::media::hostIsOrUnder(host, domain);

    // A task that lives only in the store (and the list) until it starts.
    const auto newStoredTask = [&](const QString &taskUrl, qint64 queueId) {
        auto task = std::make_unique<DownloadTask>();
        task->id = engine->allocateTaskId();
        task->url = taskUrl;
        task->fileName = name;
        task->savePath = folder;
        task->status = DownloadTask::Queued;
        task->queueId = queueId;
        task->createdAt = services.clock();
        task->cookies = cookies;
        task->headersJson = headersJson;
        return task;
    };
    const auto storeAndAnnounce = [&](std::unique_ptr<DownloadTask> task) {
        const qint64 storedId = task->id;
        database->saveTask(task.get());
        task.reset();
        taskModel->onTaskAdded(storedId);
        if (autoStart)
            engine->startTask(storedId);
        return storedId;
    };

    qint64 id = -1;
    if (videoHost && DownloadEngine::isYoutubeWatchUrl(pageUrl)) {
        // A video page: resolved by the extractor when it starts.
        auto task = newStoredTask(pageUrl, autoStart ? 0 : 1);
        task->originalUrl = pageUrl;
        task->videoFormatId = quality;
        task->isVideoDownload = true;
        id = storeAndAnnounce(std::move(task));
    } else if (!autoStart || !audioUrl.isEmpty()) {
        // Kept for the queue, or a download with a separate audio stream.
        auto task = newStoredTask(url, 1);
        if (!audioUrl.isEmpty()) {
            const auto [audio, audioCodec] = splitCodec(audioUrl, QStringLiteral("aac"));
            task->audioUrl = audio;
            task->audioCodec = audioCodec;
            task->isVideoDownload = true;
            task->tempVideoPath = task->fullPath() + QStringLiteral(".video");
            task->tempAudioPath = task->fullPath() + QStringLiteral(".audio");
        }
        id = storeAndAnnounce(std::move(task));
    } else {
        id = engine->addTask(url, name, folder, true, cookies, headersJson, false);
        if (DownloadTask *task = engine->task(id)) {
            task->setProperty("videoCodec", codec);
            database->saveTask(task);
        }
    }

    postActionArmed = true;
    emit tasksChanged();
    return id;
}

void AppController::handOverRefreshedUrl(qint64 taskId, const QString &url, const QString &cookies,
    const QString &headersJson, const char *logText)
{
    setRefreshWaitingTaskId(0);
    qDebug().noquote() << logText << taskId << "New URL:" << url;

    DownloadTask *task = liveOrAdopted(taskId);
    if (!task) {
        // Nothing can take the link: saying it was applied would be untrue.
        qWarning() << "[AppController] refresh: task" << taskId
                   << "no longer exists; the new link was dropped";
        return;
    }
    // The codec suffix is the media side's note, never part of the link.
    restartWithUrl(task, splitCodec(url, QString()).first, cookies, headersJson);
    emit notificationRequested(
        tr("Download URL Refreshed"), tr("The download has been resumed with the new URL."));
}

bool AppController::isTorrentRoute(
    const QString &filePath, const QString &url, const QString &contentType) const
{
    if (url.startsWith(QLatin1String("magnet:"), Qt::CaseInsensitive)) {
        qDebug() << "[ROUTER] magnet link: torrent route";
        return true;
    }
    for (const char *suffix : kNotTorrentSuffixes) {
        if (filePath.endsWith(QLatin1String(suffix), Qt::CaseInsensitive)) {
            qDebug().noquote() << "[ROUTER] not a torrent by its name:" << filePath;
            return false;
        }
    }
    const bool torrent = filePath.endsWith(QLatin1String(".torrent"), Qt::CaseInsensitive)
        || url.contains(QLatin1String(".torrent?"), Qt::CaseInsensitive)
        || url.contains(QLatin1String(".torrent#"), Qt::CaseInsensitive)
        || url.endsWith(QLatin1String(".torrent"), Qt::CaseInsensitive)
        || contentType.trimmed().startsWith(QLatin1String("application/x-bittorrent"), Qt::CaseInsensitive);
    qDebug().noquote() << "[ROUTER]" << (torrent ? "torrent route:" : "ordinary download:") << filePath;
    return torrent;
}

QString AppController::cleanTorrentPathOrMagnet(const QString &input) const
{
    if (input.startsWith(QLatin1String("magnet:"), Qt::CaseInsensitive))
        return input;
    if (input.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QDir::toNativeSeparators(QUrl(input, QUrl::TolerantMode).toLocalFile());
    return input;
}

bool AppController::checkAndHandleTorrent(const QString &url, const QString &filename, const QString &cookies,
    const QString &headersJson, const QString &contentType)
{
    if (!torrentSupportEnabled())
        return false;
    const QString name = normalizeAndSuggestFilename(url, filename, headersJson);
    if (!isTorrentRoute(name, url, contentType))
        return false;
    const QString p = cleanTorrentPathOrMagnet(url);
    if (p.startsWith(QLatin1String("magnet:"), Qt::CaseInsensitive) || QFileInfo::exists(p)
        || QDir::isAbsolutePath(p)) {
        safeEmitShowTorrentImportDialog(p);
        return true;
    }
    // A remote .torrent: fetched as an ordinary download and imported when it has finished.
    const QString folder = resolveSavePath(QString(), QString(), true);
    const QString unique = getUniqueFilename(name, folder);
    const qint64 id = engine->addTask(url, unique, folder, true, cookies, headersJson, false);
    if (id < 1)
        return false;
    if (DownloadTask *task = engine->task(id))
        database->saveTask(task);
    showNotification(tr("Torrent Intercepted"), tr("Downloading torrent file in the background..."));
    qDebug().noquote() << "[AppController] Remote torrent download started automatically in Home tab for"
                       << url << "with task ID" << id;
    return true;
}

void AppController::safeEmitShowTorrentImportDialog(const QString &torrentPathOrMagnet)
{
    if (!isTorrentRoute(torrentPathOrMagnet, torrentPathOrMagnet, QString())) {
        qWarning() << "[AppController] refusing to open the torrent import for input that is no torrent";
        return;
    }
    if (torrentPathOrMagnet.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || torrentPathOrMagnet.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        addDownload(torrentPathOrMagnet);
        return;
    }
    emit showTorrentImportDialog(torrentPathOrMagnet);
}

void AppController::onUrlIntercepted(const QString &url, const QString &filename, qlonglong sizeHint,
    const QString &cookies, const QString &headersJson, const QString &mediaType, const QString &audioUrl)
{
    const qint64 now = services.clock().toMSecsSinceEpoch();
    if (url == lastInterceptUrl && now - lastInterceptTime < kDuplicateWindowMs) {
        qDebug().noquote() << "[AppController] Ignoring duplicate intercept for URL:" << url;
        return;
    }
    lastInterceptUrl = url;
    lastInterceptTime = now;

    if (m_refreshWaitingTaskId >= 1) {
        handOverRefreshedUrl(m_refreshWaitingTaskId, url, cookies, headersJson,
            "[AppController] Intercepted new URL for refresh task ID:");
        return;
    }
    if (checkAndHandleTorrent(url, filename, cookies, headersJson, mediaType))
        return;
    if (mediaType == QLatin1String("playlist")) {
        emit playlistIntercepted(url, cookies);
        return;
    }
    emit showAddDialog(url, normalizeAndSuggestFilename(url, filename, headersJson), sizeHint, cookies,
        headersJson, audioUrl);
}

void AppController::onArgumentsReceived(const QStringList &args)
{
    qDebug() << "[AppController] Single instance arguments received:" << args;
    bool handled = false;
    for (const QString &arg : args) {
        if (arg.startsWith(QLatin1String("quorvane://"), Qt::CaseInsensitive)) {
            handleCustomUrl(arg);
            handled = true;
            continue;
        }
        const QString p = cleanTorrentPathOrMagnet(arg);
        const bool magnet = p.startsWith(QLatin1String("magnet:"), Qt::CaseInsensitive);
        if (magnet || (p.endsWith(QLatin1String(".torrent"), Qt::CaseInsensitive) && QFileInfo::exists(p))) {
            if (!torrentSupportEnabled())
                setTorrentSupportEnabled(true);
            safeEmitShowTorrentImportDialog(p);
            handled = true;
        }
    }
    if (!handled)
        emit showRequested();
}

void AppController::handleCustomUrl(const QString &urlStr)
{
    qDebug().noquote() << "[AppController] Handling custom URL:" << urlStr;
    const QLatin1String prefix("quorvane://extensions/");
    if (!urlStr.startsWith(prefix, Qt::CaseInsensitive))
        return;
    QString browser = urlStr.mid(prefix.size()).trimmed().toLower();
    if (browser.endsWith(QLatin1Char('/')))
        browser.chop(1);
    for (const BrowserEntry &entry : kBrowsers) {
        if (browser != QLatin1String(entry.name))
            continue;
        QString executable;
        for (const QString &candidate : entry.executables) {
            executable = QStandardPaths::findExecutable(candidate);
            if (!executable.isEmpty())
                break;
        }
        if (executable.isEmpty())
            executable = entry.executables.first();
        const QString page = QLatin1String(entry.page);
        qDebug().noquote() << "[AppController] Launching browser:" << executable << "with URL:" << page;
        desktop->startDetached(executable, { page });
        return;
    }
}
