/*
 * Keeps the ordered list of task ids that views show and answers each row's roles from the
 * TaskSnapshots record of its id. Engine signals drive the list. Additions and removals change
 * rows at once. Progress updates are gathered into one dataChanged per run of neighbouring rows
 * after kCoalesceMs. State changes schedule a re-sort that moves rows as rowsToMove directs,
 * falling back to a reset. Older finished tasks are paged in from the store below the smallest
 * finished id seen so far. Summaries and bulk clears hand the ids to the taskaggregates functions,
 * and deletions go through the host when one is set.
 */
#include "tasklistmodel.h"

#include "roworder.h"
#include "taskaggregates.h"
#include "taskdetails.h"
#include "tasklisthost.h"

#include "engine/downloadengine.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <utility>

#include <algorithm>
#include <limits>
#include <vector>

using namespace qv::tasklist;

namespace {

// One row's sort key, read once per sort rather than once per comparison.
struct SortEntry
{
    qint64 id = 0;
    // Holds 0, 1 or 2 from orderGroup and is used only by the default order.
    int group = 0;
    // Holds the size, display code or creation time, depending on the chosen key.
    qint64 number = 0;
    // Holds the case-folded name, filled only for the name key.
    QString name;
};

// Running (queued or active) tasks first, then paused ones, then the finished.
int orderGroup(int displayCode)
{
    // Paused is tested first. Queued and active tasks share group 0, and every other display code
    // goes to group 2.
    if (displayCode == ShowPaused)
        return 1;
    if (displayCode == ShowQueued || isActiveStatus(displayCode))
        return 0;
    return 2;
}

int threeWay(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

QModelIndex rootIndex()
{
    // The invalid index is the parent of every row in this flat list.
    return {};
}

} // namespace

TaskListModel::TaskListModel(DownloadEngine *engine, QObject *parent)
    : QAbstractListModel(parent)
    , m_engine(engine)
    , m_snapshots(engine)
    , m_updateTimer(new QTimer(this))
    , m_sortTimer(new QTimer(this))
{
    // Without an engine, rows change only through direct calls.
    if (m_engine) {
        connect(m_engine, &DownloadEngine::taskAdded, this, &TaskListModel::onTaskAdded);
        connect(m_engine, &DownloadEngine::taskUpdated, this, &TaskListModel::onTaskUpdated);
        connect(m_engine, &DownloadEngine::taskRemoved, this, &TaskListModel::onTaskRemoved);
        connect(m_engine, &DownloadEngine::taskStateChanged, this, &TaskListModel::onTaskStateChanged);
    }
    // Both timers are single-shot and are started only when idle, so a burst of signals ends in
    // one flush or one sort, kCoalesceMs after the first signal of the burst.
    m_updateTimer->setSingleShot(true);
    m_updateTimer->setInterval(kCoalesceMs);
    connect(m_updateTimer, &QTimer::timeout, this, &TaskListModel::flushPendingUpdates);
    m_sortTimer->setSingleShot(true);
    m_sortTimer->setInterval(kCoalesceMs);
    connect(m_sortTimer, &QTimer::timeout, this, &TaskListModel::applySort);
}

int TaskListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a request for a row's children, and a flat list has none.
    return parent.isValid() ? 0 : int(m_taskIds.size());
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    // index.model() is null for a default-constructed index, and rows past the end of the list
    // answer nothing.
    if (index.row() < 0 || index.column() < 0 || !index.model() || index.row() >= m_taskIds.size())
        return {};
    const qint64 id = m_taskIds.at(index.row());
    const TaskMetadata &meta = m_snapshots.view(id);
    switch (role) {
    case TaskIdRole:
        return meta.id;
    case NameRole:
        return meta.name;
    case SizeRole:
        return sizeText(meta);
    case ProgressRole:
        return displayProgress(meta);
    case SpeedRole:
        return speedText(meta);
    case StatusRole:
        // Seeding is shown only for torrents, and only when a host allows it; without a host it
        // counts as disabled.
        return rowStatusLabel(meta, meta.isTorrent && m_host && !m_host->seedingDisabled());
    case TimeLeftRole:
        return timeLeftText(meta);
    case UrlRole:
        return meta.url;
    case SavePathRole:
        return meta.savePath;
    case DownloadedRole:
        return meta.downloadedBytes;
    case TotalRole:
        return meta.totalBytes;
    case SpeedLimitRole: {
        const DownloadTask *task = m_engine ? m_engine->task(id) : nullptr;
        // The limit is read from the live task in bytes per second and shown in KB/s, so 51200
        // gives 50. Tasks that are not live show 0.
        return task ? task->speedLimitBps.load(std::memory_order_acquire) / 1024 : qint64(0);
    }
    case IsTorrentRole:
        return meta.isTorrent;
    case SeedersRole:
        return meta.seeders;
    case LeechersRole:
        return meta.leechers;
    case UploadSpeedRole:
        return uploadSpeedText(meta, meta.isTorrent && seedingDisabled());
    case UploadedRole:
        return meta.uploadedBytes;
    case QueueIdRole:
        return meta.queueId;
    default:
        return {};
    }
}

QHash<int, QByteArray> TaskListModel::roleNames() const
{
    return {
        { TaskIdRole, "taskId" },
        { NameRole, "name" },
        { SizeRole, "size" },
        { ProgressRole, "progress" },
        { SpeedRole, "speed" },
        { StatusRole, "status" },
        { TimeLeftRole, "timeLeft" },
        { UrlRole, "url" },
        { SavePathRole, "savePath" },
        { DownloadedRole, "downloaded" },
        { TotalRole, "total" },
        { SpeedLimitRole, "speedLimit" },
        { IsTorrentRole, "isTorrent" },
        { SeedersRole, "seeders" },
        { LeechersRole, "leechers" },
        { UploadSpeedRole, "uploadSpeed" },
        { UploadedRole, "uploaded" },
        { QueueIdRole, "queueId" },
    };
}

bool TaskListModel::seedingDisabled() const
{
    return m_host && m_host->seedingDisabled();
}

int TaskListModel::indexOf(qint64 id) const
{
    return int(m_taskIds.indexOf(id));
}

// --- Records -------------------------------------------------------------------------------

TaskMetadata TaskListModel::getTaskMetadata(qint64 id) const
{
    return m_snapshots.get(id);
}

void TaskListModel::cacheMetadata(qint64 id, const TaskMetadata &record) const
{
    m_snapshots.keep(id, record);
}

void TaskListModel::cacheMetadata(qlonglong id, const QVariantMap &metaMap)
{
    // The map is turned into a record with metadataFromMap and kept like a record built from a
    // live task.
    m_snapshots.keep(id, metadataFromMap(id, metaMap));
}

void TaskListModel::keepReleasedTask(qint64 id)
{
    const DownloadTask *task = m_engine ? m_engine->task(id) : nullptr;
    // Only a task that is still live in the engine can be kept; otherwise nothing happens.
    if (!task)
        return;
    // Everything the row and the queries read stays, dates and byte counts included; only what
    // describes a running transfer goes.
    TaskMetadata record = metadataFromTask(*task);
    record.speed = 0;
    record.uploadSpeed = 0;
    // torrentTooltip shows a negative eta as unknown.
    record.eta = -1;
    record.mergeProgress = -1;
    m_snapshots.keep(id, record);
}

void TaskListModel::refreshTask(qint64 id)
{
    // A status or queue written by the queue code may move the row as well as change it.
    onTaskStateChanged(id);
}

// --- Engine signals and coalescing ---------------------------------------------------------

void TaskListModel::onTaskAdded(qint64 id)
{
    // A second taskAdded for a listed id adds no row.
    if (m_taskIds.contains(id))
        return;
    // Tasks that are never saved (the download of a .torrent for its preview) are never listed.
    if (const DownloadTask *task = m_engine ? m_engine->task(id) : nullptr; task && task->transient)
        return;
    // New rows go at the end, and the coalesced sort then moves each one to its place.
    const int row = int(m_taskIds.size());
    beginInsertRows(rootIndex(), row, row);
    m_taskIds.append(id);
    m_snapshots.fitRows(m_taskIds.size());
    endInsertRows();
    triggerCoalescedSort();
}

void TaskListModel::onTaskUpdated(qint64 id)
{
    // The record is dropped for every update, listed or not. Only listed ids get a row refresh.
    m_snapshots.drop(id);
    if (indexOf(id) < 0)
        return;
    // The pending ids form a set, so many updates of one task before the flush refresh its row
    // once. The timer is not restarted, so a steady stream still flushes once per kCoalesceMs.
    m_pendingUpdateIds.insert(id);
    if (!m_updateTimer->isActive())
        m_updateTimer->start();
}

void TaskListModel::onTaskStateChanged(qint64 id)
{
    m_snapshots.drop(id);
    if (indexOf(id) < 0)
        return;
    // The row is refreshed once the coalesced sort has put it in its place.
    m_pendingUpdateIds.insert(id);
    // The update timer is not started here: applySort flushes the pending rows after moving them,
    // or clears them when it resets.
    triggerCoalescedSort();
}

void TaskListModel::onTaskRemoved(qint64 id)
{
    m_snapshots.drop(id);
    const int row = indexOf(id);
    if (row < 0)
        return;
    // The row goes at once. An id still pending for update is skipped by the next flush.
    beginRemoveRows(rootIndex(), row, row);
    m_taskIds.removeAt(row);
    endRemoveRows();
}

void TaskListModel::flushPendingUpdates()
{
    // The set is swapped out before any signal is emitted, so updates raised from slots during the
    // emits land in the next batch.
    const QSet<qint64> pending = std::exchange(m_pendingUpdateIds, {});
    if (pending.isEmpty())
        return;
    // One walk over the rows finds every pending one (a search per id would walk them once per
    // running task); neighbouring rows go out as one range. Ids no longer listed are skipped.
    int first = -1;
    // The loop runs one past the last row so that a run reaching the end is closed: pending rows
    // 2, 3 and 5 go out as 2 to 3 and 5 to 5.
    for (int row = 0; row <= m_taskIds.size(); ++row) {
        const bool changed = row < m_taskIds.size() && pending.contains(m_taskIds.at(row));
        if (changed && first < 0)
            first = row;
        if (!changed && first >= 0) {
            emit dataChanged(index(first), index(row - 1));
            first = -1;
        }
    }
}

void TaskListModel::triggerCoalescedSort()
{
    if (!m_sortTimer->isActive())
        m_sortTimer->start();
}

void TaskListModel::applySort()
{
    const QList<qint64> order = sortedIds();
    // More than kMaxRowMoves moves, or moves that do not reach the order, become one reset.
    if (!moveRowsInto(order)) {
        beginResetModel();
        m_taskIds = order;
        // A reset refreshes every row, so nothing is left pending.
        m_pendingUpdateIds.clear();
        endResetModel();
        return;
    }
    // Moving a row does not refresh it: rows whose state changed are refreshed now.
    flushPendingUpdates();
}

bool TaskListModel::moveRowsInto(const QList<qint64> &order)
{
    const QList<int> moving = qv::tasklist::rowsToMove(m_taskIds, order);
    // Above kMaxRowMoves nothing is moved, and the caller resets instead.
    if (moving.size() > kMaxRowMoves)
        return false;
    for (int i : moving) {
        // Each moved row goes right after its predecessor in the new order; the rows that keep
        // their relative order never move, so the list ends in `order` (see rowsToMove).
        const int from = int(m_taskIds.indexOf(order.at(i)));
        // Positions are looked up in the current list, which changes with each move. Moving rows
        // are handled in ascending target index, so each one's predecessor is already in place,
        // whether kept or moved.
        const int to = i == 0 ? 0 : int(m_taskIds.indexOf(order.at(i - 1))) + 1;
        // Qt's beginMoveRows refuses a destination equal to the row or one past it, and both would
        // leave the list unchanged.
        if (from < 0 || to == from || to == from + 1)
            continue;
        beginMoveRows(rootIndex(), from, from, rootIndex(), to);
        // beginMoveRows counts the destination before the row leaves, while QList::move counts it
        // after: moving row 1 to before row 4 is move(1, 3).
        m_taskIds.move(from, from < to ? to - 1 : to);
        endMoveRows();
    }
    if (m_taskIds == order)
        return true;
    qWarning("[TaskListModel] rows did not reach their order by moves; resetting");
    return false;
}

void TaskListModel::sortBy(const QString &key, bool descending)
{
    m_sortKey = key;
    m_sortDescending = descending;
    // A pending coalesced sort is dropped, because the reset below already applies the new order.
    m_sortTimer->stop();
    // A new order chosen by the user starts the view from its top.
    beginResetModel();
    m_taskIds = sortedIds();
    m_pendingUpdateIds.clear();
    endResetModel();
}

QList<qint64> TaskListModel::sortedIds()
{
    // All listed records are fetched together before the reads, one per row, that follow.
    m_snapshots.prefetch(m_taskIds);
    enum class Key { Default, Name, Size, Status, Date };
    // An empty key or "default" keeps the grouped order. Any key not named here, "date" or
    // another, sorts by creation time.
    const Key key = (m_sortKey.isEmpty() || m_sortKey == QLatin1String("default")) ? Key::Default
        : m_sortKey == QLatin1String("name")                                       ? Key::Name
        : m_sortKey == QLatin1String("size")                                       ? Key::Size
        : m_sortKey == QLatin1String("status")                                     ? Key::Status
                                                                                   : Key::Date;
    std::vector<SortEntry> entries;
    entries.reserve(size_t(m_taskIds.size()));
    for (qint64 id : std::as_const(m_taskIds)) {
        const TaskMetadata &meta = m_snapshots.view(id);
        SortEntry entry;
        entry.id = id;
        entry.group = orderGroup(meta.status);
        switch (key) {
        case Key::Default:
            break;
        case Key::Name:
            entry.name = meta.name.toCaseFolded();
            break;
        case Key::Size:
            entry.number = meta.totalBytes;
            break;
        case Key::Status:
            entry.number = meta.status;
            break;
        case Key::Date:
            // A task without a creation time sorts before every dated one.
            entry.number = meta.createdAt.isValid() ? meta.createdAt.toMSecsSinceEpoch()
                                                    : std::numeric_limits<qint64>::min();
            break;
        }
        entries.push_back(std::move(entry));
    }
    // The default order puts group 0, then 1, then 2, and within a group the higher id comes
    // first. m_sortDescending has no effect here.
    if (key == Key::Default) {
        std::stable_sort(entries.begin(), entries.end(), [](const SortEntry &a, const SortEntry &b) {
            return a.group != b.group ? a.group < b.group : a.id > b.id;
        });
    } else {
        const bool descending = m_sortDescending;
        // A chosen key ignores the groups. stable_sort keeps rows with equal keys in their current
        // order, so repeated sorts do not shuffle ties.
        std::stable_sort(
            entries.begin(), entries.end(), [key, descending](const SortEntry &a, const SortEntry &b) {
                // Names are compared by UTF-16 code units after case folding.
                const int e = key == Key::Name ? a.name.compare(b.name) : threeWay(a.number, b.number);
                return descending ? e > 0 : e < 0;
            });
    }
    QList<qint64> order;
    order.reserve(qsizetype(entries.size()));
    for (const SortEntry &entry : entries)
        order.append(entry.id);
    return order;
}

// --- Rows from the controller and the store ------------------------------------------------

void TaskListModel::setInitialIds(const QList<qint64> &ids)
{
    beginResetModel();
    m_taskIds.clear();
    // Duplicate ids are dropped, and each id keeps its first place.
    QSet<qint64> seen;
    for (qint64 id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            m_taskIds.append(id);
        }
    }
    m_snapshots.fitRows(m_taskIds.size());
    m_taskIds = sortedIds();
    m_pendingUpdateIds.clear();
    endResetModel();
    // The finished tasks listed now are the newest ones; paging goes on below the oldest of them.
    m_pageBefore = 0;
    // For example, finished ids 52, 40 and 37 leave m_pageBefore at 37.
    QList<qint64> finished;
    for (qint64 id : std::as_const(m_taskIds)) {
        if (isFinishedStatus(m_snapshots.view(id).status))
            finished.append(id);
    }
    notePagedIds(finished);
}

void TaskListModel::notePagedIds(const QList<qint64> &ids)
{
    for (qint64 id : ids) {
        // 0 means nothing has been paged yet. After that the cursor only goes down, to the
        // smallest id seen.
        if (m_pageBefore == 0 || id < m_pageBefore)
            m_pageBefore = id;
    }
}

void TaskListModel::loadMoreCompleted()
{
    Database *db = m_engine ? m_engine->database() : nullptr;
    if (!db)
        return;
    // The listed ids are copied into a set once, for the membership tests below.
    const QSet<qint64> listed(m_taskIds.cbegin(), m_taskIds.cend());
    QList<qint64> fresh;
    // Pages whose tasks are all listed already (finished during this run) are passed over, so
    // the view still gets the next older ones.
    while (fresh.isEmpty()) {
        // Without a cursor, the first page is asked for below the largest qint64.
        const QList<qint64> page = db->loadCompletedIdsBefore(
            m_pageBefore > 0 ? m_pageBefore : std::numeric_limits<qint64>::max(), kPageSize);
        // An empty page means the store has nothing older, and the list is left as it is.
        if (page.isEmpty())
            return;
        // The cursor moves on before filtering, so a page made only of listed ids is not asked for
        // again, and the loop advances.
        notePagedIds(page);
        for (qint64 id : page) {
            if (!listed.contains(id))
                fresh.append(id);
        }
    }
    // Older finished tasks usually sort below every listed row: they arrive as rows added at the
    // end, and the view keeps its place while they are moved where the order wants them.
    const int first = int(m_taskIds.size());
    // fresh holds at least one id here, so the inserted range is never empty.
    beginInsertRows(rootIndex(), first, first + int(fresh.size()) - 1);
    m_taskIds.append(fresh);
    m_snapshots.fitRows(m_taskIds.size());
    endInsertRows();
    // The sort runs at once instead of after kCoalesceMs.
    applySort();
}

// --- Summaries -----------------------------------------------------------------------------

int TaskListModel::count() const
{
    return rowCount();
}

int TaskListModel::completedCount(bool excludeTorrents) const
{
    // The braces fill TaskFilter in member order: taken, excludeTorrents, then torrentsOnly and
    // category.
    return tally(m_taskIds, m_snapshots, { Taken::Completed, excludeTorrents }).count;
}

int TaskListModel::activeCount(bool excludeTorrents) const
{
    return tally(m_taskIds, m_snapshots, { Taken::Active, excludeTorrents }).count;
}

double TaskListModel::activeAverageProgress(bool excludeTorrents) const
{
    return tally(m_taskIds, m_snapshots, { Taken::Active, excludeTorrents }).meanProgress;
}

int TaskListModel::pausedCount(bool excludeTorrents) const
{
    return tally(m_taskIds, m_snapshots, { Taken::PartlyPaused, excludeTorrents }).count;
}

double TaskListModel::pausedAverageProgress(bool excludeTorrents) const
{
    return tally(m_taskIds, m_snapshots, { Taken::PartlyPaused, excludeTorrents }).meanProgress;
}

QString TaskListModel::getDynamicTitle(bool excludeTorrents) const
{
    return windowTitle(m_taskIds, m_snapshots, excludeTorrents);
}

int TaskListModel::torrentCount() const
{
    int torrents = 0;
    // Every listed torrent counts, whatever its status.
    for (qint64 id : m_taskIds)
        torrents += m_snapshots.view(id).isTorrent ? 1 : 0;
    return torrents;
}

int TaskListModel::torrentActiveCount() const
{
    return tally(m_taskIds, m_snapshots, { Taken::Active, false, true }).count;
}

int TaskListModel::torrentPausedCount() const
{
    return tally(m_taskIds, m_snapshots, { Taken::PartlyPaused, false, true }).count;
}

QString TaskListModel::activeTorrentTooltip() const
{
    return torrentTooltip(m_taskIds, m_snapshots);
}

qlonglong TaskListModel::activeDownloadingTorrentId() const
{
    return firstDownloadingTorrent(m_taskIds, m_snapshots);
}

qlonglong TaskListModel::activeDownloadingTaskId() const
{
    return firstActiveTask(m_taskIds, m_snapshots);
}

int TaskListModel::categoryActiveCount(int category) const
{
    return tally(m_taskIds, m_snapshots, { Taken::Active, false, false, category }).count;
}

double TaskListModel::categoryActiveProgress(int category) const
{
    return tally(m_taskIds, m_snapshots, { Taken::Active, false, false, category }).meanProgress;
}

int TaskListModel::categoryPausedCount(int category) const
{
    // The category counts take Waiting tasks, queued or paused at any progress, whereas
    // pausedCount takes only partly paused ones.
    return tally(m_taskIds, m_snapshots, { Taken::Waiting, false, false, category }).count;
}

double TaskListModel::categoryPausedProgress(int category) const
{
    return tally(m_taskIds, m_snapshots, { Taken::Waiting, false, false, category }).meanProgress;
}

// --- Bulk actions --------------------------------------------------------------------------

void TaskListModel::pauseAllTorrents()
{
    if (!m_engine)
        return;
    // Every live torrent the engine holds, listed or not; seeding ones too.
    for (qint64 id : m_engine->liveTaskIds()) {
        const DownloadTask *task = m_engine->task(id);
        if (!task || !task->isTorrent)
            continue;
        // Only Paused, Failed and Cancelled torrents are left alone.
        if (task->status != DownloadTask::Paused && task->status != DownloadTask::Failed
            && task->status != DownloadTask::Cancelled)
            m_engine->pauseTask(id);
    }
}

void TaskListModel::deleteTasks(const QList<qint64> &ids)
{
    // `ids` is a copy: each deletion takes a row out of the list while this runs.
    for (qint64 id : ids) {
        // With a host, the controller does the removal. Without a host, the engine removes the
        // task. With neither, only the row is dropped.
        if (m_host)
            m_host->deleteListedTask(id);
        else if (m_engine)
            m_engine->removeTask(id, false);
        else
            onTaskRemoved(id);
    }
}

void TaskListModel::clearCompleted()
{
    // anyCategory is set, so every listed completed task goes, whatever its category; no time
    // range is set.
    deleteTasks(tasksToClear(m_taskIds, m_snapshots, { false, false, false, ShowCompleted, 0, 0, true }));
}

void TaskListModel::clearError()
{
    deleteTasks(tasksToClear(m_taskIds, m_snapshots, { false, false, false, ShowFailed, 0, 0, true }));
}

void TaskListModel::clearCategories(
    bool clearHome, bool clearQueue, bool clearTorrent, bool onlyCompleted, qlonglong fromMs, qlonglong toMs)
{
    // anyCategory stays false, so the flags go through the none-chosen rule of tasksToClear.
    // onlyCompleted limits the clear to the completed code; otherwise any status is taken.
    deleteTasks(tasksToClear(m_taskIds, m_snapshots,
        { clearHome, clearQueue, clearTorrent, onlyCompleted ? int(ShowCompleted) : -1, fromMs, toMs }));
}

void TaskListModel::clearErrorCategories(bool clearHome, bool clearQueue, bool clearTorrent)
{
    // No time range is set, since fromMs and toMs stay 0.
    deleteTasks(tasksToClear(m_taskIds, m_snapshots, { clearHome, clearQueue, clearTorrent, ShowFailed }));
}

// --- One task ------------------------------------------------------------------------------

QVariantMap TaskListModel::taskDetails(qlonglong id) const
{
    const DownloadTask *task = m_engine ? m_engine->task(id) : nullptr;
    // queueBackground is false for a task that is not live.
    return detailMap(m_snapshots.view(id), task && task->isQueueBackground, seedingDisabled());
}

QVariantList TaskListModel::taskSegments(qlonglong id) const
{
    const DownloadTask *task = m_engine ? m_engine->task(id) : nullptr;
    // Only live tasks have segments; any other id gives an empty list.
    return task ? segmentList(*task) : QVariantList();
}

void TaskListModel::setTaskSpeedLimit(qlonglong id, qlonglong kbps)
{
    // The window may hand anything: a negative value means no cap, and a huge one is capped
    // where bytes per second still fit.
    constexpr qint64 kMaxKBps = std::numeric_limits<qint64>::max() / 1024;
    // kbps of 0 or below stores 0, and 500 stores 512000. Values above kMaxKBps are cut there, so
    // the product fits a qint64.
    const qint64 bytesPerSecond = kbps <= 0 ? 0 : qMin<qint64>(kbps, kMaxKBps) * 1024;
    if (DownloadTask *task = m_engine ? m_engine->task(id) : nullptr)
        task->speedLimitBps.store(bytesPerSecond, std::memory_order_release);
    // The refresh names SpeedLimitRole only, and happens only for a listed row.
    const int row = indexOf(id);
    if (row >= 0)
        emit dataChanged(index(row), index(row), { SpeedLimitRole });
}

void TaskListModel::pauseTask(qlonglong id)
{
    if (m_engine)
        m_engine->pauseTask(id);
}

void TaskListModel::resumeTask(qlonglong id)
{
    if (!m_engine)
        return;
    // The flag is cleared before the engine resumes the task, so the resume runs with it off.
    if (DownloadTask *task = m_engine->task(id))
        task->isQueueBackground = false;
    m_engine->resumeTask(id);
}

void TaskListModel::removeTask(qlonglong id)
{
    // A single removal also goes through deleteTasks, so the host path applies.
    deleteTasks({ id });
}

void TaskListModel::openFile(qlonglong id)
{
    const TaskMetadata meta = m_snapshots.get(id);
    // An id-0 record means the task was not found, and nothing is opened.
    if (meta.id == 0) {
        qWarning() << "[TaskListModel::openFile] Task not found for id:" << id;
        return;
    }
    // The file is looked for under the task's name inside its save path.
    const QString path = QDir(meta.savePath).filePath(meta.name);
    qWarning() << "[TaskListModel::openFile] id:" << id << "filename:" << meta.name
               << "savePath:" << meta.savePath << "path:" << path << "exists:" << QFileInfo::exists(path);
    // Without a host, only the log line is written.
    if (m_host)
        m_host->openTaskFile(path);
}

void TaskListModel::openFolder(qlonglong id)
{
    const TaskMetadata meta = m_snapshots.get(id);
    if (meta.id == 0) {
        qWarning() << "[TaskListModel::openFolder] Task not found for id:" << id;
        return;
    }
    const QString path = QDir(meta.savePath).filePath(meta.name);
    qWarning() << "[TaskListModel::openFolder] id:" << id << "filename:" << meta.name
               << "savePath:" << meta.savePath << "path:" << path << "exists:" << QFileInfo::exists(path);
    // Without a host, only the log line is written.
    if (m_host)
        m_host->showTaskInFolder(path);
}
