#include "taskcompletion.h"

#include "app/preferences.h"
#include "engine/downloadengine.h"
#include "media/videosites.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"
#include "torrent/torrentnames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>

#include <libtorrent/torrent_info.hpp>

#include <algorithm>

namespace {

// Far above any real metadata file; larger files are never read into memory to be parsed.
constexpr qint64 kMaxTorrentFileBytes = 32 * 1024 * 1024;

// True when the file at `path` holds torrent metadata. Only a bounded, plausible file is read:
// the finished file may be a multi-gigabyte download and this runs on the GUI thread.
bool isTorrentFile(const QString &path)
{
    // A name that cannot hold torrent metadata is never examined.
    if (qv::torrent::cannotBeTorrent(path))
        return false;
    QFile file(path);
    if (file.size() < 1 || file.size() > kMaxTorrentFileBytes || !file.open(QIODevice::ReadOnly))
        return false;
    char first = 0;
    if (!file.getChar(&first) || first != 'd')
        return false;
    file.seek(0);
    const QByteArray bytes = file.readAll();
    try {
        libtorrent::error_code ec;
        const libtorrent::torrent_info info(
            libtorrent::span<char const>(bytes.constData(), bytes.size()), ec, libtorrent::from_span);
        return !ec;
    } catch (...) {
        return false;
    }
}

// The path without its extension, for names derived from it.
QString withoutExtension(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype sep = qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return dot > sep ? path.left(dot) : path;
}

} // namespace

TaskCompletion::TaskCompletion(DownloadEngine &engine, Database &database, TaskListModel &list,
    Preferences &preferences, UniqueName uniqueName, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_database(database)
    , m_list(list)
    , m_preferences(preferences)
    , m_uniqueName(std::move(uniqueName))
{
}

void TaskCompletion::onTaskFinished(qint64 id, bool ok)
{
    DownloadTask *task = m_engine.task(id);
    if (!task)
        return;
    if (task->transient) {
        finishTransient(id, ok);
        return;
    }

    const qint64 queueId = task->queueId;
    if (!ok) {
        m_database.saveTask(task);
    } else {
        if (!task->isTorrent && m_preferences.torrentSupportEnabled() && importFetchedTorrent(id))
            return;
        announceFinished(id);
    }

    emit tasksChanged();
    emit queueRunRequested();
    emit torrentQueueRunRequested();

    if (!hasRemainingWork(queueId)) {
        const QVariantMap queue = m_database.getQueueSettings(int(queueId));
        if (!queue.isEmpty() && queue.value(QStringLiteral("closeApp")).toBool()) {
            qInfo() << "[AppController] queue" << queueId << "has drained: closing the application";
            QCoreApplication::quit();
            return;
        }
        const int action = queue.value(QStringLiteral("postAction")).toInt();
        if (action > 0)
            emit queuePostActionDue(action);
    }
    if (!hasRemainingWork(-1))
        emit allWorkDone();

    m_list.keepReleasedTask(id);
    m_engine.releaseTask(id);
}

void TaskCompletion::finishTransient(qint64 id, bool ok)
{
    // A .torrent fetched only for the import: nothing is stored, counted or parked.
    const DownloadTask *task = m_engine.task(id);
    const QString importUrl = task->originalUrl.isEmpty() ? task->url : task->originalUrl;
    const QString path = task->fullPath();
    if (!ok || !isTorrentFile(path)) {
        deferredTorrentParses.remove(path);
        deferredTorrentParses.remove(path + QStringLiteral(".torrent"));
        emit torrentImportOffered(path);
    } else {
        QString imported = path;
        if (!path.endsWith(QLatin1String(".torrent"), Qt::CaseInsensitive)) {
            const QString renamed = path + QStringLiteral(".torrent");
            QFile::remove(renamed);
            if (QFile::rename(path, renamed))
                imported = renamed;
        }
        deferredTorrentParses.remove(path);
        deferredTorrentParses.remove(imported);
        autoImportTorrent(imported, importUrl, task->url);
    }
    m_engine.removeTask(id, false);
    emit tasksChanged();
    emit queueRunRequested();
}

bool TaskCompletion::importFetchedTorrent(qint64 id)
{
    DownloadTask *task = m_engine.task(id);
    if (!isTorrentFile(task->fullPath()))
        return false;
    // A .torrent fetched through a link that did not say so: it becomes a .torrent file for the
    // import and stops being a download of its own.
    const QString importUrl = task->originalUrl.isEmpty() ? task->url : task->originalUrl;
    QString path = task->fullPath();
    if (!task->fileName.endsWith(QLatin1String(".torrent"), Qt::CaseInsensitive)) {
        QString base = task->fileName;
        if (base.endsWith(QLatin1String(".php"), Qt::CaseInsensitive))
            base.chop(4);
        const QString unique = m_uniqueName(base + QStringLiteral(".torrent"), task->savePath);
        const QString target = QDir(task->savePath).filePath(unique);
        if (QFile::rename(path, target)) {
            task->fileName = unique;
            path = target;
        }
    }
    deferredTorrentParses.remove(path);
    autoImportTorrent(path, importUrl, task->url);
    m_engine.removeTask(id, false);
    m_database.deleteTask(id);
    m_list.onTaskRemoved(id);
    emit tasksChanged();
    emit queueRunRequested();
    return true;
}

void TaskCompletion::announceFinished(qint64 id)
{
    const DownloadTask *task = m_engine.task(id);
    m_database.saveTask(task);
    if (!task->isTorrent) {
        emit downloadCompleted(id, task->fileName, task->fullPath());
        emit notificationRequested(tr("Download Completed"), task->fileName);
        m_database.addHistory(
            task->url, qv::media::historyVideoId(task->url), task->fileName, task->savePath);
        const QString page = qv::media::youtubePageUrl(task);
        if (m_preferences.downloadSubtitles() && !page.isEmpty()) {
            const QString language = m_preferences.subtitleLanguage();
            qInfo().noquote() << "[AppController] subtitles for task" << id << "lang" << language << "page"
                              << page;
            fetchSubtitles(page, language, withoutExtension(task->fullPath()), task->cookies);
        }
    }
    if (task->queueId > 0)
        emit queueTaskCompleted(id, task->fileName, task->fullPath());

    const qint64 bytes = qMax<qint64>(0, task->totalBytes >= 1 ? task->totalBytes : task->downloaded);
    m_preferences.set(Preferences::TotalBytesDownloaded, m_preferences.totalBytesDownloaded() + bytes);
    m_preferences.set(Preferences::TotalDownloadsCount, m_preferences.totalDownloadsCount() + 1);
    emit downloadStatsChanged();
}

bool TaskCompletion::hasRemainingWork(qint64 queueId) const
{
    // Queued counts as much as every running state: a merge or a transfer under way must never
    // be cut short by a shutdown or a quit.
    const auto pending
        = [](int status) { return status == DownloadTask::Queued || DownloadTask::isActiveStatus(status); };
    const QList<qint64> live = m_engine.liveTaskIds();
    for (qint64 id : live) {
        const DownloadTask *task = m_engine.task(id);
        if (task && pending(task->status) && (queueId < 0 || task->queueId == queueId))
            return true;
    }
    if (queueId <= 0)
        return false;
    // Stored rows of live tasks say nothing the live tasks did not: asking for one row more than
    // there are live tasks finds any other one. Only status and queue are read, never a whole
    // task with its cookies and headers.
    const QList<qint64> stored = m_database.loadPendingQueueTaskIds(queueId, int(live.size()) + 1);
    return std::any_of(stored.cbegin(), stored.cend(), [this](qint64 id) { return !m_engine.task(id); });
}

// PLACEHOLDER(media): the extractor's subtitle run for a video page.
void TaskCompletion::fetchSubtitles(
    const QString &pageUrl, const QString &langs, const QString &outBase, const QString &cookies)
{
    Q_UNUSED(cookies)
    qInfo().noquote() << "[AppController] subtitles not fetched (no extractor in this build):" << pageUrl
                      << langs << outBase;
    emit subtitlesDownloaded(false, QStringList(), tr("Subtitles cannot be downloaded in this build."));
}

// PLACEHOLDER(torrent): validating the file on a thread of its own and moving it into the torrent
// folder; until then the window's import dialog takes the file as it is.
void TaskCompletion::autoImportTorrent(
    const QString &path, const QString &originalUrl, const QString &finalUrl)
{
    Q_UNUSED(finalUrl)
    qInfo().noquote() << "[AppController] torrent file ready for import:" << path << "from" << originalUrl;
    emit showTorrentImportDialog(path);
}
