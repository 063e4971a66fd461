#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class Database;
class DownloadEngine;
class Preferences;
class TaskListModel;

// What happens when a task has finished: a fetched .torrent goes to the import, everything else
// is stored, announced, counted and recorded in the history. Then the queues are asked to move
// on, drained queues and drained work are reported (their power actions belong to the queues),
// and the task leaves the engine with its row parked in the list's cache.
class TaskCompletion : public QObject
{
    Q_OBJECT

public:
    // A free file name for `name` in `folder` (the naming rules live elsewhere).
    using UniqueName = std::function<QString(const QString &name, const QString &folder)>;

    TaskCompletion(DownloadEngine &engine, Database &database, TaskListModel &list, Preferences &preferences,
        UniqueName uniqueName, QObject *parent = nullptr);

    // The answer to the engine's report that task `id` has finished (`ok`) or failed for good.
    void onTaskFinished(qint64 id, bool ok);
    // Whether queue `queueId` (or, with -1, any work at all) still has something to run.
    bool hasRemainingWork(qint64 queueId) const;
    void fetchSubtitles(const QString &pageUrl, const QString &langs, const QString &outBase,
        const QString &cookies = QString());
    void autoImportTorrent(const QString &path, const QString &originalUrl, const QString &finalUrl);

    // .torrent paths waiting for another parse attempt, with their attempt counts.
    QHash<QString, int> deferredTorrentParses;

signals:
    void tasksChanged();
    void downloadCompleted(qlonglong taskId, const QString &filename, const QString &fullPath);
    void queueTaskCompleted(qlonglong taskId, const QString &filename, const QString &filePath);
    void downloadStatsChanged();
    void notificationRequested(const QString &title, const QString &message);
    void subtitlesDownloaded(bool success, const QStringList &files, const QString &error);
    // A file ready for the torrent import.
    void showTorrentImportDialog(const QString &path);
    // A fetched file the import is offered although it may be no torrent (checked by the taker).
    void torrentImportOffered(const QString &path);
    // The queues may start what waits (the whole queue, or the torrents).
    void queueRunRequested();
    void torrentQueueRunRequested();
    // A queue has drained and its settings ask for power action `action` (above 0).
    void queuePostActionDue(int action);
    // No task anywhere is queued or running any more.
    void allWorkDone();

private:
    void finishTransient(qint64 id, bool ok);
    // A finished download whose content is torrent metadata; true when it went to the import.
    bool importFetchedTorrent(qint64 id);
    void announceFinished(qint64 id);

    DownloadEngine &m_engine;
    Database &m_database;
    TaskListModel &m_list;
    Preferences &m_preferences;
    UniqueName m_uniqueName;
};
