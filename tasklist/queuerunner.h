#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class Database;
class QueueEngine;
class QueueSettings;

// Decides which queued downloads run. Every task with a queue id above 0 belongs to the pool; the
// pool is served one playlist folder at a time (a task's playlist name, "" included), in queue
// order then id order, up to the concurrency limit, and active tasks of other folders are paused
// meanwhile. Works over the engine's live tasks and the store's unfinished queue rows alike.
class QueueRunner : public QObject
{
    Q_OBJECT

public:
    // `database` may be null: stored tasks are then neither collected nor changed.
    QueueRunner(QueueEngine &engine, Database *database, QueueSettings &settings, QObject *parent = nullptr);

    // One scheduling pass; a call made while a pass runs (the engine reports state changes
    // synchronously and those reports ask for a pass) returns at once.
    void processQueue();
    // Off pauses the running queue tasks and remembers them; on re-queues exactly those.
    void setQueueActive(bool active);
    // Switches the queue on and re-queues every Paused task of queue `queueId` (below 1: of every
    // queue), the user's own pauses included.
    void startQueue(int queueId);
    // Switches the queue on for one folder and re-queues its Paused and Failed tasks.
    void startFolder(const QString &folderName);

    // Keeps passes from starting or pausing anything until the queue is next started or
    // switched (the daily stop time); the queue switch itself is left as it is.
    void hold();
    bool isHeld() const { return m_held; }
    // A task that left the pool is no longer one this runner paused.
    void forget(qint64 id) { m_pausedIds.remove(id); }

    QString activeFolder() const { return m_activeFolder; }
    QSet<qint64> pausedIds() const { return m_pausedIds; }

signals:
    void queueActiveChanged();
    // Statuses changed without an engine report: views reload, and the list refreshes the row.
    void tasksChanged();
    void taskChanged(qint64 id);

private:
    void switchOn();
    // Sets a live or stored task Queued (when `accept` agrees) and saves it; true when it did.
    template <typename Accept> bool requeue(qint64 id, Accept accept);
    // Re-queues the stored Paused queue tasks that are not live, whose rows `pick` chooses and
    // whose loaded tasks `accept` takes.
    template <typename Pick, typename Accept> void requeueStoredPaused(Pick pick, Accept accept);

    QueueEngine &m_engine;
    Database *m_database;
    QueueSettings &m_settings;
    // The folder startFolder chose; served while any unfinished queue task is in it.
    QString m_activeFolder;
    // Queue tasks this runner paused itself; they count as startable although Paused.
    QSet<qint64> m_pausedIds;
    bool m_processing = false;
    bool m_held = false;
};
