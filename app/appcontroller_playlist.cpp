// The playlist import: the selected videos of a playlist become queued tasks of the main queue in
// a folder named after the playlist, stored in one transaction and started by the queue.

#include "appcontroller.h"

#include "engine/downloadengine.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDateTime>
#include <QDir>
#include <QSet>

namespace {

constexpr qint64 kMainQueueId = 1;

} // namespace

void AppController::addPlaylistDownloads(const QString &playlistId, const QString &playlistName,
    const QVariantList &videos, const QString &videoQuality, const QString &audioFormat, bool autoStart,
    const QString &customSaveDir)
{
    if (!pledgeAccepted() || !database)
        return;
    const QString extension = !videoQuality.isEmpty() ? QStringLiteral(".mp4")
        : audioFormat == QLatin1String("MP3")         ? QStringLiteral(".mp3")
                                                      : QStringLiteral(".m4a");
    QString folderName = DownloadTask::sanitizeFilename(playlistName);
    if (folderName.isEmpty() || folderName == QLatin1String("download.bin"))
        folderName = QStringLiteral("Playlist");
    const QString destination
        = QDir(resolveSavePath(QStringLiteral("x") + extension, customSaveDir, false)).filePath(folderName);
    if (!QDir().mkpath(destination)) {
        qWarning().noquote() << "[AppController] playlist folder cannot be created:" << destination;
        return;
    }

    if (!database->beginTransaction())
        return;
    QList<qint64> added;
    // Names stored a moment ago are taken as well; remembering them keeps two videos of one
    // title apart even where the store could not tell.
    QSet<QString> given;
    for (const QVariant &value : videos) {
        const QVariantMap video = value.toMap();
        if (!video.value(QStringLiteral("selected")).toBool())
            continue;
        const QString wanted
            = DownloadTask::sanitizeFilename(video.value(QStringLiteral("title")).toString() + extension);
        QString fileName = getUniqueFilename(wanted, destination);
        for (qint64 n = 1; given.contains(fileName) && n <= 9999; ++n)
            fileName = getUniqueFilename(DownloadTask::numberedFilename(wanted, n), destination);
        given.insert(fileName);

        DownloadTask task;
        // The engine's allocator: ids of tasks it holds but has not stored yet are never reused.
        task.id = engine->allocateTaskId();
        task.url = video.value(QStringLiteral("url")).toString();
        task.originalUrl = task.url;
        task.fileName = fileName;
        task.savePath = destination;
        task.playlistId = playlistId;
        task.playlistName = playlistName;
        task.videoFormatId = videoQuality;
        task.audioFormatId = audioFormat;
        task.queueOrder = int(added.size());
        task.queueId = kMainQueueId;
        task.status = DownloadTask::Queued;
        task.createdAt = services.clock();
        database->saveTask(&task);
        added.append(task.id);
    }
    if (!database->commitTransaction()) {
        qWarning().noquote() << "[AppController] playlist" << playlistName << "was not added:" << added.size()
                             << "videos rolled back";
        return;
    }
    // Listed once they are surely stored.
    for (qint64 id : std::as_const(added))
        taskModel->onTaskAdded(id);
    emit tasksChanged();
    if (added.isEmpty())
        return;
    if (autoStart)
        setQueueActive(true);
    else
        processQueue();
}
