#include "tasksnapshots.h"

#include "engine/downloadengine.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

TaskSnapshots::TaskSnapshots(const DownloadEngine *engine)
    : m_engine(engine)
{
}

TaskMetadata TaskSnapshots::get(qint64 id) const
{
    return view(id);
}

const TaskMetadata &TaskSnapshots::view(qint64 id) const
{
    // A live task is always read afresh and never cached: its record would be stale by the next
    // progress tick, and a record cached earlier stays shadowed until the engine lets it go.
    if (m_engine) {
        if (const DownloadTask *task = m_engine->task(id)) {
            m_live = qv::tasklist::metadataFromTask(*task);
            return m_live;
        }
    }
    const auto cached = m_cache.constFind(id);
    if (cached != m_cache.constEnd())
        return *cached;
    return stored(id);
}

const TaskMetadata &TaskSnapshots::stored(qint64 id) const
{
    Database *db = m_engine ? m_engine->database() : nullptr;
    const QVariantMap row = db ? db->loadTaskSummaries({ id }).value(id) : QVariantMap();
    // Also an id that has no row is kept, so that asking again does not query the store again.
    keep(id, qv::tasklist::metadataFromStoredRow(id, row));
    return *m_cache.constFind(id);
}

void TaskSnapshots::keep(qint64 id, const TaskMetadata &record) const
{
    if (m_cache.size() > m_limit)
        m_cache.clear();
    m_cache.insert(id, record);
}

void TaskSnapshots::drop(qint64 id) const
{
    m_cache.remove(id);
}

void TaskSnapshots::prefetch(const QList<qint64> &ids) const
{
    Database *db = m_engine ? m_engine->database() : nullptr;
    if (!db)
        return;
    QList<qint64> missing;
    for (qint64 id : ids) {
        if (!m_cache.contains(id) && !m_engine->task(id))
            missing.append(id);
    }
    if (missing.isEmpty())
        return;
    const QHash<qint64, QVariantMap> rows = db->loadTaskSummaries(missing);
    for (qint64 id : std::as_const(missing))
        keep(id, qv::tasklist::metadataFromStoredRow(id, rows.value(id)));
}
