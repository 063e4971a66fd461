/*
 * Turns one task into the maps the detail views read. detailMap formats a TaskMetadata record with
 * the same text helpers the list uses, and segmentList reads the byte ranges of a live
 * DownloadTask. Neither function changes the task.
 */
#include "taskdetails.h"

#include "taskmetadata.h"

#include "tasks/downloadtask.h"

namespace qv::tasklist {

QVariantMap detailMap(const TaskMetadata &meta, bool queueBackground, bool seedingDisabled)
{
    // The id-0 record gives an empty map, not a map with blank fields.
    if (meta.id == 0)
        return {};
    // The format is worked out once, because qualityLabel needs it as well.
    const QString format = formatOf(meta.name);
    // remaining is clamped at 0 when the downloaded bytes exceed the total, for example with a
    // total of 0.
    return {
        { QStringLiteral("id"), meta.id },
        { QStringLiteral("name"), meta.name },
        { QStringLiteral("size"), DownloadTask::humanSize(meta.totalBytes) },
        { QStringLiteral("progress"), detailProgress(meta) },
        { QStringLiteral("speed"), speedText(meta) },
        { QStringLiteral("status"), detailStatusLabel(meta) },
        { QStringLiteral("timeLeft"), timeLeftText(meta) },
        { QStringLiteral("url"), meta.url },
        { QStringLiteral("savePath"), meta.savePath },
        { QStringLiteral("downloaded"), DownloadTask::humanSize(meta.downloadedBytes) },
        { QStringLiteral("totalBytes"), meta.totalBytes },
        { QStringLiteral("downloadedBytes"), meta.downloadedBytes },
        { QStringLiteral("errorMessage"), meta.errorMessage },
        { QStringLiteral("playlistName"), meta.playlistName },
        { QStringLiteral("playlistId"), meta.playlistId },
        { QStringLiteral("queueId"), meta.queueId },
        { QStringLiteral("queueOrder"), meta.queueOrder },
        { QStringLiteral("remaining"),
            DownloadTask::humanSize(qMax<qint64>(0, meta.totalBytes - meta.downloadedBytes)) },
        { QStringLiteral("isQueueBackground"), queueBackground },
        { QStringLiteral("isTorrent"), meta.isTorrent },
        { QStringLiteral("seeders"), meta.seeders },
        { QStringLiteral("leechers"), meta.leechers },
        { QStringLiteral("uploadSpeed"), uploadSpeedText(meta, seedingDisabled) },
        { QStringLiteral("uploaded"), DownloadTask::humanSize(meta.uploadedBytes) },
        { QStringLiteral("format"), format },
        { QStringLiteral("quality"), qualityLabel(meta.name, format) },
    };
}

QVariantList segmentList(const DownloadTask &task)
{
    QVariantList list;
    // i counts every slot, null ones included, so index stays the segment's position in
    // task.segments.
    for (qsizetype i = 0; i < task.segments.size(); ++i) {
        const DownloadTask::Segment *segment = task.segments.at(i);
        // Null slots add no map.
        if (!segment)
            continue;
        // start and end are both inclusive: a range from 0 to 1023 holds 1024 bytes.
        const qint64 total = segment->end - segment->start + 1;
        // progress is 0 for a range whose end lies before its start, where total would be 0 or
        // less. Otherwise it is downloaded over total, so 512 of 1024 gives 0.5.
        list.append(QVariantMap {
            { QStringLiteral("index"), int(i) },
            { QStringLiteral("start"), segment->start },
            { QStringLiteral("end"), segment->end },
            { QStringLiteral("downloaded"), segment->downloaded },
            { QStringLiteral("total"), total },
            { QStringLiteral("progress"),
                segment->end >= segment->start ? double(segment->downloaded) / double(total) : 0.0 },
        });
    }
    return list;
}

} // namespace qv::tasklist
