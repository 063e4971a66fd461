// The torrent side of the controller as the window sees it. While the engine runs no torrent
// session there is nothing to show or change: the queries answer empty, the actions change
// nothing and say so in the log, and no torrent task is created.

#include "app/appcontroller.h"

#include <QSettings>

namespace {

void logNoSession(const char *what)
{
    qInfo() << "[AppController]" << what << "skipped: no torrent session in this build";
}

} // namespace

int AppController::maxActiveTorrents() const
{
    return QSettings().value(QStringLiteral("torrent/maxActive"), 1).toInt();
}

void AppController::setMaxActiveTorrents(int limit)
{
    if (!updatePreference("torrent/maxActive", qMax(0, limit), maxActiveTorrents(),
            &AppController::maxActiveTorrentsChanged))
        return;
    processTorrentQueue();
    emit tasksChanged();
}

QVariantList AppController::getTorrentFiles(qlonglong taskId)
{
    Q_UNUSED(taskId)
    logNoSession("Torrent file list");
    return {};
}

void AppController::setTorrentFilePriority(qlonglong taskId, int fileIndex, int priority)
{
    Q_UNUSED(taskId)
    Q_UNUSED(fileIndex)
    Q_UNUSED(priority)
    logNoSession("Torrent file priority");
}

QVariantMap AppController::getTorrentDetails(const QString &torrentPathOrMagnet)
{
    Q_UNUSED(torrentPathOrMagnet)
    logNoSession("Torrent preview");
    return {};
}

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

bool AppController::verifyTorrentFilesExist(
    const QString &torrentUrl, const QString &savePath, const QString &filename) const
{
    Q_UNUSED(torrentUrl)
    Q_UNUSED(savePath)
    Q_UNUSED(filename)
    logNoSession("Torrent file check");
    return false;
}

void AppController::forceRecheck(qlonglong id)
{
    Q_UNUSED(id)
    logNoSession("Torrent recheck");
}

qlonglong AppController::totalTorrentDownloadSpeed() const
{
    return 0;
}

qlonglong AppController::totalTorrentUploadSpeed() const
{
    return 0;
}
