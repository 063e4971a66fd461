// Queues: queue membership and order, the queue records, the concurrency limit and the power
// action when the work is done. The queue scheduler itself (which queued task starts when, one
// playlist folder at a time) arrives with the task list; until then the controller's timers and
// task state changes call in here and nothing is started on its own, and the operations that
// only make sense with it (starting a queue or a folder, the queue page's lists, playlist
// import) say so in the log and change nothing.

#include "appcontroller.h"

#include "app/preferences.h"

#include "engine/downloadengine.h"
#include "platform/power.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QTimer>

#include <memory>
#include <utility>

namespace {

constexpr qint64 kMainQueueId = 1;
constexpr int kQuitApplication = 4;

void logNotAvailable(const char *what)
{
    qInfo() << "[AppController]" << what
            << "is not available yet: the queue scheduler is not part of this build";
}

} // namespace

// PLACEHOLDER(tasklist): the queue pass: starting queued tasks one playlist folder at a time up to
// the concurrency limit, pausing those outside the folder being served.
void AppController::processQueue()
{
    // Runs after every state change and from two timers: said once per run.
    static bool told = false;
    if (!std::exchange(told, true))
        logNotAvailable("Starting queued downloads on their own");
}

bool AppController::queueActive() const
{
    return preferences->value(Preferences::QueueActive).toBool();
}

void AppController::setQueueActive(bool active)
{
    preferences->set(Preferences::QueueActive, active);
    emit queueActiveChanged();
    if (!active) {
        // Only what this switch paused comes back when the queue is switched on again.
        queuePausedIds.clear();
        const QList<DownloadTask *> tasks = liveTasks();
        for (DownloadTask *task : tasks) {
            if (task->queueId < 1 || !DownloadTask::isActiveStatus(task->status))
                continue;
            const qint64 id = task->id;
            queuePausedIds.insert(id);
            engine->pauseTask(id);
            if (DownloadTask *still = engine->task(id))
                database->saveTask(still);
        }
    } else {
        const QList<DownloadTask *> tasks = liveTasks();
        for (DownloadTask *task : tasks) {
            if (task->queueId < 1 || task->status != DownloadTask::Paused
                || !queuePausedIds.contains(task->id))
                continue;
            task->status = DownloadTask::Queued;
            queuePausedIds.remove(task->id);
            database->saveTask(task);
            taskModel->refreshTask(task->id);
        }
        // Tasks the engine let go of meanwhile are re-queued in the store.
        for (qint64 id : std::as_const(queuePausedIds)) {
            std::unique_ptr<DownloadTask> stored(database->loadTask(id));
            if (!stored)
                continue;
            stored->status = DownloadTask::Queued;
            database->saveTask(stored.get());
            taskModel->refreshTask(id);
        }
        queuePausedIds.clear();
    }
    processQueue();
    emit tasksChanged();
}

void AppController::stopQueue(int queueId)
{
    Q_UNUSED(queueId) // there is one on/off switch for every queue
    setQueueActive(false);
}

// PLACEHOLDER(tasklist): starting the tasks of one queue.
void AppController::startQueue(int queueId)
{
    Q_UNUSED(queueId)
    logNotAvailable("Starting a queue");
}

// PLACEHOLDER(tasklist): serving one playlist folder of the queue.
void AppController::startFolder(const QString &folderName)
{
    Q_UNUSED(folderName)
    logNotAvailable("Starting a playlist folder");
}

int AppController::maxSimultaneousDownloads() const
{
    return preferences->value(Preferences::MaxSimultaneousDownloads).toInt();
}

void AppController::setMaxSimultaneousDownloads(int limit)
{
    if (!preferences->set(Preferences::MaxSimultaneousDownloads, limit))
        return;
    processQueue();
    emit tasksChanged();
}

int AppController::postQueueAction() const
{
    return preferences->value(Preferences::PostQueueAction).toInt();
}

void AppController::setPostQueueAction(int action)
{
    preferences->set(Preferences::PostQueueAction, action);
}

int AppController::queuePostAction() const
{
    const QVariantMap main = database->getQueueSettings(kMainQueueId);
    if (main.isEmpty())
        return 0;
    if (main.value(QStringLiteral("closeApp")).toBool())
        return kQuitApplication;
    return main.value(QStringLiteral("postAction")).toInt();
}

void AppController::setQueuePostAction(int postAction)
{
    QVariantMap main = database->getQueueSettings(kMainQueueId);
    if (main.isEmpty()) {
        main = {
            { QStringLiteral("name"), QStringLiteral("Main download queue") },
            { QStringLiteral("isSync"), false },
            { QStringLiteral("startTime"), QStringLiteral("20:00") },
            { QStringLiteral("startEnabled"), false },
            { QStringLiteral("stopTime"), QStringLiteral("22:00") },
            { QStringLiteral("stopEnabled"), false },
            { QStringLiteral("days"), QStringLiteral("Sun,Mon,Tue,Wed,Thu,Fri,Sat") },
            { QStringLiteral("retries"), 5 },
        };
    }
    const bool quit = postAction == kQuitApplication;
    main.insert(QStringLiteral("closeApp"), quit);
    main.insert(QStringLiteral("postAction"), quit ? 0 : postAction);
    database->saveQueue(kMainQueueId, main);
    emit queuePostActionChanged();
}

QVariantList AppController::loadQueues()
{
    return database->getQueues();
}

bool AppController::saveQueue(int id, const QVariantMap &settings)
{
    return database->saveQueue(id, settings);
}

bool AppController::createQueue(const QString &name)
{
    return database->createQueue(name);
}

bool AppController::deleteQueue(int id)
{
    if (!database->deleteQueue(id))
        return false;
    // The store moved the rows; the tasks in memory follow (written with their next save), and
    // the list reads the rows it shows of that queue again.
    const QList<DownloadTask *> tasks = liveTasks();
    for (DownloadTask *task : tasks) {
        if (task->queueId == id)
            task->queueId = kMainQueueId;
    }
    for (qint64 listed : taskModel->ids()) {
        if (taskModel->getTaskMetadata(listed).queueId == id)
            taskModel->refreshTask(listed);
    }
    return true;
}

// The change reaches no engine signal, so the list is told to read the task again.
template <typename Change> bool AppController::changeTask(qint64 id, Change change)
{
    if (DownloadTask *task = engine->task(id)) {
        if (!change(task))
            return false;
        database->saveTask(task);
        taskModel->refreshTask(id);
        return true;
    }
    std::unique_ptr<DownloadTask> stored(database->loadTask(id));
    if (!stored || !change(stored.get()))
        return false;
    database->saveTask(stored.get());
    taskModel->refreshTask(id);
    return true;
}

void AppController::setTaskQueue(qlonglong taskId, int queueId)
{
    if (!changeTask(taskId, [queueId](DownloadTask *task) {
            task->queueId = queueId;
            return true;
        }))
        return;
    emit tasksChanged();
}

void AppController::queueTask(qlonglong id)
{
    const bool queued = changeTask(id, [](DownloadTask *task) {
        const int status = task->status;
        if (status != DownloadTask::Paused && status != DownloadTask::Failed
            && status != DownloadTask::Cancelled)
            return false;
        task->status = DownloadTask::Queued;
        task->queueId = kMainQueueId;
        return true;
    });
    if (!queued)
        return;
    emit tasksChanged();
    processQueue();
}

void AppController::removeFromQueue(qlonglong id)
{
    if (DownloadTask *task = engine->task(id)) {
        if (DownloadTask::isActiveStatus(task->status))
            engine->pauseTask(id);
    }
    const bool removed = changeTask(id, [](DownloadTask *task) {
        // A running transfer was paused above; one still on its way down ends Paused as well.
        if (task->status == DownloadTask::Queued || DownloadTask::isActiveStatus(task->status))
            task->status = DownloadTask::Paused;
        task->queueId = 0;
        return true;
    });
    if (!removed)
        return;
    taskModel->onTaskRemoved(id);
    emit tasksChanged();
    processQueue();
}

void AppController::moveTaskInQueue(qlonglong taskId, int direction)
{
    // One order spans every queue: the unfinished queue tasks as the store lists them.
    QList<qint64> order;
    const QVariantList rows = database->loadActiveQueue(-1);
    for (const QVariant &row : rows)
        order.append(row.toMap().value(QStringLiteral("id")).toLongLong());
    const qsizetype from = order.indexOf(taskId);
    if (from < 0 || (direction != -1 && direction != 1))
        return;
    const qsizetype to = from + direction;
    if (to < 0 || to >= order.size())
        return;
    order.swapItemsAt(from, to);
    database->reorderQueueTasks(order);
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (DownloadTask *task = engine->task(order.at(i)))
            task->queueOrder = int(i);
        taskModel->refreshTask(order.at(i));
    }
    emit tasksChanged();
}

void AppController::clearQueue()
{
    const QList<DownloadTask *> tasks = liveTasks();
    for (DownloadTask *task : tasks) {
        if (task->queueId > 0 && DownloadTask::isActiveStatus(task->status))
            engine->pauseTask(task->id);
    }
    const QList<qint64> ids = database->loadAllQueueTaskIds();
    for (qint64 id : ids) {
        engine->removeTask(id, false);
        database->deleteTask(id);
        taskModel->onTaskRemoved(id);
    }
    emit tasksChanged();
}

// PLACEHOLDER(tasklist): the rows of one queue for the queue page.
QVariantList AppController::getQueueTasks(int queueId)
{
    Q_UNUSED(queueId)
    logNotAvailable("The queue's task list");
    return {};
}

// PLACEHOLDER(tasklist): the queue page's list of queued downloads.
QVariantList AppController::getQueuedDownloads(int limit)
{
    Q_UNUSED(limit)
    logNotAvailable("The queue page's download list");
    return {};
}

// PLACEHOLDER(tasklist): the progress of each playlist folder.
QVariantList AppController::getPlaylistsProgress()
{
    logNotAvailable("Playlist progress");
    return {};
}

QVariantList AppController::getFolderStatistics()
{
    return database->getFolderStatistics();
}

// PLACEHOLDER(tasklist): taking a playlist folder's tasks out of the queue.
void AppController::removeFolderFromQueue(const QString &folderName)
{
    Q_UNUSED(folderName)
    logNotAvailable("Removing a playlist folder from the queue");
}

// PLACEHOLDER(tasklist): forgetting a playlist folder's finished tasks.
void AppController::removeFolderHistory(const QString &folderName)
{
    Q_UNUSED(folderName)
    logNotAvailable("Removing a playlist folder's history");
}

// PLACEHOLDER(tasklist): the playlist import: one stored video task per selected video.
void AppController::addPlaylistDownloads(const QString &playlistId, const QString &playlistName,
    const QVariantList &videos, const QString &videoQuality, const QString &audioFormat, bool autoStart,
    const QString &customSaveDir)
{
    Q_UNUSED(playlistId)
    Q_UNUSED(videoQuality)
    Q_UNUSED(audioFormat)
    Q_UNUSED(autoStart)
    Q_UNUSED(customSaveDir)
    qInfo().noquote() << "[AppController] playlist import is not available in this build;" << videos.size()
                      << "videos of" << playlistName << "were not added";
}

void AppController::setPowerControl(std::unique_ptr<qv::platform::PowerControl> control)
{
    powerControl = std::move(control);
}

void AppController::triggerPostQueueAction()
{
    const int action = postQueueAction();
    if (action == 1 || action == 2)
        startPostAction(action);
}

void AppController::triggerQueuePostAction(int action)
{
    if (action >= 1 && action <= 3)
        startPostAction(action);
}

void AppController::startPostAction(int action)
{
    static const char *const kLabels[] = { "", "shutdown", "sleep", "hibernate" };
    if (!postActionTimer) {
        postActionTimer = new QTimer(this);
        postActionTimer->setSingleShot(true);
    }
    if (postActionTimer->isActive()) {
        postActionTimer->stop();
        emit postActionCancelled();
    }
    postActionTimer->disconnect(this);
    connect(postActionTimer, &QTimer::timeout, this, [this, action] {
        // Work that began during the countdown keeps the machine up.
        if (hasRemainingWork(-1)) {
            qInfo() << "[AppController] post-queue action dropped: new downloads are running";
            emit postActionCancelled();
            return;
        }
        using qv::platform::PowerAction;
        const PowerAction what = action == 1 ? PowerAction::Shutdown
            : action == 2                    ? PowerAction::Sleep
                                             : PowerAction::Hibernate;
        qInfo() << "[AppController] post-queue action:" << kLabels[action];
        if (powerControl)
            powerControl->run(what);
    });
    emit postActionPending(QLatin1String(kLabels[action]), 8);
    postActionTimer->start(services.postActionDelayMs);
}

void AppController::cancelPostQueueAction()
{
    if (!postActionTimer || !postActionTimer->isActive())
        return;
    postActionTimer->stop();
    qInfo() << "[AppController] post-queue action cancelled";
    emit postActionCancelled();
}
