// Download intake: turning a requested URL into a task (or handing it to a task that waits for
// a fresh link, or to the torrent side), and the requests that arrive from outside the window:
// browser intercepts, arguments of a second start and the program's own link scheme.

#include "app/downloadintake.h"

#include "app/filenaming.h"
#include "app/linkrefresh.h"
#include "app/preferences.h"
#include "app/savefolders.h"
#include "engine/downloadengine.h"
#include "media/videosites.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"
#include "tasks/taskflags.h"
#include "torrent/torrentnames.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace {

// One browser the program's extension link can open, with its extensions page.
struct BrowserEntry
{
    const char *name;
    const char *page;
    QStringList executables; // looked up on PATH in this order
};

// Lookup table for handleCustomUrl, matched by name.
const BrowserEntry kBrowsers[] = {
    { "chrome", "chrome://extensions/",
        { QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable"), QStringLiteral("chromium"),
            QStringLiteral("chromium-browser") } },
    { "edge", "edge://extensions/",
        { QStringLiteral("microsoft-edge"), QStringLiteral("microsoft-edge-stable") } },
    { "brave", "brave://extensions/", { QStringLiteral("brave-browser"), QStringLiteral("brave") } },
    { "opera", "opera://extensions/", { QStringLiteral("opera") } },
};

// The same intercepted URL arriving again within this many milliseconds is dropped.
constexpr qint64 kDuplicateWindowMs = 2000;

// Splits "URL|codec=NAME" into the URL and the codec; without the suffix the codec is `fallback`.
// A text that begins with the marker is all URL.
QPair<QString, QString> splitCodec(const QString &text, const QString &fallback)
{
    // For example, "v.mp4|codec=h264" gives "v.mp4" and "h264" (7 is the marker's length). An
    // index of 0 or -1 keeps the whole text.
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

DownloadIntake::DownloadIntake(Preferences &prefs_, Database &store_, DownloadEngine &engine_,
    TaskListModel &list_, const FileNaming &naming_, const SaveFolders &folders_, LinkRefresh &refresh_,
    std::function<qint64()> nowMs_, QObject *parent)
    : QObject(parent)
    , prefs(prefs_)
    , store(store_)
    , engine(engine_)
    , list(list_)
    , naming(naming_)
    , folders(folders_)
    , refresh(refresh_)
    , nowMs(std::move(nowMs_))
{
}

// Returns the new task's id. It returns -1 when the pledge is not accepted, when the link went to
// the torrent side, or when the link is refused. While a task waits for a fresh link, the URL goes
// to that task and its id is returned.
qint64 DownloadIntake::addDownload(const QString &rawUrl, const QString &filename, const QString &savePath,
    bool autoStart, const QString &cookies, const QString &headersJson, const QString &audioUrl)
{
    if (!prefs.pledgeAccepted())
        return -1;
    // A waiting refresh takes any requested URL, before the torrent and scheme checks.
    if (refresh.waitingTaskId() > 0) {
        const qint64 waiting = refresh.waitingTaskId();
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
        emit notification(tr("Link not supported"),
            tr("Only http and https links can be downloaded; this one cannot: %1").arg(url.left(200)));
        return -1;
    }

    // The name is sanitised before it is made unique within the chosen folder, so the uniqueness
    // check sees the final name.
    QString name
        = DownloadTask::sanitizeFilename(filename.isEmpty() ? naming.suggestFilename(url) : filename);
    const QString folder = folders.resolveSavePath(name, savePath, false);
    name = naming.getUniqueFilename(name, folder);

    // The browser's page URL travels in the headers JSON; without it the link itself counts as the
    // page.
    QString pageUrl = DownloadEngine::qvHeaderValue(headersJson, QStringLiteral("__qv_page_url"));
    if (pageUrl.isEmpty())
        pageUrl = url;
    const QString quality = DownloadEngine::qvHeaderValue(headersJson, QStringLiteral("__qv_quality"));

    const QString host = QUrl(url, QUrl::TolerantMode).host(QUrl::FullyDecoded).toLower();
    // A requested quality marks a video download even on a host the list does not know.
    const bool videoHost = !quality.isEmpty() || qv::media::isVideoHost(host);

    // A task that lives only in the store (and the list) until it starts.
    const auto newStoredTask = [&](const QString &taskUrl, qint64 queueId) {
        // Ids come from the engine even for tasks the engine does not hold yet, so stored and
        // engine tasks share one id space.
        auto task = std::make_unique<DownloadTask>();
        task->id = engine.allocateTaskId();
        task->url = taskUrl;
        task->fileName = name;
        task->savePath = folder;
        task->status = DownloadTask::Queued;
        task->queueId = queueId;
        task->createdAt = QDateTime::fromMSecsSinceEpoch(now());
        task->cookies = cookies;
        task->headersJson = headersJson;
        return task;
    };
    // The object is freed once saved. The list and the engine are told only the id and work from
    // the stored task.
    const auto storeAndAnnounce = [&](std::unique_ptr<DownloadTask> task) {
        const qint64 storedId = task->id;
        store.saveTask(task.get());
        task.reset();
        list.onTaskAdded(storedId);
        if (autoStart)
            engine.startTask(storedId);
        return storedId;
    };

    qint64 id = -1;
    // A video watch page waits in queue 0 when started at once and in queue 1 otherwise.
    if (videoHost && qv::media::isYoutubeWatchUrl(pageUrl)) {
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
            // The audio codec defaults to "aac" when the audio URL has no suffix; the two
            // temporary paths sit next to the final file.
            const auto [audio, audioCodec] = splitCodec(audioUrl, QStringLiteral("aac"));
            task->audioUrl = audio;
            task->audioCodec = audioCodec;
            task->isVideoDownload = true;
            task->tempVideoPath = task->fullPath() + QStringLiteral(".video");
            task->tempAudioPath = task->fullPath() + QStringLiteral(".audio");
        }
        id = storeAndAnnounce(std::move(task));
    } else {
        // An immediate, ordinary download goes straight to the engine. The video codec from the
        // suffix is kept as a task property and saved.
        id = engine.addTask(url, name, folder, true, cookies, headersJson, false);
        if (DownloadTask *task = engine.task(id)) {
            task->setProperty(qv::taskflag::kVideoCodec, codec);
            store.saveTask(task);
        }
    }

    emit downloadAdded(id);
    emit tasksChanged();
    return id;
}

void DownloadIntake::handOverRefreshedUrl(qint64 taskId, const QString &url, const QString &cookies,
    const QString &headersJson, const char *logText)
{
    // The wait is cleared before the hand-over, so the next URL starts a new task again.
    refresh.setWaitingTaskId(0);
    qDebug().noquote() << logText << taskId << "New URL:" << url;
    // The codec suffix is the media side's note, never part of the link.
    refresh.handOver(taskId, splitCodec(url, QString()).first, cookies, headersJson);
}

// Decides by name, URL and content type whether input is a torrent. A magnet link always is, and a
// name that cannot be a torrent vetoes everything else.
bool DownloadIntake::isTorrentRoute(const QString &filePath, const QString &url, const QString &contentType)
{
    if (url.startsWith(QLatin1String("magnet:"), Qt::CaseInsensitive)) {
        qDebug() << "[ROUTER] magnet link: torrent route";
        return true;
    }
    if (qv::torrent::cannotBeTorrent(filePath)) {
        qDebug().noquote() << "[ROUTER] not a torrent by its name:" << filePath;
        return false;
    }
    const bool torrent = filePath.endsWith(QLatin1String(".torrent"), Qt::CaseInsensitive)
        || url.contains(QLatin1String(".torrent?"), Qt::CaseInsensitive)
        || url.contains(QLatin1String(".torrent#"), Qt::CaseInsensitive)
        || url.endsWith(QLatin1String(".torrent"), Qt::CaseInsensitive)
        || contentType.trimmed().startsWith(QLatin1String("application/x-bittorrent"), Qt::CaseInsensitive);
    qDebug().noquote() << "[ROUTER]" << (torrent ? "torrent route:" : "ordinary download:") << filePath;
    return torrent;
}

// Turns a file: URL into a native local path. Magnets and other text come back unchanged.
QString DownloadIntake::cleanTorrentPathOrMagnet(const QString &input)
{
    if (input.startsWith(QLatin1String("magnet:"), Qt::CaseInsensitive))
        return input;
    if (input.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QDir::toNativeSeparators(QUrl(input, QUrl::TolerantMode).toLocalFile());
    return input;
}

// Returns true when the input was taken by the torrent side. It does nothing while torrent support
// is off.
bool DownloadIntake::checkAndHandleTorrent(const QString &url, const QString &filename,
    const QString &cookies, const QString &headersJson, const QString &contentType)
{
    if (!prefs.torrentSupportEnabled())
        return false;
    const QString name = naming.normalizeAndSuggestFilename(url, filename, headersJson);
    if (!isTorrentRoute(name, url, contentType))
        return false;
    const QString p = cleanTorrentPathOrMagnet(url);
    // Magnets, existing files and absolute paths open the import dialog directly.
    if (p.startsWith(QLatin1String("magnet:"), Qt::CaseInsensitive) || QFileInfo::exists(p)
        || QDir::isAbsolutePath(p)) {
        safeEmitShowTorrentImportDialog(p);
        return true;
    }
    // A remote .torrent: fetched as an ordinary download and imported when it has finished.
    const QString folder = folders.resolveSavePath(QString(), QString(), true);
    const QString unique = naming.getUniqueFilename(name, folder);
    const qint64 id = engine.addTask(url, unique, folder, true, cookies, headersJson, false);
    // If the engine adds no task, false sends the link back to the caller as an ordinary one.
    if (id < 1)
        return false;
    if (DownloadTask *task = engine.task(id))
        store.saveTask(task);
    emit notification(tr("Torrent Intercepted"), tr("Downloading torrent file in the background..."));
    qDebug().noquote() << "[AppController] Remote torrent download started automatically in Home tab for"
                       << url << "with task ID" << id;
    return true;
}

void DownloadIntake::safeEmitShowTorrentImportDialog(const QString &torrentPathOrMagnet)
{
    // Checked again here because onArgumentsReceived calls in without passing through
    // checkAndHandleTorrent.
    if (!isTorrentRoute(torrentPathOrMagnet, torrentPathOrMagnet, QString())) {
        qWarning() << "[AppController] refusing to open the torrent import for input that is no torrent";
        return;
    }
    if (torrentPathOrMagnet.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || torrentPathOrMagnet.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        // A web URL is fetched through addDownload, which routes it to the remote-torrent
        // download.
        addDownload(torrentPathOrMagnet);
        return;
    }
    emit showTorrentImportDialog(torrentPathOrMagnet);
}

qint64 DownloadIntake::now() const
{
    // An injected clock takes precedence, so tests can control the duplicate window and creation
    // times.
    return nowMs ? nowMs() : QDateTime::currentMSecsSinceEpoch();
}

void DownloadIntake::onUrlIntercepted(const QString &url, const QString &filename, qint64 sizeHint,
    const QString &cookies, const QString &headersJson, const QString &mediaType, const QString &audioUrl)
{
    const qint64 nowAt = now();
    // The time is updated only for accepted intercepts. So with a first arrival at 0, a repeat at
    // 1500 is dropped and one at 2100 is accepted.
    if (url == lastInterceptUrl && nowAt - lastInterceptTime < kDuplicateWindowMs) {
        qDebug().noquote() << "[AppController] Ignoring duplicate intercept for URL:" << url;
        return;
    }
    lastInterceptUrl = url;
    lastInterceptTime = nowAt;

    // A task waiting for a fresh link takes the intercepted URL, bypassing the add dialog.
    if (refresh.waitingTaskId() >= 1) {
        handOverRefreshedUrl(refresh.waitingTaskId(), url, cookies, headersJson,
            "[AppController] Intercepted new URL for refresh task ID:");
        return;
    }
    if (checkAndHandleTorrent(url, filename, cookies, headersJson, mediaType))
        return;
    // Playlists go to their own handler; everything else opens the add dialog with a suggested
    // name.
    if (mediaType == QLatin1String("playlist")) {
        emit playlistIntercepted(url, cookies);
        return;
    }
    emit showAddDialog(url, naming.normalizeAndSuggestFilename(url, filename, headersJson), sizeHint, cookies,
        headersJson, audioUrl);
}

// Handles arguments from a second start. Links in the program's scheme go to handleCustomUrl, and
// magnets or existing .torrent files open the import, turning torrent support on first. Only when
// no argument was handled is the window asked to show.
void DownloadIntake::onArgumentsReceived(const QStringList &args)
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
            if (!prefs.torrentSupportEnabled())
                prefs.set(Preferences::TorrentSupportEnabled, true);
            safeEmitShowTorrentImportDialog(p);
            handled = true;
        }
    }
    if (!handled)
        emit showRequested();
}

void DownloadIntake::handleCustomUrl(const QString &urlStr)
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
        // The first candidate found on PATH wins. If none is found, the first name is started as
        // given.
        for (const QString &candidate : entry.executables) {
            executable = QStandardPaths::findExecutable(candidate);
            if (!executable.isEmpty())
                break;
        }
        if (executable.isEmpty())
            executable = entry.executables.first();
        const QString page = QLatin1String(entry.page);
        qDebug().noquote() << "[AppController] Launching browser:" << executable << "with URL:" << page;
        // An injected starter replaces QProcess so tests can record the launch.
        if (startProgram)
            startProgram(executable, { page });
        else
            QProcess::startDetached(executable, { page });
        return;
    }
}
