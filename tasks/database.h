#pragma once

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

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
    void addHistory(const QString &url, const QString &videoId, const QString &fileName,
                    const QString &savePath);
    qint64 getNextTaskId();
    qint64 findTaskIdByUrl(const QString &url);
    void reorderQueueTasks(const QList<qint64> &ids);
    void updateTaskPlaylistGroup(const QList<qint64> &ids, const QString &playlistId,
                                 const QString &playlistName);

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
