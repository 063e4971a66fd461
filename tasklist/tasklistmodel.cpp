#include "tasklistmodel.h"

#include "engine/downloadengine.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDebug>

#include <memory>
#include <utility>

namespace {

// The pieces of the list that arrive with the task list say once per run that they are missing.
void noteMissingPieces()
{
    static bool told = false;
    if (!std::exchange(told, true))
        qInfo() << "[TaskListModel] sorting, filtering, formatted fields and aggregate counts are not in "
                   "this build: rows keep the order they came in";
}

} // namespace

TaskListModel::TaskListModel(DownloadEngine *engine_, QObject *parent)
    : QAbstractListModel(parent)
    , engine(engine_)
{
    connect(engine, &DownloadEngine::taskAdded, this, &TaskListModel::onTaskAdded);
    connect(engine, &DownloadEngine::taskUpdated, this, &TaskListModel::onTaskUpdated);
    connect(engine, &DownloadEngine::taskRemoved, this, &TaskListModel::onTaskRemoved);
    connect(engine, &DownloadEngine::taskStateChanged, this, &TaskListModel::onTaskUpdated);
}

int TaskListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ids.size());
}

// PLACEHOLDER(tasklist): the roles beyond id, name and status (sizes, progress, speed, time left,
// queue, category). Rows only come from setInitialIds and onTaskAdded, which say so; the view asks
// for every role of every row, so this asks nothing extra.
QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= ids.size())
        return {};
    const qint64 id = ids.at(index.row());
    switch (role) {
    case IdRole:
        return id;
    case FileNameRole:
    case Qt::DisplayRole:
        return taskDetails(id).value(QStringLiteral("fileName"));
    case StatusRole:
        return taskDetails(id).value(QStringLiteral("status"));
    default:
        return {};
    }
}

QHash<int, QByteArray> TaskListModel::roleNames() const
{
    return { { IdRole, "taskId" }, { FileNameRole, "fileName" }, { StatusRole, "status" } };
}

QVariantMap TaskListModel::detailsOf(const DownloadTask *task)
{
    return {
        { QStringLiteral("id"), task->id },
        { QStringLiteral("fileName"), task->fileName },
        { QStringLiteral("savePath"), task->savePath },
        { QStringLiteral("url"), task->url },
        { QStringLiteral("status"), task->statusString() },
        { QStringLiteral("queueId"), task->queueId },
        { QStringLiteral("isQueueBackground"), task->isQueueBackground },
        { QStringLiteral("isTorrent"), task->isTorrent },
        { QStringLiteral("totalBytes"), task->totalBytes },
        { QStringLiteral("downloaded"), task->downloaded },
    };
}

// PLACEHOLDER(tasklist): sizes, speeds and times left as text, progress and the display status.
QVariantMap TaskListModel::taskDetails(qint64 id) const
{
    noteMissingPieces();
    if (const DownloadTask *task = engine->task(id))
        return detailsOf(task);
    const auto cached = cache.constFind(id);
    if (cached != cache.constEnd())
        return *cached;
    Database *db = engine->database();
    if (!db)
        return {};
    const std::unique_ptr<DownloadTask> stored(db->loadTask(id));
    return stored ? detailsOf(stored.get()) : QVariantMap();
}

// PLACEHOLDER(tasklist): a bounded cache of snapshots with display status codes.
void TaskListModel::cacheMetadata(qint64 id, const QVariantMap &map)
{
    noteMissingPieces();
    cache.insert(id, map);
    onTaskUpdated(id);
}

// PLACEHOLDER(tasklist): sorting the rows at once.
void TaskListModel::setInitialIds(const QList<qint64> &initial)
{
    noteMissingPieces();
    beginResetModel();
    ids.clear();
    for (qint64 id : initial) {
        if (!ids.contains(id))
            ids.append(id);
    }
    endResetModel();
}

// PLACEHOLDER(tasklist): the list's filter and the coalesced re-sort.
void TaskListModel::onTaskAdded(qint64 id)
{
    noteMissingPieces();
    if (ids.contains(id))
        return;
    beginInsertRows(QModelIndex(), int(ids.size()), int(ids.size()));
    ids.append(id);
    endInsertRows();
}

void TaskListModel::onTaskRemoved(qint64 id)
{
    cache.remove(id);
    const int row = int(ids.indexOf(id));
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    ids.removeAt(row);
    endRemoveRows();
}

void TaskListModel::onTaskUpdated(qint64 id)
{
    const int row = int(ids.indexOf(id));
    if (row < 0)
        return;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}
