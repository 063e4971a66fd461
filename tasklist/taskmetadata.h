#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

class DownloadTask;

// What the list, its queries and the detail map see of one task: a plain value built from the
// live task, the list's cache or the stored row. Nothing in it points back to the task, so it can
// be kept after the engine has let the task go.
struct TaskMetadata
{
    qint64 id = 0;
    QString name;
    qint64 totalBytes = 0; // below 1: no size known
    qint64 downloadedBytes = 0;
    int status = 0; // display status code (qv::tasklist::DisplayStatus)
    QString url;
    QString savePath;
    bool isTorrent = false;
    int seeders = 0;
    int leechers = 0;
    qint64 uploadedBytes = 0;
    qint64 speed = 0; // bytes per second
    qint64 uploadSpeed = 0;
    qint64 eta = -1; // seconds; -1 without an estimate
    qint64 queueId = 0;
    int queueOrder = 0;
    QString playlistId;
    QString playlistName;
    QDateTime createdAt;
    QDateTime completedAt;
    QString errorMessage;
    bool isVideoDownload = false;
    int mergeProgress = -1; // 0..99 while ffmpeg merges, else -1
};

namespace qv::tasklist {

// The status numbering of the window. The store and the queue code keep DownloadTask::Status;
// the list, its roles and queries and the views use these codes.
enum DisplayStatus {
    ShowQueued = 0,
    ShowDownloading = 1,
    ShowPaused = 2,
    ShowCompleted = 3,
    ShowFailed = 4,
    ShowCancelled = 5,
    ShowPreparing = 6,
    ShowResuming = 7,
    ShowReconnecting = 8,
    ShowMerging = 9,
};

// Which part of the window a task belongs to.
enum Category { HomeCategory = 0, QueueCategory = 1, TorrentCategory = 2 };

// DownloadTask::Status to display code; anything outside the known statuses shows as Paused.
int displayStatus(int taskStatus);
// A status label (HTTP or torrent, exact case) to display code; unknown text shows as Paused.
int displayStatusFromText(const QString &text);
// Downloading, Preparing, Resuming, Reconnecting or Merging (Queued is not active).
bool isActiveStatus(int displayCode);
// Completed, Failed or Cancelled.
bool isFinishedStatus(int displayCode);
bool inCategory(const TaskMetadata &meta, int category);

// downloaded / total, 0 without a size; what the aggregate queries average.
double byteProgress(const TaskMetadata &meta);
// Paused with a size and some but not all bytes on disk.
bool isPartlyPaused(const TaskMetadata &meta);
// The row's progress: 1 when completed, the merge percent while merging, else the bytes.
double displayProgress(const TaskMetadata &meta);
// The detail map's progress: as the row's, but 0 for a merge without a percent.
double detailProgress(const TaskMetadata &meta);
// "42%" while merging, the estimate while downloading, else empty.
QString timeLeftText(const TaskMetadata &meta);
QString sizeText(const TaskMetadata &meta);
QString speedText(const TaskMetadata &meta);
// "NO SEEDING" for a completed torrent while seeding is switched off, else the upload rate.
QString uploadSpeedText(const TaskMetadata &meta, bool seedingDisabled);
// The row's label. `seeding`: completed torrents go on seeding (the program runs with its
// controller and seeding is not switched off); they are then "SEEDING", else "COMPLETED".
QString rowStatusLabel(const TaskMetadata &meta, bool seeding);
// The detail map's label: as the row's, but a completed torrent is "COMPLETED" and a downloading
// video is "Downloading" whatever its status line says.
QString detailStatusLabel(const TaskMetadata &meta);

// The record of a live task (rates truncated toward zero).
TaskMetadata metadataFromTask(const DownloadTask &task);
// The record of a stored row keyed by column name (the store's light task row); rates, time left,
// the video flag and the merge percent keep their defaults. An empty row gives the defaults with `id`.
TaskMetadata metadataFromStoredRow(qint64 id, const QVariantMap &row);
// The record of a map with camelCase or snake_case keys (a detail map, a stored row); the first key
// of each field that the map holds wins; `id` is the argument whatever the map says.
TaskMetadata metadataFromMap(qint64 id, const QVariantMap &map);

// The suffix of `name` after its last dot, upper case; "UNKNOWN" without one.
QString formatOf(const QString &name);
// "1080p Full HD", "Compressed Archive", … from the name's resolution marks, else the format.
QString qualityLabel(const QString &name, const QString &format);

} // namespace qv::tasklist
