// The torrent side of the controller as the window sees it: thin members over TorrentService and
// the engine's torrent operations.

#include "app/appcontroller.h"
#include "app/preferences.h"
#include "app/torrentservice.h"
#include "engine/downloadengine.h"

int AppController::maxActiveTorrents() const
{
    // Read through the generic key lookup and converted with toInt, rather than through a typed
    // getter as most settings are.
    return preferences->value(Preferences::MaxActiveTorrents).toInt();
}

void AppController::setMaxActiveTorrents(int limit)
{
    // The queue pass and tasksChanged follow only when set returns true; a false result ends the
    // call with nothing emitted.
    if (!preferences->set(Preferences::MaxActiveTorrents, limit))
        return;
    processTorrentQueue();
    emit tasksChanged();
}

void AppController::processTorrentQueue()
{
    torrents->processQueue();
}

int AppController::activeTorrentCount() const
{
    return torrents->activeCount();
}

QVariantList AppController::getTorrentFiles(qlonglong taskId)
{
    // With no engine the window gets an empty list, and the priority setter below does nothing.
    return engine ? engine->getTorrentFiles(taskId) : QVariantList();
}

void AppController::setTorrentFilePriority(qlonglong taskId, int fileIndex, int priority)
{
    if (engine)
        engine->setTorrentFilePriority(taskId, fileIndex, priority);
}

// PLACEHOLDER(torrent): the metadata preview of a .torrent file or magnet link.
QVariantMap AppController::getTorrentDetails(const QString &torrentPathOrMagnet)
{
    qInfo().noquote() << "[AppController] Torrent preview not available yet:" << torrentPathOrMagnet;
    return {};
}

qlonglong AppController::startTorrentDownload(const QString &torrentPathOrMagnet, const QString &savePath,
    const QVariantList &selectedFileIndices, bool sequential, bool forceFresh, bool autoStart, bool queueIt)
{
    // Result codes: -1 when the pledge is not accepted, 0 when torrent support is off, checked in
    // that order; otherwise whatever TorrentService::start returns.
    if (!pledgeAccepted())
        return -1;
    if (!torrentSupportEnabled())
        return 0;
    // The link is cleaned and the folder resolved (empty first argument, flag true) before the
    // hand-off, so the service never sees the raw input.
    const QString link = cleanTorrentPathOrMagnet(torrentPathOrMagnet);
    const QString folder = resolveSavePath(QString(), savePath, true);
    return torrents->start(link, folder, selectedFileIndices, sequential, forceFresh, autoStart, queueIt);
}

bool AppController::verifyTorrentFilesExist(
    const QString &torrentUrl, const QString &savePath, const QString &filename) const
{
    return DownloadEngine::verifyTorrentFilesExist(torrentUrl, savePath, filename);
}

void AppController::forceRecheck(qlonglong id)
{
    torrents->forceRecheck(id);
}

qlonglong AppController::totalTorrentDownloadSpeed() const
{
    // A missing torrent service reads as zero speed in both directions.
    return torrents ? torrents->totalDownloadSpeed() : 0;
}

qlonglong AppController::totalTorrentUploadSpeed() const
{
    return torrents ? torrents->totalUploadSpeed() : 0;
}
