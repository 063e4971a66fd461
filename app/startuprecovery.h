#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class Database;
class DownloadEngine;
class Preferences;
class TaskListModel;

// What a start makes of the previous run: before the window exists, downloads that run left
// running are marked Paused and remembered, and side files no stored task owns are swept from the
// save folders; the window then resumes the remembered downloads, and the deferred start-up fills
// the list and puts stored tasks that must stay live back into the engine.
class StartupRecovery : public QObject
{
    Q_OBJECT

public:
    StartupRecovery(DownloadEngine &engine, Database &database, TaskListModel &list, Preferences &preferences,
        QObject *parent = nullptr);

    void performStartupCleanup();
    bool hasPreviousUnfinishedDownloads() const { return !m_previousUnfinishedIds.isEmpty(); }
    // Resumes the remembered downloads without asking; they are forgotten afterwards.
    void restorePreviousDownloads();
    // Shows the unfinished and the newest finished tasks, and adopts the remembered downloads
    // and the seeding torrents without starting them.
    void fillListAndAdopt();

signals:
    void tasksChanged();
    // The queues may start what waits.
    void queueRunRequested();

private:
    void sweepSaveFolder(const QString &folder, const QSet<qint64> &knownIds);

    DownloadEngine &m_engine;
    Database &m_database;
    TaskListModel &m_list;
    Preferences &m_preferences;
    // Stored tasks the previous run left running, until the window resumes them.
    QSet<qint64> m_previousUnfinishedIds;
};
