// Queues: the facade's queue members forward to the queue runner; membership and order, the queue
// records, the concurrency limit and the power action when the work is done are kept here.

#include "appcontroller.h"

#include "app/preferences.h"
#include "app/queuepreferences.h"
#include "app/torrentservice.h"

#include "engine/downloadengine.h"
#include "platform/power.h"
#include "tasklist/dailyscheduler.h"
#include "tasklist/postqueuecountdown.h"
#include "tasklist/queueengine.h"
#include "tasklist/queuepage.h"
#include "tasklist/queuerunner.h"
#include "tasklist/seriesgrouping.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <memory>
#include <utility>

namespace {

// Id of the main queue: tasks queued again and tasks of a deleted queue are moved here, and its
// settings row holds the queue's post action.
constexpr qint64 kMainQueueId = 1;
// Post action that means quitting; the store does not keep it as a number but as closeApp true
// with postAction 0.
constexpr int kQuitApplication = 4;

} // namespace

// Builds the queue machinery in dependency order: the engine adapter and the preference view are
// passed dereferenced to QueueRunner and SeriesGrouping, so they are made first. engine,
// preferences, database, taskModel and services must already be set when this runs.
void AppController::createQueueTopics()
{
    queueEngine = std::make_unique<DownloadEngineQueue>(*engine);
    queuePreferences = std::make_unique<QueuePreferences>(*preferences);
    queueRunner = new QueueRunner(*queueEngine, database, *queuePreferences, this);
    connect(queueRunner, &QueueRunner::queueActiveChanged, this, &AppController::queueActiveChanged);
    connect(queueRunner, &QueueRunner::tasksChanged, this, &AppController::tasksChanged);
    // Status changes the runner writes reach no engine signal: the list reads those rows again.
    connect(queueRunner, &QueueRunner::taskChanged, taskModel, &TaskListModel::refreshTask);
    seriesGrouping = std::make_unique<SeriesGrouping>(*queueEngine, database, services.clock);

    dailyScheduler = new DailyScheduler(*queuePreferences, services.clock, this);
    // The daily start runs startQueue(0). Only when the torrent service reports at least one
    // paused torrent put back does it also signal the change and run the torrent queue pass.
    connect(dailyScheduler, &DailyScheduler::startDue, this, [this] {
        startQueue(0);
        if (torrents && torrents->requeuePaused() > 0) {
            emit tasksChanged();
            processTorrentQueue();
        }
    });
    connect(dailyScheduler, &DailyScheduler::stopDue, this, &AppController::stopForTheDay);

    // A headless run (tests) never powers the machine off.
    std::unique_ptr<qv::platform::PowerControl> power;
    if (services.headless)
        power = std::make_unique<qv::platform::RecordingPowerControl>();
    else
        power = std::make_unique<qv::platform::SystemPowerControl>();
    postCountdown = new PostQueueCountdown(std::move(power), services.postActionDelayMs, this);
    postCountdown->setWorkRemains([this] { return hasRemainingWork(-1); });
    connect(postCountdown, &PostQueueCountdown::pending, this, &AppController::postActionPending);
    connect(postCountdown, &PostQueueCountdown::cancelled, this, &AppController::postActionCancelled);
}

void AppController::processQueue()
{
    queueRunner->processQueue();
}

// Reads the stored switch directly, while setQueueActive goes through the runner.
bool AppController::queueActive() const
{
    return preferences->value(Preferences::QueueActive).toBool();
}

void AppController::setQueueActive(bool active)
{
    queueRunner->setQueueActive(active);
}

void AppController::stopQueue(int queueId)
{
    Q_UNUSED(queueId) // there is one on/off switch for every queue
    setQueueActive(false);
}

void AppController::startQueue(int queueId)
{
    queueRunner->startQueue(queueId);
}

void AppController::startFolder(const QString &folderName)
{
    queueRunner->startFolder(folderName);
}

int AppController::maxSimultaneousDownloads() const
{
    return preferences->value(Preferences::MaxSimultaneousDownloads).toInt();
}

// A set that reports false returns before the queue pass and the signal. Otherwise the pass runs
// at once, so the new limit acts before the next scheduler tick.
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

// No settings row gives 0. closeApp true gives kQuitApplication whatever postAction holds.
// Otherwise the stored postAction is returned: {closeApp: false, postAction: 2} yields 2.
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
    // With no row yet, a full default record is built, so saveQueue always receives every queue
    // field, not only the two post-action keys.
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
    // Mirrors queuePostAction: 4 is stored as closeApp true with postAction 0 and reads back as 4;
    // 1 is stored as closeApp false with postAction 1.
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
    // The list's metadata still carries the deleted queue's id, which is how its rows are found
    // for rereading.
    for (qint64 listed : taskModel->ids()) {
        if (taskModel->getTaskMetadata(listed).queueId == id)
            taskModel->refreshTask(listed);
    }
    return true;
}

// The change reaches no engine signal, so the list is told to read the task again.
template <typename Change> bool AppController::changeTask(qint64 id, Change change)
{
    // A task the engine holds is changed in place, so memory and store stay equal. Otherwise its
    // row is loaded into a copy owned here, changed, saved and freed on return. A change returning
    // false, or an id found in neither place, saves nothing and refreshes nothing.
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
    // Only Paused, Failed or Cancelled tasks are queued, and always into the main queue whatever
    // queue they had. Any other status makes the change refuse, so nothing is saved, signalled or
    // processed.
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
    // The engine pauses a running transfer before the row changes. The task then leaves the shown
    // list with queueId 0 while its row stays stored, and a pass runs on the remaining queue.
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
    // Only steps of -1 or 1 are accepted, and a move past either end is ignored. With order [7, 3,
    // 9], moving 3 by -1 swaps indexes 1 and 0 and gives [3, 7, 9]. Moving 7 by -1 gives to = -1
    // and changes nothing.
    const qsizetype from = order.indexOf(taskId);
    if (from < 0 || (direction != -1 && direction != 1))
        return;
    const qsizetype to = from + direction;
    if (to < 0 || to >= order.size())
        return;
    order.swapItemsAt(from, to);
    database->reorderQueueTasks(order);
    // Every position is written back, not only the two swapped, so each held task's queueOrder
    // equals its index in the stored order. Tasks the engine does not hold are only reread by the
    // list.
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (DownloadTask *task = engine->task(order.at(i)))
            task->queueOrder = int(i);
        taskModel->refreshTask(order.at(i));
    }
    emit tasksChanged();
}

void AppController::clearQueue()
{
    // Running queue tasks are paused before anything is removed. The ids then come from the store,
    // so queue tasks the engine does not hold are deleted as well. Each removal goes to the
    // engine, the store and the list in that order.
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

QVariantList AppController::getQueueTasks(int queueId)
{
    // Grouping runs before every page read, so the rows returned reflect grouping for tasks added
    // since the last read.
    detectAndApplySeriesGrouping();
    return QueuePage::queueTasks(*queueEngine, queueId);
}

QVariantList AppController::getQueuedDownloads(int limit)
{
    detectAndApplySeriesGrouping();
    return QueuePage::queuedDownloads(*queueEngine, database, limit);
}

QVariantList AppController::getPlaylistsProgress()
{
    return QueuePage::playlistsProgress(*queueEngine);
}

void AppController::detectAndApplySeriesGrouping()
{
    seriesGrouping->detectAndApply();
}

QVariantList AppController::getFolderStatistics()
{
    return database->getFolderStatistics();
}

void AppController::removeFolderFromQueue(const QString &folderName)
{
    if (removeFolder(folderName, false))
        processQueue();
}

void AppController::removeFolderHistory(const QString &folderName)
{
    removeFolder(folderName, true);
}

// Ids are gathered from memory and from the store, skipping duplicates. Without history, only live
// tasks with a queue and the store's active rows count. With history, every live task of the
// folder and the completed rows count. Only an empty name returns false; a folder with no tasks
// still signals.
bool AppController::removeFolder(const QString &folderName, bool withHistory)
{
    if (folderName.isEmpty())
        return false;
    QList<qint64> ids;
    const QList<DownloadTask *> tasks = liveTasks();
    for (const DownloadTask *task : tasks) {
        if (task->playlistName == folderName && (withHistory || task->queueId > 0))
            ids.append(task->id);
    }
    const QVariantList rows
        = withHistory ? database->loadCompletedQueue(-1, 0) : database->loadActiveQueue(-1);
    for (const QVariant &value : rows) {
        const QVariantMap row = value.toMap();
        const qint64 id = row.value(QStringLiteral("id")).toLongLong();
        if (row.value(QStringLiteral("playlistName")).toString() == folderName && !ids.contains(id))
            ids.append(id);
    }
    // The engine drops each task with its partial files and keeps a finished file; its removal
    // report deletes the row.
    for (qint64 id : std::as_const(ids)) {
        // The runner drops each id before the engine removes the task.
        queueRunner->forget(id);
        engine->removeTask(id, false);
    }
    emit tasksChanged();
    return true;
}

void AppController::setPowerControl(std::unique_ptr<qv::platform::PowerControl> control)
{
    postCountdown->setPowerControl(std::move(control));
}

void AppController::triggerPostQueueAction()
{
    // The whole program's action is shut down or sleep only.
    const int action = postQueueAction();
    if (action == 1 || action == 2)
        postCountdown->start(action);
}

// Unlike triggerPostQueueAction, any action value is passed to the countdown unchecked.
void AppController::triggerQueuePostAction(int action)
{
    postCountdown->start(action);
}

void AppController::cancelPostQueueAction()
{
    postCountdown->cancel();
}
