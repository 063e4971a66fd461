#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class Database;
class DownloadEngine;
class DownloadTask;
class QTimer;
class TaskListModel;

// The user's actions on tasks: downloading a task again, deleting it, and stopping everything or
// chosen categories. Each works on the live task and, where the task is only stored, on its row,
// and leaves store, engine and list in step.
class TaskActions : public QObject
{
    Q_OBJECT

public:
    // A free file name for `name` in `folder` (the naming rules live elsewhere).
    using UniqueName = std::function<QString(const QString &name, const QString &folder)>;
    // Switches the queue off, so it starts no more tasks (the queues' own switch).
    using StopQueue = std::function<void()>;

    TaskActions(DownloadEngine &engine, Database &database, TaskListModel &list, UniqueName uniqueName,
        StopQueue stopQueue, QObject *parent = nullptr);

    // The live task, else the stored one put into the engine; null when neither exists.
    DownloadTask *liveOrAdopted(qint64 id);
    // How often a re-download looks whether the old transfers have all reported.
    void setRedownloadPollMs(int ms) { m_redownloadPollMs = ms; }

    // Cancels the task and, once its old run has wound down, starts it again from nothing under
    // the next free name in its folder.
    void redownloadTask(qint64 id);
    void deleteTask(qint64 id, bool deleteFiles);
    // Pauses the active downloads of the chosen categories (all of them when none is chosen),
    // torrents including those seeding, live and stored.
    void stopCategories(bool stopHome, bool stopQueue, bool stopTorrent);
    void stopAll();

signals:
    void tasksChanged();
    void stopAllConfirmed(bool stopHome, bool stopQueue, bool stopTorrent);

private:
    void continueRedownloads();
    void finishRedownload(qint64 id, const QString &newName);

    DownloadEngine &m_engine;
    Database &m_database;
    TaskListModel &m_list;
    UniqueName m_uniqueName;
    StopQueue m_stopQueue;
    // Re-downloads waiting for the old transfers to report: task id and its new file name.
    QHash<qint64, QString> m_pendingRedownloads;
    QTimer *m_redownloadTimer = nullptr;
    int m_redownloadPollMs = 20;
};
