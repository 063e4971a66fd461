#pragma once

#include "taskmetadata.h"

#include <QHash>
#include <QList>

class DownloadEngine;

// Where the list reads what a task shows: the live task when the engine holds it, else a record
// kept in the cache, else the stored row (read once, then cached). Rows, sorts and the aggregate
// polls all come through here, so a task that is not running costs the store one read until its
// record is dropped. GUI thread only.
class TaskSnapshots
{
public:
    // The cache is emptied whole when it has grown past this many records, or past twice the
    // number of listed rows when more are listed.
    static constexpr int kCacheLimit = 10000;

    explicit TaskSnapshots(const DownloadEngine *engine);

    // A copy of the task's record; an id known nowhere gives the defaults with that id.
    TaskMetadata get(qint64 id) const;
    // The same record without a copy. The reference is good until the next call on this object.
    const TaskMetadata &view(qint64 id) const;

    // Keeps `record` for `id`, replacing an earlier one.
    void keep(qint64 id, const TaskMetadata &record) const;
    void drop(qint64 id) const;
    int cachedCount() const { return int(m_cache.size()); }
    // The list holds this many rows. Every poll reads each of them, so the cache must hold them
    // all: emptying it below that would send every poll back to the store for each row.
    void fitRows(qsizetype rows) { m_limit = qMax<qsizetype>(kCacheLimit, 2 * rows); }
    bool isCached(qint64 id) const { return m_cache.contains(id); }

    // Reads the stored rows of every id among `ids` that is neither live nor cached, in a few
    // statements instead of one per task.
    void prefetch(const QList<qint64> &ids) const;

private:
    const TaskMetadata &stored(qint64 id) const;

    const DownloadEngine *m_engine;
    mutable QHash<qint64, TaskMetadata> m_cache;
    qsizetype m_limit = kCacheLimit;
    // The record of a live task, rebuilt on each view of one.
    mutable TaskMetadata m_live;
};
