/*
 * Builds the lists of maps the queue page binds to. queuedDownloads walks the store's active-queue
 * rows, lays the engine's task over each row when the engine holds it, and appends the store's
 * completed rows untouched. playlistsProgress and queueTasks read only the engine's live tasks,
 * grouping them by playlist id or keeping one queue, and sort the result for display.
 */
#include "queuepage.h"

#include "queueengine.h"

#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QMap>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {

// 50 of 200 bytes gives 0.25; a total of 0 or -1 gives 0 instead of dividing by it.
double fraction(qint64 downloaded, qint64 total)
{
    return total < 1 ? 0.0 : double(downloaded) / double(total);
}

} // namespace

namespace QueuePage {

QString statusText(int statusCode)
{
    // Indexed by status code, so 2 reads Downloading and 7 Completed; a code below 0 or above 9
    // reads Paused.
    static const char *const kTexts[] = { "Queued", "Preparing", "Downloading", "Paused", "Reconnecting",
        "Resuming", "Merging", "Completed", "Failed", "Cancelled" };
    if (statusCode < 0 || statusCode >= int(std::size(kTexts)))
        return QStringLiteral("Paused");
    return QLatin1String(kTexts[statusCode]);
}

QVariantList queuedDownloads(const QueueEngine &engine, Database *database, int limit)
{
    QVariantList out;
    if (!database)
        return out;
    // The stored values are only defaults here, replaced below when the engine holds the task.
    const QVariantList rows = database->loadActiveQueue(-1);
    for (const QVariant &value : rows) {
        const QVariantMap row = value.toMap();
        const qint64 id = row.value(QStringLiteral("id")).toLongLong();
        qint64 total = row.value(QStringLiteral("totalBytes")).toLongLong();
        qint64 downloaded = row.value(QStringLiteral("downloadedBytes")).toLongLong();
        int status = row.value(QStringLiteral("statusCode")).toInt();
        QString name = row.value(QStringLiteral("name")).toString();
        QString folder = row.value(QStringLiteral("savePath")).toString();
        double speed = 0;
        qint64 eta = -1;
        // The live task is fresher than its row, so its status, sizes, name and folder win; speed
        // and ETA exist only here, so tasks the engine does not hold show 0 and no ETA.
        if (const DownloadTask *task = engine.task(id)) {
            status = task->status;
            total = task->totalBytes;
            speed = task->speed;
            downloaded = task->downloaded;
            eta = task->etaSeconds;
            name = task->fileName;
            folder = task->savePath;
        }
        // The ETA text appears only while downloading with an estimate of 0 or more; filePath
        // joins folder and name, so folder /tmp and name a.mp4 give /tmp/a.mp4.
        out.append(QVariantMap {
            { QStringLiteral("id"), id },
            { QStringLiteral("name"), name },
            { QStringLiteral("size"), DownloadTask::humanSize(total) },
            { QStringLiteral("status"), statusText(status) },
            { QStringLiteral("progress"), fraction(downloaded, total) },
            { QStringLiteral("isQueued"), status == DownloadTask::Queued },
            { QStringLiteral("speed"), DownloadTask::humanSpeed(speed) },
            { QStringLiteral("eta"),
                status == DownloadTask::Downloading && eta >= 0 ? DownloadTask::humanEta(eta) : QString() },
            { QStringLiteral("completedAt"), QString() },
            { QStringLiteral("filePath"), QDir(folder).filePath(name) },
            { QStringLiteral("totalBytes"), total },
            { QStringLiteral("downloadedBytes"), downloaded },
            { QStringLiteral("speedBps"), speed },
            { QStringLiteral("statusCode"), status },
            { QStringLiteral("playlistId"), row.value(QStringLiteral("playlistId")) },
            { QStringLiteral("playlistName"), row.value(QStringLiteral("playlistName")) },
            { QStringLiteral("url"), row.value(QStringLiteral("url")) },
        });
    }
    // Completed rows go in as the store returns them, with no overlay from the engine.
    out.append(database->loadCompletedQueue(limit, 0));
    return out;
}

QVariantList playlistsProgress(const QueueEngine &engine)
{
    // Keyed by playlist id; the key order is replaced by the minTaskId sort below.
    QMap<QString, QVariantMap> playlists;
    const QList<DownloadTask *> tasks = engine.liveTasks();
    for (const DownloadTask *task : tasks) {
        if (task->playlistId.isEmpty())
            continue;
        auto it = playlists.find(task->playlistId);
        if (it == playlists.end()) {
            // The first task of a playlist creates its entry with zero counts; an empty playlist
            // name falls back to the id.
            it = playlists.insert(task->playlistId,
                { { QStringLiteral("id"), task->playlistId },
                    { QStringLiteral("name"),
                        task->playlistName.isEmpty() ? task->playlistId : task->playlistName },
                    { QStringLiteral("total"), 0 }, { QStringLiteral("completed"), 0 },
                    { QStringLiteral("failed"), 0 }, { QStringLiteral("remaining"), 0 },
                    { QStringLiteral("minTaskId"), task->id } });
        }
        QVariantMap &map = it.value();
        // Every task bumps total and exactly one of completed, failed or remaining, so those three
        // add up to total.
        const auto bump = [&map](const char *key) {
            map.insert(QLatin1String(key), map.value(QLatin1String(key)).toInt() + 1);
        };
        bump("total");
        bump(task->status == DownloadTask::Completed   ? "completed"
                : task->status == DownloadTask::Failed ? "failed"
                                                       : "remaining");
        // minTaskId ends as the playlist's smallest task id, the sort key below.
        if (task->id < map.value(QStringLiteral("minTaskId")).toLongLong())
            map.insert(QStringLiteral("minTaskId"), task->id);
    }
    QList<QVariantMap> maps = playlists.values();
    for (QVariantMap &map : maps) {
        const int total = map.value(QStringLiteral("total")).toInt();
        const int completed = map.value(QStringLiteral("completed")).toInt();
        // Percent completed, rounded: 2 of 3 gives 66.7, so 67; failed tasks count in the total
        // and so lower it.
        map.insert(QStringLiteral("progress"), total == 0 ? 0 : int(std::lround(completed * 100.0 / total)));
    }
    std::sort(maps.begin(), maps.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return a.value(QStringLiteral("minTaskId")).toLongLong()
            < b.value(QStringLiteral("minTaskId")).toLongLong();
    });
    QVariantList out;
    for (const QVariantMap &map : std::as_const(maps))
        out.append(map);
    return out;
}

QVariantList queueTasks(const QueueEngine &engine, int queueId)
{
    QList<DownloadTask *> tasks = engine.liveTasks();
    tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                    [queueId](const DownloadTask *task) { return task->queueId != queueId; }),
        tasks.end());
    std::sort(tasks.begin(), tasks.end(), [](const DownloadTask *a, const DownloadTask *b) {
        const bool aDone = a->status == DownloadTask::Completed;
        const bool bDone = b->status == DownloadTask::Completed;
        // Completed tasks sort after all others; only Completed counts here, so failed and
        // cancelled tasks stay with the unfinished.
        if (aDone != bDone)
            return !aDone;
        // Within each part queueOrder decides, then id: orders 2, 1, 1 with ids 5, 9, 3 come out
        // as 3, 9, 5.
        return a->queueOrder != b->queueOrder ? a->queueOrder < b->queueOrder : a->id < b->id;
    });
    QVariantList out;
    for (const DownloadTask *task : std::as_const(tasks)) {
        // The status text here comes from the task's statusString, not statusText, and no speed,
        // ETA or file path text is given.
        out.append(QVariantMap {
            { QStringLiteral("id"), task->id },
            { QStringLiteral("name"), task->fileName },
            { QStringLiteral("size"), DownloadTask::humanSize(task->totalBytes) },
            { QStringLiteral("status"), task->statusString() },
            { QStringLiteral("progress"), fraction(task->downloaded, task->totalBytes) },
            { QStringLiteral("totalBytes"), task->totalBytes },
            { QStringLiteral("downloadedBytes"), task->downloaded },
            { QStringLiteral("speedBps"), task->speed },
            { QStringLiteral("statusCode"), task->status },
            { QStringLiteral("playlistId"), task->playlistId },
            { QStringLiteral("playlistName"), task->playlistName },
        });
    }
    return out;
}

} // namespace QueuePage
