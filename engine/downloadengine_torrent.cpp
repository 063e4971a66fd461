// The BitTorrent side of the engine. This build runs no torrent session: torrent tasks are kept
// in the registry but never run, and starting one fails with the text of a missing session.

#include "engine/downloadengine.h"

#include "tasks/downloadtask.h"

#include <utility>

namespace {

// The session-wide ticks run four times a second: they say once per run what they skip.
void noteNoSession()
{
    static bool told = false;
    if (!std::exchange(told, true))
        qInfo() << "[DownloadEngine] no torrent session in this build: the torrent ticks do nothing";
}

} // namespace

// PLACEHOLDER(torrent): adding the task to the torrent session, or resuming its handle.
void DownloadEngine::startTorrent(DownloadTask *task, bool resume)
{
    qInfo() << "[DownloadEngine] torrent task" << task->id << (resume ? "not resumed:" : "not started:")
            << "no torrent session in this build";
    if (resume)
        return;
    failTask(task, QStringLiteral("Torrent Support is Disabled. Enable it in Settings."));
}

// PLACEHOLDER(torrent): adding an adopted torrent task to the session with its resume data.
void DownloadEngine::adoptTorrent(DownloadTask *task)
{
    qInfo() << "[DownloadEngine] torrent task" << task->id
            << "adopted without a torrent session in this build";
}

// PLACEHOLDER(torrent): the session's alerts (removal, finish, errors, resume data).
void DownloadEngine::tickTorrentAlerts()
{
    noteNoSession();
}

// PLACEHOLDER(torrent): a torrent task's progress, metadata, seeding and dead-magnet watch.
void DownloadEngine::tickTorrent(DownloadTask *, QList<qint64> *)
{
    noteNoSession();
}

// PLACEHOLDER(torrent): the session's upload rate limit and choking algorithm.
void DownloadEngine::updateTorrentUploadRate()
{
    noteNoSession();
}
