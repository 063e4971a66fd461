/*
 * Gives the queues their view of the engine: liveTasks turns each live id into its task and drops
 * ids the engine no longer holds, and the real adapter forwards every call unchanged to
 * DownloadEngine.
 */
#include "queueengine.h"

#include "engine/downloadengine.h"

QList<DownloadTask *> QueueEngine::liveTasks() const
{
    QList<DownloadTask *> tasks;
    const QList<qint64> ids = liveTaskIds();
    for (qint64 id : ids) {
        if (DownloadTask *live = task(id))
            tasks.append(live);
    }
    return tasks;
}

QList<qint64> DownloadEngineQueue::liveTaskIds() const
{
    return m_engine.liveTaskIds();
}

DownloadTask *DownloadEngineQueue::task(qint64 id) const
{
    return m_engine.task(id);
}

void DownloadEngineQueue::startTask(qint64 id)
{
    m_engine.startTask(id);
}

void DownloadEngineQueue::resumeTask(qint64 id)
{
    m_engine.resumeTask(id);
}

void DownloadEngineQueue::pauseTask(qint64 id)
{
    m_engine.pauseTask(id);
}
