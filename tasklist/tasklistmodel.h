#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QVariantMap>

class DownloadEngine;
class DownloadTask;

// The list of tasks the window shows, published to QML as "TaskModel": one row per task id.
// It follows the engine's task signals by itself. Sorting, filtering and the aggregate counts
// arrive with the task list; so far it keeps the rows in the order they came and a cache of
// what each row last showed.
class TaskListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, FileNameRole, StatusRole };

    TaskListModel(DownloadEngine *engine, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // What one task shows (camelCase keys, "status" as text): from the live task, else from
    // the cache, else from the store. Empty when the task is known nowhere.
    Q_INVOKABLE QVariantMap taskDetails(qint64 id) const;

    // Keeps `map` as what the row of `id` shows, so the row stays after the engine let go of
    // the task.
    void cacheMetadata(qint64 id, const QVariantMap &map);

    // Replaces the rows with `ids`, in that order (start-up fills the list this way).
    void setInitialIds(const QList<qint64> &ids);

public slots:
    void onTaskAdded(qint64 id);
    void onTaskRemoved(qint64 id);
    void onTaskUpdated(qint64 id);

private:
    static QVariantMap detailsOf(const DownloadTask *task);

    DownloadEngine *engine;
    QList<qint64> ids;
    QHash<qint64, QVariantMap> cache;
};
