#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class DownloadTask;

// The task store: one SQLite file holding every task, queue, schedule and history row.
// Everything runs on the GUI thread on Qt's default connection; statements are prepared afresh
// on every call and failures are warnings beginning "[Database]" with neutral results.
class Database : public QObject
{
    Q_OBJECT
public:
    explicit Database(QObject *parent = nullptr);
    ~Database() override;

    // Lifecycle
    bool open();
    bool ensureHealthyOrRecover(const QString &path);
    void backupNow();
    void close();
    void shrinkMemory();
    void flushWal();
    bool beginTransaction();
    bool commitTransaction();
    bool createSchema();

    bool isOpen() const { return m_db.isOpen(); }
    // The store's file path once opened (empty before).
    QString path() const { return m_db.databaseName(); }

    // Task rows
    void saveTask(const DownloadTask *task);
    DownloadTask *loadTask(qint64 id);
    void deleteTask(qint64 id);
    void addHistory(
        const QString &url, const QString &videoId, const QString &fileName, const QString &savePath);
    qint64 getNextTaskId();
    qint64 findTaskIdByUrl(const QString &url);
    void reorderQueueTasks(const QList<qint64> &ids);
    void updateTaskPlaylistGroup(
        const QList<qint64> &ids, const QString &playlistId, const QString &playlistName);

    // Queue and schedule rows (database_queues.cpp). Rows travel as maps with camelCase keys.
    bool createQueue(const QString &name);
    bool deleteQueue(int id);
    bool saveQueue(int id, const QVariantMap &settings);
    QVariantMap getQueueSettings(int id);
    QVariantList getQueues();
    void createSchedule(const QVariantMap &settings);
    void saveSchedule(int id, const QVariantMap &settings);
    void deleteSchedule(int id);
    void toggleSchedule(int id, bool enabled);
    QVariantMap getSchedule(int id);
    QVariantList getSchedules();

    // Light queries over the task rows (database_lists.cpp); a limit below 1 means every row
    // where the query pages at all.
    QVariantList loadActiveQueue(int limit);
    QVariantList loadCompletedQueue(int limit, int offset);
    QList<qint64> loadActiveIds(int limit);
    QList<qint64> loadCompletedIds(int limit, int offset);
    QList<qint64> loadAllQueueTaskIds();
    // Ids of at most `limit` tasks of queue `queueId` that are Queued or running (status 0, 1, 2,
    // 4, 5 or 6); only the id, status and queue columns are read.
    QList<qint64> loadPendingQueueTaskIds(qint64 queueId, int limit);
    QList<qint64> loadSeedingTorrentIds();
    QStringList getUniqueSavePaths();
    QVariantList getFolderStatistics();
    QVariantMap loadTaskMetadata(qint64 id);
    // What the task list shows of each stored task among `ids`, keyed by id: the row's columns by
    // name (no cookies, headers or other secrets, so nothing is decrypted to draw a row). Ids
    // without a row are absent; read in batches, so any number of ids costs a few statements.
    QHash<qint64, QVariantMap> loadTaskSummaries(const QList<qint64> &ids);
    // Finished tasks (status 7 and above) with ids below `beforeId`, largest first, at most
    // `limit`: the list pages finished tasks in by id, which tasks finishing meanwhile do not shift.
    QList<qint64> loadCompletedIdsBefore(qint64 beforeId, int limit);
    void pauseActiveTasks(bool direct, bool queued, bool torrents);
    // Every stored task id, finished or not, read in pages; `ok` false when a page failed.
    QSet<qint64> loadAllTaskIds(bool *ok = nullptr);
    // True when a stored task other than `exceptId` is named one of `fileNames` in `savePath`;
    // with `unfinishedOnly`, only tasks that have not finished count. `ok` is false when the store
    // could not tell (the answer is then false).
    bool hasTaskNamed(const QString &savePath, const QStringList &fileNames, qint64 exceptId = 0,
        bool unfinishedOnly = true, bool *ok = nullptr);

private:
    bool recover(const QString &path);
    bool quarantine(const QString &path);
    bool openConnection(const QString &path);
    void runMigrations(int fromVersion);
    void runMigration(int n);
    void migrationStatements(int n);
    void rebuildWithForeignKey();
    void seedQueues();
    bool execSaveTask(const DownloadTask *task, qint64 queueId, QString *error);

    QSqlDatabase m_db;
};
