// The BitTorrent side of the engine. Until a torrent session exists (torrent support off),
// torrent tasks are kept in the registry but never run: starting one fails with a clear text.

#include "engine/downloadengine.h"

#include "tasks/downloadtask.h"

void DownloadEngine::startTorrent(DownloadTask *task, bool resume)
{
    if (resume)
        return;
    failTask(task, QStringLiteral("Torrent Support is Disabled. Enable it in Settings."));
}

void DownloadEngine::adoptTorrent(DownloadTask *) { }

void DownloadEngine::tickTorrentAlerts() { }

void DownloadEngine::tickTorrent(DownloadTask *, QList<qint64> *) { }

void DownloadEngine::updateTorrentUploadRate() { }
