/*
 * Computes the polled summaries and the bulk-clear selection over a list of task ids, reading each
 * id's record through TaskSnapshots::view. tally counts the tasks a TaskFilter takes and averages
 * their byte progress. windowTitle, torrentTooltip and the first-task finders walk the rows in
 * order, and the finders stop at the first match. tasksToClear resolves the category flags of its
 * ClearRequest once, then filters by status, category and time range.
 */
#include "taskaggregates.h"

#include "taskmetadata.h"
#include "tasksnapshots.h"

#include "tasks/downloadtask.h"

#include <cmath>

namespace qv::tasklist {

namespace {

// The torrent and category tests run before the status is looked at. Setting both torrent flags
// takes nothing.
bool takes(const TaskMetadata &meta, const TaskFilter &filter)
{
    if (filter.excludeTorrents && meta.isTorrent)
        return false;
    if (filter.torrentsOnly && !meta.isTorrent)
        return false;
    if (filter.category >= 0 && !inCategory(meta, filter.category))
        return false;
    switch (filter.taken) {
    case Taken::Completed:
        return meta.status == ShowCompleted;
    case Taken::Active:
        return isActiveStatus(meta.status);
    case Taken::PartlyPaused:
        return isPartlyPaused(meta);
    case Taken::Waiting:
        return meta.status == ShowQueued || meta.status == ShowPaused;
    }
    // Reached only for a Taken value outside the four listed.
    return false;
}

// The categories a clear request picks, after its rule for "none chosen".
ClearRequest resolvedCategories(ClearRequest request)
{
    // Applies only when neither home nor queue is set. With torrent set, home and queue stay
    // false, so only torrents are picked. With nothing set, all three become true.
    if (!request.home && !request.queue) {
        request.home = !request.torrent;
        request.queue = !request.torrent;
        request.torrent = true;
    }
    return request;
}

bool pickedByCategory(const TaskMetadata &meta, const ClearRequest &request)
{
    if (request.anyCategory)
        return true;
    // Torrent is tested before queue, so a torrent that sits in a queue is picked by the torrent
    // flag alone. Queue ids below 1 count as home.
    if (meta.isTorrent)
        return request.torrent;
    return meta.queueId < 1 ? request.home : request.queue;
}

bool insideRange(const TaskMetadata &meta, const ClearRequest &request)
{
    // Zero or negative values at both ends mean no range. A single positive bound limits only its
    // own end, and both bounds are inclusive: fromMs 1000 with toMs 0 takes every time from 1000
    // on.
    if (request.fromMs <= 0 && request.toMs <= 0)
        return true;
    // Creation time is used first. When neither time is valid, the task falls outside any range
    // that was set.
    const QDateTime &when = meta.createdAt.isValid() ? meta.createdAt : meta.completedAt;
    if (!when.isValid())
        return false;
    // Times before the epoch count as 0.
    const qint64 t = qMax<qint64>(0, when.toMSecsSinceEpoch());
    return t >= request.fromMs && !(request.toMs > 0 && t > request.toMs);
}

} // namespace

int roundPercent(double percent)
{
    return int(std::round(percent));
}

Tally tally(const QList<qint64> &ids, const TaskSnapshots &snapshots, const TaskFilter &filter)
{
    Tally result;
    // Count and mean stay 0 when nothing is taken, so no division by zero happens.
    double sum = 0.0;
    for (qint64 id : ids) {
        const TaskMetadata &meta = snapshots.view(id);
        if (!takes(meta, filter))
            continue;
        ++result.count;
        sum += byteProgress(meta);
    }
    if (result.count > 0)
        result.meanProgress = sum / result.count;
    return result;
}

QString windowTitle(const QList<qint64> &ids, const TaskSnapshots &snapshots, bool excludeTorrents)
{
    int active = 0;
    int paused = 0;
    double activeSum = 0.0;
    double pausedSum = 0.0;
    QString activeName;
    for (qint64 id : ids) {
        const TaskMetadata &meta = snapshots.view(id);
        // An id-0 record, as returned for a task not found, is skipped.
        if (meta.id == 0 || (excludeTorrents && meta.isTorrent))
            continue;
        // Active tasks are tested first, so each task adds to at most one of the two sums.
        if (isActiveStatus(meta.status)) {
            ++active;
            activeSum += byteProgress(meta);
            activeName = meta.name;
        } else if (isPartlyPaused(meta)) {
            ++paused;
            pausedSum += byteProgress(meta);
        }
    }
    // With one active task, its own progress is shown. With several, the mean is shown: 0.10 and
    // 0.22 give 0.16, shown as 16%. Paused progress is shown only when nothing is active.
    if (active == 1)
        return QStringLiteral("Downloading %1 • %2%").arg(activeName).arg(roundPercent(activeSum * 100.0));
    if (active > 1)
        return QStringLiteral("Downloading • %1%").arg(roundPercent(activeSum / active * 100.0));
    if (paused > 0)
        return QStringLiteral("Tarrowind — HOME • %1%").arg(roundPercent(pausedSum / paused * 100.0));
    return QStringLiteral("Tarrowind — HOME");
}

QString torrentTooltip(const QList<qint64> &ids, const TaskSnapshots &snapshots)
{
    for (qint64 id : ids) {
        const TaskMetadata &meta = snapshots.view(id);
        if (!meta.isTorrent || !isActiveStatus(meta.status))
            continue;
        // Names longer than 25 characters become their first 22 plus "...", so no more than 25 are
        // shown.
        const QString name = meta.name.size() > 25 ? meta.name.left(22) + QStringLiteral("...") : meta.name;
        // A torrent whose total is below 1 byte shows 0% instead of dividing by zero.
        const int percent = meta.totalBytes >= 1
            ? roundPercent(double(meta.downloadedBytes) * 100.0 / double(meta.totalBytes))
            : 0;
        // A negative eta is shown as unknown.
        const QString time = meta.eta < 0 ? QStringLiteral("Unknown") : DownloadTask::humanEta(meta.eta);
        return QStringLiteral("%1\nProgress: %2%\nETA: %3").arg(name).arg(percent).arg(time);
    }
    return QStringLiteral("Downloading Torrent...");
}

qint64 firstDownloadingTorrent(const QList<qint64> &ids, const TaskSnapshots &snapshots)
{
    for (qint64 id : ids) {
        const TaskMetadata &meta = snapshots.view(id);
        if (meta.isTorrent && meta.status == ShowDownloading)
            return meta.id;
    }
    return -1;
}

qint64 firstActiveTask(const QList<qint64> &ids, const TaskSnapshots &snapshots)
{
    for (qint64 id : ids) {
        const TaskMetadata &meta = snapshots.view(id);
        if (isActiveStatus(meta.status))
            return meta.id;
    }
    return -1;
}

QList<qint64> tasksToClear(const QList<qint64> &ids, const TaskSnapshots &snapshots, ClearRequest request)
{
    // The request is a copy, so resolving its flags leaves the caller's request unchanged.
    request = resolvedCategories(request);
    QList<qint64> chosen;
    for (qint64 id : ids) {
        const TaskMetadata &meta = snapshots.view(id);
        // onlyStatus is compared with the display code, and -1 lets every status through.
        if (meta.id == 0 || (request.onlyStatus >= 0 && meta.status != request.onlyStatus))
            continue;
        if (pickedByCategory(meta, request) && insideRange(meta, request))
            chosen.append(id);
    }
    return chosen;
}

} // namespace qv::tasklist
