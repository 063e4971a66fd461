#pragma once

#include "taskmetadata.h"
#include "tasksnapshots.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

class DownloadEngine;
class QTimer;
class TaskListHost;

// The list behind every task list of the window, published to QML as "TaskModel": an ordered list
// of task ids whose roles are computed from each task's record when asked. It follows the engine's
// task signals, folds bursts of row refreshes and of re-sorts into 90 ms windows, orders rows by a
// default or a chosen key, pages finished tasks in from the store, and answers the window's
// summaries, detail maps and per-task actions. GUI thread only.
class TaskListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        TaskIdRole = Qt::UserRole + 1,
        NameRole,
        SizeRole,
        ProgressRole,
        SpeedRole,
        StatusRole,
        TimeLeftRole,
        UrlRole,
        SavePathRole,
        DownloadedRole,
        TotalRole,
        SpeedLimitRole,
        IsTorrentRole,
        SeedersRole,
        LeechersRole,
        UploadSpeedRole,
        UploadedRole,
        QueueIdRole,
    };

    // Rows refresh and re-sort at most once per this many milliseconds.
    static constexpr int kCoalesceMs = 90;
    // Finished tasks are paged in this many at a time.
    static constexpr int kPageSize = 50;
    // A re-sort that moves more rows than this resets the list instead: a view handles one reset
    // faster than many moves.
    static constexpr int kMaxRowMoves = 64;

    explicit TaskListModel(DownloadEngine *engine, QObject *parent = nullptr);

    // What the list asks of the program (see TaskListHost); not owned. Null: the list stands alone.
    void setHost(TaskListHost *host) { m_host = host; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Per-task actions and what one task shows.
    Q_INVOKABLE void pauseTask(qlonglong id);
    Q_INVOKABLE void resumeTask(qlonglong id);
    Q_INVOKABLE void removeTask(qlonglong id);
    Q_INVOKABLE void openFile(qlonglong id);
    Q_INVOKABLE void openFolder(qlonglong id);
    Q_INVOKABLE QVariantMap taskDetails(qlonglong id) const;
    Q_INVOKABLE QVariantList taskSegments(qlonglong id) const;
    // Caps the live task's download rate in KB/s; 0 or less removes the cap.
    Q_INVOKABLE void setTaskSpeedLimit(qlonglong id, qlonglong kbps);

    // Summaries the window polls.
    Q_INVOKABLE int count() const;
    Q_INVOKABLE int completedCount(bool excludeTorrents = false) const;
    Q_INVOKABLE int activeCount(bool excludeTorrents = false) const;
    Q_INVOKABLE double activeAverageProgress(bool excludeTorrents = false) const;
    Q_INVOKABLE int pausedCount(bool excludeTorrents = false) const;
    Q_INVOKABLE double pausedAverageProgress(bool excludeTorrents = false) const;
    Q_INVOKABLE QString getDynamicTitle(bool excludeTorrents = false) const;
    Q_INVOKABLE int torrentCount() const;
    Q_INVOKABLE int torrentActiveCount() const;
    Q_INVOKABLE int torrentPausedCount() const;
    Q_INVOKABLE QString activeTorrentTooltip() const;
    Q_INVOKABLE void pauseAllTorrents();
    Q_INVOKABLE qlonglong activeDownloadingTorrentId() const;
    Q_INVOKABLE qlonglong activeDownloadingTaskId() const;
    Q_INVOKABLE int categoryActiveCount(int category) const;
    Q_INVOKABLE double categoryActiveProgress(int category) const;
    Q_INVOKABLE int categoryPausedCount(int category) const;
    Q_INVOKABLE double categoryPausedProgress(int category) const;

    // Bulk clearing; the finished files stay on disk.
    Q_INVOKABLE void clearCompleted();
    Q_INVOKABLE void clearError();
    Q_INVOKABLE void clearCategories(bool clearHome, bool clearQueue, bool clearTorrent, bool onlyCompleted,
        qlonglong fromMs = 0, qlonglong toMs = 0);
    Q_INVOKABLE void clearErrorCategories(bool clearHome, bool clearQueue, bool clearTorrent);

    // Replaces the rows (start-up, factory reset) and sorts them at once.
    Q_INVOKABLE void setInitialIds(const QList<qint64> &ids);
    // Keeps what a map (a detail map, a stored row) says of `id` as the task's record.
    Q_INVOKABLE void cacheMetadata(qlonglong id, const QVariantMap &metaMap);
    // Lists the next finished tasks from the store (the view asks when scrolled to its end).
    Q_INVOKABLE void loadMoreCompleted();
    Q_INVOKABLE void sortBy(const QString &key, bool descending);

    // The record of one task (live, cached or stored); the defaults with `id` when none knows it.
    TaskMetadata getTaskMetadata(qint64 id) const;
    void cacheMetadata(qint64 id, const TaskMetadata &record) const;
    // Keeps the live task's record, with its final status and no rates, so that its row goes on
    // showing it once the engine has let it go. Called just before the engine releases the task.
    void keepReleasedTask(qint64 id);
    // Fields of the task changed without an engine signal (the queue code writes them directly):
    // its cached record is dropped and its row refreshed.
    void refreshTask(qint64 id);
    // The row of `id`, or -1.
    int indexOf(qint64 id) const;
    const QList<qint64> &ids() const { return m_taskIds; }

public slots:
    void onTaskAdded(qint64 id);
    void onTaskRemoved(qint64 id);
    void onTaskStateChanged(qint64 id);

private slots:
    void onTaskUpdated(qint64 id);
    void flushPendingUpdates();
    void triggerCoalescedSort();
    void applySort();

private:
    // The listed ids in the chosen order.
    QList<qint64> sortedIds();
    // Brings the rows into `order` by moving the few that left their place; false when too many
    // moved, and the caller resets instead.
    bool moveRowsInto(const QList<qint64> &order);
    void deleteTasks(const QList<qint64> &ids);
    bool seedingDisabled() const;
    // Where the next page of finished tasks starts: ids below this one.
    void notePagedIds(const QList<qint64> &ids);

    DownloadEngine *m_engine;
    TaskListHost *m_host = nullptr;
    TaskSnapshots m_snapshots;
    QList<qint64> m_taskIds;
    QString m_sortKey;
    bool m_sortDescending = false;
    QSet<qint64> m_pendingUpdateIds;
    QTimer *m_updateTimer;
    QTimer *m_sortTimer;
    qint64 m_pageBefore = 0; // 0: no finished task paged in yet
};
