#pragma once

#include <QList>

#include <QtGlobal>

class DownloadEngine;
class DownloadTask;

// What the queues ask of the download engine: its live tasks and the three calls that move them.
// The engine's pause, start and resume report the new state synchronously, and the owner's handler
// of that report runs the queue pass again, which is why the pass guards against re-entry. Tests
// put a recording stand-in here.
class QueueEngine
{
public:
    virtual ~QueueEngine() = default;

    virtual QList<qint64> liveTaskIds() const = 0;
    // The live task, or null when the engine does not hold it.
    virtual DownloadTask *task(qint64 id) const = 0;
    // Takes a stored task into the engine when it is not live, then starts it.
    virtual void startTask(qint64 id) = 0;
    virtual void resumeTask(qint64 id) = 0;
    virtual void pauseTask(qint64 id) = 0;

    // The live tasks that still exist, in the engine's order.
    QList<DownloadTask *> liveTasks() const;
};

// The queues' view of the real engine.
class DownloadEngineQueue : public QueueEngine
{
public:
    explicit DownloadEngineQueue(DownloadEngine &engine)
        : m_engine(engine)
    {
    }

    QList<qint64> liveTaskIds() const override;
    DownloadTask *task(qint64 id) const override;
    void startTask(qint64 id) override;
    void resumeTask(qint64 id) override;
    void pauseTask(qint64 id) override;

private:
    DownloadEngine &m_engine;
};
