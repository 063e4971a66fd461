/*
 * Schedules the download queue. processQueue merges the engine's live queue tasks with the stored
 * active rows and lets only one folder (a playlist name) run: it pauses active tasks of other
 * folders and starts queued ones up to the simultaneous limit. The start and switch calls first
 * mark paused tasks Queued, in the engine or the store, then run a pass. m_pausedIds holds what
 * the runner itself paused, so only those come back.
 */
#include "queuerunner.h"

#include "queueengine.h"
#include "queuesettings.h"

#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QVariantMap>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// An unfinished queue task as one pass sees it; the status is the one the pass began with.
struct QueueItem
{
    qint64 id;
    QString folder;
    int order;
    int status;
    // True for a task from the engine's live list; decides between resume and start below.
    bool live;
};

bool isFinished(int status)
{
    return status == DownloadTask::Completed || status == DownloadTask::Failed
        || status == DownloadTask::Cancelled;
}

QString text(const QVariantMap &row, const char *key)
{
    return row.value(QLatin1String(key)).toString();
}

} // namespace

QueueRunner::QueueRunner(QueueEngine &engine, Database *database, QueueSettings &settings, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_database(database)
    , m_settings(settings)
{
}

void QueueRunner::processQueue()
{
    // m_processing refuses the nested pass that the engine's synchronous state reports set off; a
    // held runner or a switched-off queue makes no moves.
    if (m_processing || m_held || !m_settings.queueActive())
        return;
    m_processing = true;
    int limit = m_settings.maxSimultaneousDownloads();
    // Zero or below means no limit, taken as 9999.
    if (limit <= 0)
        limit = 9999;

    QList<QueueItem> items;
    QSet<qint64> seen;
    const QList<DownloadTask *> live = m_engine.liveTasks();
    for (const DownloadTask *task : live) {
        // The live task is the truth about its id, also when its row has not caught up yet.
        seen.insert(task->id);
        // Live tasks outside any queue stay in seen, so their stored rows are skipped too.
        if (task->queueId < 1 || isFinished(task->status))
            continue;
        items.append({ task->id, task->playlistName, task->queueOrder, task->status, true });
    }
    if (m_database) {
        const QVariantList rows = m_database->loadActiveQueue(-1);
        for (const QVariant &value : rows) {
            const QVariantMap row = value.toMap();
            const qint64 id = row.value(QStringLiteral("id")).toLongLong();
            if (seen.contains(id))
                continue;
            items.append({ id, text(row, "playlistName"), row.value(QStringLiteral("queueOrder")).toInt(),
                row.value(QStringLiteral("statusCode")).toInt(), false });
        }
    }
    // The flag is reset before this early return, or every later pass would be refused.
    if (items.isEmpty()) {
        m_processing = false;
        return;
    }
    std::sort(items.begin(), items.end(), [](const QueueItem &a, const QueueItem &b) {
        return a.order != b.order ? a.order < b.order : a.id < b.id;
    });

    // One folder at a time: the chosen one while it has work, else the folder at the head.
    const bool chosenHasWork = !m_activeFolder.isEmpty()
        && std::any_of(items.cbegin(), items.cend(),
            [this](const QueueItem &item) { return item.folder == m_activeFolder; });
    // A chosen folder with no work left is dropped, and the head's folder takes over.
    if (!chosenHasWork)
        m_activeFolder.clear();
    const QString current = chosenHasWork ? m_activeFolder : items.first().folder;

    for (const QueueItem &item : std::as_const(items)) {
        if (item.folder == current || !DownloadTask::isActiveStatus(item.status))
            continue;
        // A task the engine holds is paused through it, and one only in the store is written back
        // as Paused. Either way the id goes into m_pausedIds, which lets the start loop below pick
        // it up once its folder is current.
        if (m_engine.task(item.id)) {
            m_engine.pauseTask(item.id);
            m_pausedIds.insert(item.id);
        } else if (!item.live && m_database) {
            std::unique_ptr<DownloadTask> stored(m_database->loadTask(item.id));
            if (!stored)
                continue;
            stored->status = DownloadTask::Paused;
            m_database->saveTask(stored.get());
            m_pausedIds.insert(item.id);
        }
    }

    // Active tasks of the current folder count toward the limit: a limit of 3 with 2 already
    // active leaves room for one.
    int running = int(std::count_if(items.cbegin(), items.cend(), [&current](const QueueItem &item) {
        return item.folder == current && DownloadTask::isActiveStatus(item.status);
    }));
    for (const QueueItem &item : std::as_const(items)) {
        if (running >= limit)
            break;
        if (item.folder != current || (item.status != DownloadTask::Queued && !m_pausedIds.contains(item.id)))
            continue;
        m_pausedIds.remove(item.id);
        // Live tasks resume; stored-only ones go through startTask, which takes them into the
        // engine first.
        if (item.live)
            m_engine.resumeTask(item.id);
        else
            m_engine.startTask(item.id);
        ++running;
    }
    m_processing = false;
}

// Marks one task Queued, preferring the engine's copy over the stored one. accept may refuse the
// task; each change is saved when there is a store and announced through taskChanged.
template <typename Accept> bool QueueRunner::requeue(qint64 id, Accept accept)
{
    if (DownloadTask *task = m_engine.task(id)) {
        if (!accept(*task))
            return false;
        task->status = DownloadTask::Queued;
        if (m_database)
            m_database->saveTask(task);
        emit taskChanged(id);
        return true;
    }
    if (!m_database)
        return false;
    std::unique_ptr<DownloadTask> stored(m_database->loadTask(id));
    if (!stored || !accept(*stored))
        return false;
    stored->status = DownloadTask::Queued;
    m_database->saveTask(stored.get());
    emit taskChanged(id);
    return true;
}

void QueueRunner::switchOn()
{
    m_held = false;
    m_settings.setQueueActive(true);
    emit queueActiveChanged();
}

void QueueRunner::setQueueActive(bool active)
{
    m_held = false;
    m_settings.setQueueActive(active);
    emit queueActiveChanged();
    if (!active) {
        // Only what this switch paused comes back when the queue is switched on again.
        m_pausedIds.clear();
        const QList<DownloadTask *> tasks = m_engine.liveTasks();
        for (DownloadTask *task : tasks) {
            if (task->queueId < 1 || !DownloadTask::isActiveStatus(task->status))
                continue;
            const qint64 id = task->id;
            m_pausedIds.insert(id);
            // The task is looked up again after pauseTask and saved only if the engine still holds
            // it.
            m_engine.pauseTask(id);
            if (DownloadTask *still = m_engine.task(id); still && m_database)
                m_database->saveTask(still);
        }
    } else {
        // m_pausedIds is emptied before the loop, so anything the next pass pauses is recorded
        // afresh.
        const QSet<qint64> paused = std::exchange(m_pausedIds, {});
        for (qint64 id : paused) {
            // A task the user has resumed, moved or finished since is no longer this switch's to
            // re-queue; one the engine has let go of meanwhile is re-queued in the store.
            requeue(id, [](const DownloadTask &task) {
                return task.queueId > 0 && task.status == DownloadTask::Paused;
            });
        }
    }
    processQueue();
    emit tasksChanged();
}

// Re-queues stored tasks whose row is Paused and which the engine does not hold: pick filters the
// row, and accept filters the loaded task.
template <typename Pick, typename Accept> void QueueRunner::requeueStoredPaused(Pick pick, Accept accept)
{
    if (!m_database)
        return;
    const QVariantList rows = m_database->loadActiveQueue(-1);
    for (const QVariant &value : rows) {
        const QVariantMap row = value.toMap();
        const qint64 id = row.value(QStringLiteral("id")).toLongLong();
        if (row.value(QStringLiteral("statusCode")).toInt() == DownloadTask::Paused && !m_engine.task(id)
            && pick(row))
            requeue(id, [&accept](const DownloadTask &task) {
                return task.status == DownloadTask::Paused && accept(task);
            });
    }
}

void QueueRunner::startQueue(int queueId)
{
    // Switches the queue on and lifts a hold without running a pass; the pass runs after the
    // re-queueing below.
    switchOn();
    // Forgetting the chosen folder lets the pass take the head's folder.
    m_activeFolder.clear();
    const auto inQueue = [queueId](const DownloadTask &task) {
        // A queueId below 1 selects every task that has a queue.
        return queueId < 1 ? task.queueId > 0 : task.queueId == queueId;
    };
    const QList<DownloadTask *> tasks = m_engine.liveTasks();
    for (const DownloadTask *task : tasks) {
        if (task->status == DownloadTask::Paused && inQueue(*task))
            requeue(task->id, [](const DownloadTask &) { return true; });
    }
    // The rows carry no queue id: the stored task tells.
    requeueStoredPaused([](const QVariantMap &) { return true; }, inQueue);
    processQueue();
    emit tasksChanged();
}

void QueueRunner::startFolder(const QString &folderName)
{
    // An empty m_activeFolder means no folder is chosen, so an empty name is ignored.
    if (folderName.isEmpty())
        return;
    switchOn();
    m_activeFolder = folderName;
    const QList<DownloadTask *> tasks = m_engine.liveTasks();
    for (const DownloadTask *task : tasks) {
        // Failed tasks of the folder come back too, unlike in startQueue; stored rows come back
        // only when Paused.
        if (task->playlistName == folderName
            && (task->status == DownloadTask::Paused || task->status == DownloadTask::Failed))
            requeue(task->id, [](const DownloadTask &) { return true; });
    }
    requeueStoredPaused(
        [&folderName](const QVariantMap &row) { return text(row, "playlistName") == folderName; },
        [](const DownloadTask &) { return true; });
    emit tasksChanged();
    processQueue();
}

void QueueRunner::hold()
{
    // Blocks every pass until switchOn or setQueueActive lifts the hold; running tasks are not
    // paused.
    m_held = true;
}
