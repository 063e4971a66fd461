// The torrent side of the controller as the window sees it. While the engine runs no torrent
// session there is nothing to show or change: the queries answer empty, the actions change
// nothing and say so in the log, and no torrent task is created.

#include "app/appcontroller.h"
#include "app/preferences.h"

#include <utility>

namespace {

void logNoSession(const char *what)
{
    qInfo() << "[AppController]" << what << "skipped: no torrent session in this build";
}

// For members the window asks often: said once per run.
void logNoSessionOnce(bool &told, const char *what)
{
    if (!std::exchange(told, true))
        logNoSession(what);
}

} // namespace

int AppController::maxActiveTorrents() const
{
    return preferences->value(Preferences::MaxActiveTorrents).toInt();
}

void AppController::setMaxActiveTorrents(int limit)
{
    if (!preferences->set(Preferences::MaxActiveTorrents, limit))
        return;
    processTorrentQueue();
    emit tasksChanged();
}

// PLACEHOLDER(torrent): the files of a torrent task with their sizes, progress and priorities.
QVariantList AppController::getTorrentFiles(qlonglong taskId)
{
    Q_UNUSED(taskId)
    logNoSession("Torrent file list");
    return {};
}

// PLACEHOLDER(torrent): changing which files of a torrent are downloaded.
void AppController::setTorrentFilePriority(qlonglong taskId, int fileIndex, int priority)
{
    Q_UNUSED(taskId)
    Q_UNUSED(fileIndex)
    Q_UNUSED(priority)
    logNoSession("Torrent file priority");
}

// PLACEHOLDER(torrent): the metadata preview of a .torrent file or magnet link.
QVariantMap AppController::getTorrentDetails(const QString &torrentPathOrMagnet)
{
    Q_UNUSED(torrentPathOrMagnet)
    logNoSession("Torrent preview");
    return {};
}

// PLACEHOLDER(torrent): creating a torrent task, started or put into the torrent start queue.
qlonglong AppController::startTorrentDownload(const QString &torrentPathOrMagnet, const QString &savePath,
    const QVariantList &selectedFileIndices, bool sequential, bool forceFresh, bool autoStart, bool queueIt)
{
    Q_UNUSED(savePath)
    Q_UNUSED(selectedFileIndices)
    Q_UNUSED(sequential)
    Q_UNUSED(forceFresh)
    Q_UNUSED(autoStart)
    Q_UNUSED(queueIt)
    qInfo().noquote() << "[AppController] torrent not added (no torrent session in this build):"
                      << torrentPathOrMagnet;
    return -1;
}

// PLACEHOLDER(torrent): whether a torrent's files are already in the save folder.
bool AppController::verifyTorrentFilesExist(
    const QString &torrentUrl, const QString &savePath, const QString &filename) const
{
    Q_UNUSED(torrentUrl)
    Q_UNUSED(savePath)
    Q_UNUSED(filename)
    logNoSession("Torrent file check");
    return false;
}

// PLACEHOLDER(torrent): checking a torrent's data on disk again.
void AppController::forceRecheck(qlonglong id)
{
    Q_UNUSED(id)
    logNoSession("Torrent recheck");
}

// PLACEHOLDER(torrent): the summed download rate of the running torrents.
qlonglong AppController::totalTorrentDownloadSpeed() const
{
    static bool told = false;
    logNoSessionOnce(told, "Torrent download rate");
    return 0;
}

// PLACEHOLDER(torrent): the summed upload rate of the running and seeding torrents.
qlonglong AppController::totalTorrentUploadSpeed() const
{
    static bool told = false;
    logNoSessionOnce(told, "Torrent upload rate");
    return 0;
}
