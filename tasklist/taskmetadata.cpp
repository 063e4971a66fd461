/*
 * Builds the TaskMetadata records that the task list shows, from a live engine task, a stored row
 * or a loose map, and derives a row's labels, progress, texts and category from such a record.
 * Engine status numbers become display codes through displayStatus. Those codes become row or
 * detail labels through statusLabel. Label text maps back to a code through displayStatusFromText.
 * The functions share no state beyond constant lookup tables.
 */
#include "taskmetadata.h"

#include "tasks/downloadtask.h"

#include <QHash>

#include <cmath>
#include <initializer_list>
#include <iterator>

namespace qv::tasklist {

namespace {

// The labels of the non-torrent rows, indexed by display code; they are also the status texts
// that map back to those codes.
const char *const kPlainLabels[] = { "Queued", "Downloading", "Paused", "Completed", "Failed", "Cancelled",
    "Preparing", "Resuming", "Reconnecting", "Merging" };

// Failed and cancelled torrents get the same labels as paused ones.
bool isTorrentPausedCode(int code)
{
    return code == ShowPaused || code == ShowFailed || code == ShowCancelled;
}

// `videoLine`: a downloading video shows its status line instead of "Downloading".
// `seeding`: a completed torrent goes on seeding.
QString statusLabel(const TaskMetadata &meta, bool seeding, bool videoLine)
{
    // Non-torrent rows use the label table directly. Torrent rows use upper-case labels, and
    // several codes fold into each one.
    const int code = meta.status;
    if (!meta.isTorrent) {
        // The video's status line travels in errorMessage; an empty one falls back to the plain
        // label.
        if (code == ShowDownloading && videoLine && meta.isVideoDownload && !meta.errorMessage.isEmpty())
            return meta.errorMessage;
        if (code < ShowQueued || code > ShowMerging)
            return QStringLiteral("Paused");
        return QLatin1String(kPlainLabels[code]);
    }
    if (code == ShowDownloading)
        return QStringLiteral("DOWNLOADING");
    if (code == ShowCompleted)
        return seeding ? QStringLiteral("SEEDING") : QStringLiteral("COMPLETED");
    // A stopped torrent with no bytes yet reads as IMPORTED, for example a torrent added but never
    // started.
    if (isTorrentPausedCode(code))
        return meta.downloadedBytes != 0 ? QStringLiteral("PAUSED") : QStringLiteral("IMPORTED");
    // Queued and the transitional codes from Preparing to Merging all read as READY.
    if (code == ShowQueued || (code >= ShowPreparing && code <= ShowMerging))
        return QStringLiteral("READY");
    return QStringLiteral("PAUSED");
}

// Converting a NaN or an out-of-range double to an integer is undefined; such a rate reads as 0.
qint64 truncatedRate(double rate)
{
    // Written as a negated less-than so that NaN, which fails every comparison, also returns 0;
    // 9e18 stays below the qint64 maximum of about 9.22e18.
    if (!(std::fabs(rate) < 9.0e18))
        return 0;
    return qint64(rate);
}

// The value of the first of `keys` that `map` holds; an invalid value when it holds none.
QVariant firstOf(const QVariantMap &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        // Keys are tried in the order given. A key that is present but holds an invalid value
        // still ends the search, and fill then leaves the field unchanged.
        const auto it = map.constFind(QLatin1String(key));
        if (it != map.constEnd())
            return *it;
    }
    return {};
}

QDateTime isoDate(const QVariant &value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

// A date under a camelCase key may be a date-time already; under the snake_case key it is text.
QDateTime dateOf(const QVariantMap &map, const char *camelKey, const char *snakeKey)
{
    const auto it = map.constFind(QLatin1String(camelKey));
    if (it != map.constEnd())
        return it->metaType().id() == QMetaType::QDateTime ? it->toDateTime() : isoDate(*it);
    const auto snake = map.constFind(QLatin1String(snakeKey));
    // With neither key present the date is a null QDateTime.
    return snake != map.constEnd() ? isoDate(*snake) : QDateTime();
}

// Every field but the id and the status, from a map with camelCase or snake_case keys. A stored
// row carries only the column names, which are the snake_case keys, so it is read the same way.
void fillFromKeys(TaskMetadata &meta, const QVariantMap &map)
{
    const auto fill = [&map](auto &field, std::initializer_list<const char *> keys, auto convert) {
        const QVariant value = firstOf(map, keys);
        // Absent keys leave the field at its current value, usually the default; the two dates
        // below, by contrast, are always overwritten.
        if (value.isValid())
            field = convert(value);
    };
    const auto text = [](const QVariant &v) { return v.toString(); };
    const auto wide = [](const QVariant &v) { return v.toLongLong(); };
    const auto number = [](const QVariant &v) { return v.toInt(); };

    fill(meta.url, { "url" }, text);
    // "filename" wins over "name" when a map carries both.
    fill(meta.name, { "filename", "name" }, text);
    fill(meta.savePath, { "savePath", "save_path" }, text);
    fill(meta.totalBytes, { "totalBytes", "total_bytes" }, wide);
    fill(meta.downloadedBytes, { "downloadedBytes", "downloaded" }, wide);
    fill(meta.errorMessage, { "errorMessage", "error" }, text);
    fill(meta.queueId, { "queueId", "queue_id" }, wide);
    fill(meta.queueOrder, { "queueOrder", "queue_order" }, number);
    fill(meta.isTorrent, { "isTorrent", "is_torrent" }, [](const QVariant &v) { return v.toBool(); });
    fill(meta.seeders, { "seeders" }, number);
    fill(meta.leechers, { "leechers" }, number);
    fill(meta.uploadedBytes, { "uploadedBytes", "uploaded_bytes" }, wide);
    fill(meta.playlistId, { "playlistId", "playlist_id" }, text);
    fill(meta.playlistName, { "playlistName", "playlist_name" }, text);
    // An unparsable or missing date becomes a null QDateTime and replaces any earlier value.
    meta.createdAt = dateOf(map, "createdAt", "created_at");
    meta.completedAt = dateOf(map, "completedAt", "completed_at");
}

} // namespace

int displayStatus(int taskStatus)
{
    // Indexed by the engine's status number. For example, engine status 4 gives ShowReconnecting
    // and 5 gives ShowResuming, so the two orders differ.
    static const int kCodes[] = { ShowQueued, ShowPreparing, ShowDownloading, ShowPaused, ShowReconnecting,
        ShowResuming, ShowMerging, ShowCompleted, ShowFailed, ShowCancelled };
    // An unknown engine status, negative or past the table, shows as Paused.
    if (taskStatus < 0 || taskStatus >= int(std::size(kCodes)))
        return ShowPaused;
    return kCodes[taskStatus];
}

int displayStatusFromText(const QString &text)
{
    static const QHash<QString, int> kCodes = [] {
        // These are the torrent labels from statusLabel. IMPORTED and SEEDING fold back into
        // Paused and Completed, so a round trip loses that distinction.
        QHash<QString, int> codes = {
            { QStringLiteral("DOWNLOADING"), ShowDownloading },
            { QStringLiteral("PAUSED"), ShowPaused },
            { QStringLiteral("IMPORTED"), ShowPaused },
            { QStringLiteral("COMPLETED"), ShowCompleted },
            { QStringLiteral("SEEDING"), ShowCompleted },
            { QStringLiteral("READY"), ShowQueued },
        };
        // The plain labels map back to their own codes. Keys are case-sensitive, so "Paused" and
        // "PAUSED" are separate entries.
        for (int code = ShowQueued; code <= ShowMerging; ++code)
            codes.insert(QLatin1String(kPlainLabels[code]), code);
        return codes;
    }();
    // Any other text, such as a video's status line, reads as Paused.
    return kCodes.value(text, ShowPaused);
}

bool isActiveStatus(int displayCode)
{
    // Preparing, Resuming, Reconnecting and Merging count as active alongside Downloading.
    return displayCode == ShowDownloading || (displayCode >= ShowPreparing && displayCode <= ShowMerging);
}

bool isFinishedStatus(int displayCode)
{
    return displayCode == ShowCompleted || displayCode == ShowFailed || displayCode == ShowCancelled;
}

bool inCategory(const TaskMetadata &meta, int category)
{
    switch (category) {
    case HomeCategory:
        // Non-torrent tasks split on queueId: 0 or below belongs to Home, above 0 to Queue.
        // Unknown category numbers match nothing.
        return !meta.isTorrent && meta.queueId <= 0;
    case QueueCategory:
        return !meta.isTorrent && meta.queueId > 0;
    case TorrentCategory:
        return meta.isTorrent;
    default:
        return false;
    }
}

double byteProgress(const TaskMetadata &meta)
{
    // An unknown or zero size gives 0. The ratio is not clamped, so downloaded bytes beyond the
    // total give more than 1.0.
    if (meta.totalBytes < 1)
        return 0.0;
    // For example, 250 of 1000 bytes gives 0.25.
    return double(meta.downloadedBytes) / double(meta.totalBytes);
}

bool isPartlyPaused(const TaskMetadata &meta)
{
    if (meta.status != ShowPaused || meta.totalBytes <= 0)
        return false;
    const double progress = byteProgress(meta);
    // A task paused before any byte arrived, or with every byte in, is not partly paused.
    return progress > 0.0 && progress < 1.0;
}

double displayProgress(const TaskMetadata &meta)
{
    // Completed shows full progress whatever the byte counts say.
    if (meta.status == ShowCompleted)
        return 1.0;
    if (meta.status == ShowMerging && meta.mergeProgress >= 0)
        return meta.mergeProgress / 100.0;
    return byteProgress(meta);
}

double detailProgress(const TaskMetadata &meta)
{
    // Unlike the row, the detail view shows 0 while an unknown merge runs, not the byte progress.
    if (meta.status == ShowMerging && meta.mergeProgress < 0)
        return 0.0;
    return displayProgress(meta);
}

QString timeLeftText(const TaskMetadata &meta)
{
    if (meta.status == ShowMerging && meta.mergeProgress >= 0)
        return QStringLiteral("%1%").arg(meta.mergeProgress);
    if (meta.status == ShowDownloading && meta.eta >= 0)
        return DownloadTask::humanEta(meta.eta);
    return QString();
}

QString sizeText(const TaskMetadata &meta)
{
    return DownloadTask::humanSize(meta.totalBytes);
}

QString speedText(const TaskMetadata &meta)
{
    return DownloadTask::humanSpeed(double(meta.speed));
}

QString uploadSpeedText(const TaskMetadata &meta, bool seedingDisabled)
{
    // Only completed torrents show NO SEEDING; torrents still downloading keep their rate.
    if (seedingDisabled && meta.isTorrent && meta.status == ShowCompleted)
        return QStringLiteral("NO SEEDING");
    return DownloadTask::humanSpeed(double(meta.uploadSpeed));
}

QString rowStatusLabel(const TaskMetadata &meta, bool seeding)
{
    // Rows show a video's status line and SEEDING for completed torrents while seeding runs.
    return statusLabel(meta, seeding, true);
}

QString detailStatusLabel(const TaskMetadata &meta)
{
    // Details never show a video's status line or SEEDING; a completed torrent reads COMPLETED
    // here.
    return statusLabel(meta, false, false);
}

TaskMetadata metadataFromTask(const DownloadTask &task)
{
    TaskMetadata meta;
    meta.id = task.id;
    meta.name = task.fileName;
    meta.totalBytes = task.totalBytes;
    meta.downloadedBytes = task.downloaded;
    meta.status = displayStatus(task.status);
    meta.url = task.url;
    meta.savePath = task.savePath;
    meta.isTorrent = task.isTorrent;
    meta.seeders = task.seeders;
    meta.leechers = task.leechers;
    meta.uploadedBytes = task.uploadedBytes;
    // Rates pass through truncatedRate, so a NaN or huge double becomes 0 rather than undefined
    // behaviour.
    meta.speed = truncatedRate(task.speed);
    meta.uploadSpeed = truncatedRate(task.uploadSpeed);
    meta.eta = task.etaSeconds;
    meta.queueId = task.queueId;
    meta.queueOrder = task.queueOrder;
    meta.playlistId = task.playlistId;
    meta.playlistName = task.playlistName;
    meta.createdAt = task.createdAt;
    meta.completedAt = task.completedAt;
    meta.errorMessage = task.errorText;
    meta.isVideoDownload = task.isVideoDownload;
    meta.mergeProgress = task.mergeProgress;
    return meta;
}

TaskMetadata metadataFromStoredRow(qint64 id, const QVariantMap &row)
{
    TaskMetadata meta;
    meta.id = id;
    // An empty row yields the defaults with only the given id set.
    if (row.isEmpty())
        return meta;
    if (row.contains(QStringLiteral("id")))
        meta.id = row.value(QStringLiteral("id")).toLongLong();
    fillFromKeys(meta, row);
    if (row.contains(QStringLiteral("status")))
        meta.status = displayStatus(row.value(QStringLiteral("status")).toInt());
    return meta;
}

TaskMetadata metadataFromMap(qint64 id, const QVariantMap &map)
{
    TaskMetadata meta;
    fillFromKeys(meta, map);
    // Set after the fill, so the id passed in always wins over the map.
    meta.id = id;
    const auto status = map.constFind(QStringLiteral("status"));
    if (status != map.constEnd()) {
        // Text is a label; anything else is a display code already.
        meta.status = status->metaType().id() == QMetaType::QString
            ? displayStatusFromText(status->toString())
            : status->toInt();
    }
    return meta;
}

QString formatOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the part after the last dot counts: "archive.tar.gz" gives "GZ".
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1).toUpper();
    // A name without a dot, or ending in one, gives UNKNOWN.
    return suffix.isEmpty() ? QStringLiteral("UNKNOWN") : suffix;
}

QString qualityLabel(const QString &name, const QString &format)
{
    // `marks` ends at the first null.
    struct Mark
    {
        // Nine slots leave at least one null after the longest list of eight, which the loops
        // below need to stop.
        const char *marks[9];
        const char *label;
    };
    static const Mark kResolutions[] = {
        { { "2160p", "4k" }, "4K Ultra HD" },
        { { "1440p", "2k" }, "2K Quad HD" },
        { { "1080p" }, "1080p Full HD" },
        { { "720p" }, "720p HD" },
        { { "480p" }, "480p SD" },
        { { "360p" }, "360p SD" },
        { { "240p" }, "240p" },
        { { "144p" }, "144p" },
    };
    static const Mark kFormats[] = {
        { { "ZIP", "RAR", "7Z", "GZ", "TAR" }, "Compressed Archive" },
        { { "EXE", "MSI", "BAT", "CMD" }, "Executable Program" },
        { { "PDF", "DOC", "DOCX", "XLS", "XLSX", "PPT", "PPTX", "TXT" }, "Document" },
        { { "MP3", "M4A", "WAV", "FLAC", "AAC" }, "Audio File" },
        { { "MP4", "MKV", "AVI", "MOV", "WEBM" }, "Video File" },
        { { "PNG", "JPG", "JPEG", "GIF", "WEBP", "BMP" }, "Image File" },
        { { "ISO", "IMG" }, "Disk Image" },
    };
    const QString lower = name.toLower();
    // Resolution marks are checked first, as substrings of the lower-cased name, in table order.
    // So "clip.1080p.zip" gives "1080p Full HD", not "Compressed Archive".
    for (const Mark &row : kResolutions) {
        for (const char *const *mark = row.marks; *mark; ++mark) {
            if (lower.contains(QLatin1String(*mark)))
                return QLatin1String(row.label);
        }
    }
    for (const Mark &row : kFormats) {
        for (const char *const *mark = row.marks; *mark; ++mark) {
            // Formats must match exactly and in upper case, as formatOf returns them; "MKV" gives
            // "Video File".
            if (format == QLatin1String(*mark))
                return QLatin1String(row.label);
        }
    }
    return QStringLiteral("N/A");
}

} // namespace qv::tasklist
