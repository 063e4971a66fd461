// Queue records, queue membership and order, the queue switch, the post-queue action, the
// daily schedule settings and named schedules, through the controller on a real store.

#include "testenv.h"

#include "app/appcontroller.h"
#include "browser/nativehost.h"
#include "controllerfixture.h"
#include "engine/downloadengine.h"
#include "enginetestaccess.h"
#include "platform/power.h"
#include "storefixture.h"
#include "tasklist/seriesgrouping.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"
#include "testhttpserver.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>

#include <memory>

using namespace qv::test;

namespace {

// Builds a test task, registers it with the controller's engine and saves its row, so the store
// and the engine start in the same state. The returned pointer is the registered object, so
// changes the controller makes to the live task show through it.
DownloadTask *liveTask(AppController &app, qint64 id, int status, qint64 queueId)
{
    DownloadTask *task = makeTestTask(id, status, queueId);
    EngineTestAccess::register_(*app.engine, task);
    app.database->saveTask(task);
    return task;
}

// A headless controller whose clock reads `now` and whose scheduler the test ticks by hand.
std::unique_ptr<AppController> controllerAt(QDateTime &now)
{
    ControllerServices services = ControllerServices::headlessBuiltIn();
    // The clock reads the caller's variable by reference, so assigning to now moves the
    // controller's time. The variable has to outlive the controller.
    services.clock = [&now] { return now; };
    // 3600000 ms is one hour, far longer than any of these tests runs.
    services.schedulerTickMs = 3600000;
    return headlessController(services);
}

void storedTask(AppController &app, qint64 id, int status, qint64 queueId, int order = 0)
{
    // Stored only: the engine does not see this task unless the controller loads it, and the heap
    // copy is freed on return.
    std::unique_ptr<DownloadTask> task(makeTestTask(id, status, queueId));
    task->queueOrder = order;
    app.database->saveTask(task.get());
}

// A stored task with a name and a folder; the live one when `live`.
DownloadTask *namedTask(AppController &app, qint64 id, int status, qint64 queueId, const QString &name,
    const QString &folder = QString(), bool live = false)
{
    DownloadTask *task = makeTestTask(id, status, queueId);
    task->fileName = name;
    task->playlistName = folder;
    // The playlist id is "pl-" plus the folder name, or empty when there is no folder, so a given
    // folder always comes with an id.
    task->playlistId = folder.isEmpty() ? QString() : QStringLiteral("pl-") + folder;
    app.database->saveTask(task);
    // When live, the engine gets the same object, which is returned so the test can check what the
    // controller writes into it. Otherwise the copy is freed and nullptr is returned.
    if (live) {
        EngineTestAccess::register_(*app.engine, task);
        return task;
    }
    delete task;
    return nullptr;
}

// The value of `key` of each row, in order.
QStringList field(const QVariantList &rows, const char *key)
{
    QStringList out;
    // Each row is read as a map. A missing key gives an empty string, so a row without that key
    // still keeps its place.
    for (const QVariant &row : rows)
        out << row.toMap().value(QLatin1String(key)).toString();
    return out;
}

// "a|b||c" as a list, empty parts kept.
QStringList strings(const char *text)
{
    // Unlike callList, this keeps empty parts, so "a||" becomes {"a","",""} and an empty name
    // keeps its position.
    return QString::fromLatin1(text).split(QLatin1Char('|'));
}

// Status and queue of a task as the store has it; {-1, -1} when it is not stored.
QPair<int, qint64> stored(AppController &app, qint64 id)
{
    // The loaded copy is freed on return. Both fields are -1 when there is no row.
    std::unique_ptr<DownloadTask> task(app.database->loadTask(id));
    return task ? qMakePair(task->status, task->queueId) : qMakePair(-1, qint64(-1));
}

} // namespace

// Most slots build their own headless controller, so queues, schedules and tasks start from the
// controller's defaults each time.
class TestQueues : public QObject
{
    Q_OBJECT

private slots:
    void queueRecords()
    {
        auto app = headlessController();
        // A fresh controller starts with two queues.
        QCOMPARE(app->loadQueues().size(), 2);
        // createQueue reports success, and a second queue with the same name is refused.
        QVERIFY(app->createQueue(QStringLiteral("Nightly")));
        QVERIFY(!app->createQueue(QStringLiteral("Nightly"))); // names are unique
        const QVariantList queues = app->loadQueues();
        QCOMPARE(queues.size(), 3);
        // The new queue comes last in loadQueues.
        QVariantMap nightly = queues.last().toMap();
        QCOMPARE(nightly.value(QStringLiteral("name")).toString(), QStringLiteral("Nightly"));
        const int id = nightly.value(QStringLiteral("id")).toInt();
        // saveQueue takes the whole map as read back, with one field changed, and loadQueues then
        // shows the change.
        nightly.insert(QStringLiteral("retries"), 9);
        QVERIFY(app->saveQueue(id, nightly));
        QCOMPARE(app->loadQueues().last().toMap().value(QStringLiteral("retries")).toInt(), 9);

        // Deleting a queue moves its tasks to the main queue, in the store and in memory.
        DownloadTask *live = liveTask(*app, 10, DownloadTask::Paused, id);
        // A stored-only task, also in the new queue.
        storedTask(*app, 11, DownloadTask::Queued, id);
        // The live task and the stored row both end up in queue 1.
        QVERIFY(app->deleteQueue(id));
        QCOMPARE(live->queueId, 1);
        QCOMPARE(stored(*app, 11).second, 1);
        // The queue itself is gone, leaving the two from the start.
        QCOMPARE(app->loadQueues().size(), 2);
    }

    void queuePostAction_data()
    {
        // value is handed to setQueuePostAction; closeApp and postAction are what the main queue's
        // settings then hold.
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("closeApp");
        QTest::addColumn<int>("postAction");
        // 4 is stored as closeApp with postAction 0, 3 as postAction 3 alone, and 0 clears both.
        QTest::newRow("quit") << 4 << true << 0;
        QTest::newRow("hibernate") << 3 << false << 3;
        QTest::newRow("nothing") << 0 << false << 0;
    }

    void queuePostAction()
    {
        QFETCH(int, value);
        QFETCH(bool, closeApp);
        QFETCH(int, postAction);
        auto app = headlessController();
        // A fresh controller has no post action.
        QCOMPARE(app->queuePostAction(), 0);
        QSignalSpy changed(app.get(), &AppController::queuePostActionChanged);
        // Setting the same value twice still signals twice.
        app->setQueuePostAction(value);
        app->setQueuePostAction(value);
        QCOMPARE(changed.size(), 2); // every call signals
        // The settings row of queue 1.
        const QVariantMap main = app->database->getQueueSettings(1);
        QCOMPARE(main.value(QStringLiteral("closeApp")).toBool(), closeApp);
        QCOMPARE(main.value(QStringLiteral("postAction")).toInt(), postAction);
        // Writing the action keeps the queue's name.
        QCOMPARE(main.value(QStringLiteral("name")).toString(), QStringLiteral("Main download queue"));
        // The getter returns the value that was set, 4 included, although 4 is stored as closeApp.
        QCOMPARE(app->queuePostAction(), value);
    }

    void limitsAndGlobalAction()
    {
        auto app = headlessController();
        // The defaults: two downloads at once, one active torrent and no global post-queue action.
        QCOMPARE(app->maxSimultaneousDownloads(), 2);
        QCOMPARE(app->maxActiveTorrents(), 1);
        QCOMPARE(app->postQueueAction(), 0);
        QSignalSpy simultaneous(app.get(), &AppController::maxSimultaneousDownloadsChanged);
        QSignalSpy torrents(app.get(), &AppController::maxActiveTorrentsChanged);
        QSignalSpy action(app.get(), &AppController::postQueueActionChanged);
        // 2 equals the default, so of the two calls only the one with 0 changes the value and
        // signals.
        app->setMaxSimultaneousDownloads(2);
        app->setMaxSimultaneousDownloads(0); // no limit, stored as given
        // Of -3 and 0 only one call signals, and the value ends as 0.
        app->setMaxActiveTorrents(-3); // no limit
        app->setMaxActiveTorrents(0);
        // Of 7 and 2 only one call signals, and the value ends as 2.
        app->setPostQueueAction(7); // only shut down and sleep apply to everything
        app->setPostQueueAction(2);
        QCOMPARE(app->maxSimultaneousDownloads(), 0);
        QCOMPARE(app->maxActiveTorrents(), 0);
        QCOMPARE(app->postQueueAction(), 2);
        QCOMPARE(simultaneous.size(), 1);
        QCOMPARE(torrents.size(), 1);
        QCOMPARE(action.size(), 1);
    }

    void dailySchedule()
    {
        auto app = headlessController();
        QCOMPARE(app->scheduleEnabled(), false);
        QCOMPARE(app->scheduleTime(), QStringLiteral("20:00"));
        QCOMPARE(app->scheduleDays(), QString());
        QCOMPARE(app->scheduleStopEnabled(), false);
        QCOMPARE(app->scheduleStopTime(), QStringLiteral("23:00"));
        QSignalSpy changed(app.get(), &AppController::scheduleChanged);
        // The same value is set twice. Together with the four other setters this makes six
        // signals, so every call signals whether or not the value changes.
        app->setScheduleTime(QStringLiteral("07:30"));
        app->setScheduleTime(QStringLiteral("07:30"));
        app->setScheduleDays(QStringLiteral("Mon,Wed"));
        app->setScheduleEnabled(true);
        app->setScheduleStopEnabled(true);
        // Any text is kept as the stop time, as scheduleStopTime reads back.
        app->setScheduleStopTime(QStringLiteral("8pm")); // not validated here
        QCOMPARE(changed.size(), 6);
        QCOMPARE(app->scheduleTime(), QStringLiteral("07:30"));
        QCOMPARE(app->scheduleStopTime(), QStringLiteral("8pm"));
        QVERIFY(app->scheduleEnabled() && app->scheduleStopEnabled());
    }

    void namedSchedules()
    {
        auto app = headlessController();
        // tasksChanged also carries the schedule changes here.
        QSignalSpy changed(app.get(), &AppController::tasksChanged);
        const QVariantMap night { { QStringLiteral("name"), QStringLiteral("Night") },
            { QStringLiteral("action"), QStringLiteral("Start Queue") },
            { QStringLiteral("triggerType"), QStringLiteral("daily") },
            { QStringLiteral("triggerTime"), QStringLiteral("01:00") },
            { QStringLiteral("enabled"), false } };
        // The schedule starts disabled.
        app->createSchedule(night);
        QCOMPARE(app->loadSchedules().size(), 1);
        const int id = app->loadSchedules().first().toMap().value(QStringLiteral("id")).toInt();

        // The copy is named "Night (Copy)" and is enabled although its source is not; it keeps the
        // trigger time.
        app->duplicateSchedule(id);
        // An id with no schedule copies nothing and sends no signal.
        app->duplicateSchedule(id + 100); // no such schedule: nothing copied
        QVariantList rows = app->loadSchedules();
        QCOMPARE(rows.size(), 2);
        const QVariantMap copy = rows.last().toMap();
        QCOMPARE(copy.value(QStringLiteral("name")).toString(), QStringLiteral("Night (Copy)"));
        QCOMPARE(copy.value(QStringLiteral("enabled")).toBool(), true);
        QCOMPARE(copy.value(QStringLiteral("triggerTime")).toString(), QStringLiteral("01:00"));

        // Enabling the schedule and then saving the original map, which holds enabled false,
        // leaves it disabled: the saved map wins.
        app->toggleSchedule(id, true);
        QVariantMap edited = night;
        edited.insert(QStringLiteral("triggerTime"), QStringLiteral("02:00"));
        app->saveSchedule(id, edited);
        rows = app->loadSchedules();
        QCOMPARE(
            rows.first().toMap().value(QStringLiteral("triggerTime")).toString(), QStringLiteral("02:00"));
        QCOMPARE(rows.first().toMap().value(QStringLiteral("enabled")).toBool(), false);
        // Deleting the copy leaves one schedule.
        app->deleteSchedule(copy.value(QStringLiteral("id")).toInt());
        QCOMPARE(app->loadSchedules().size(), 1);
        // Create, copy, toggle, save and delete make five signals.
        QCOMPARE(changed.size(), 5); // every change but the refused copy
    }

    // Into the main queue, out of the queues, and to a chosen queue; live tasks and stored rows.
    void membership_data()
    {
        // operation is "queue", "remove" or "set:N". live chooses a registered task over a stored
        // row. status and queueId seed task 20. The expected columns are what both the store and
        // the live copy hold afterwards, and signalled says whether tasksChanged fired.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("live");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("queueId");
        QTest::addColumn<int>("expectedStatus");
        QTest::addColumn<int>("expectedQueue");
        QTest::addColumn<bool>("signalled");
        // "queue" turns statuses 3, 8 and 9 into 0 in queue 1, even from queue 2. Statuses 2 and 7
        // stay unchanged in queue 0, with no signal.
        QTest::newRow("queue paused live") << "queue" << true << 3 << 0 << 0 << 1 << true;
        QTest::newRow("queue failed stored") << "queue" << false << 8 << 0 << 0 << 1 << true;
        QTest::newRow("queue cancelled stored") << "queue" << false << 9 << 2 << 0 << 1 << true;
        QTest::newRow("queue downloading") << "queue" << true << 2 << 0 << 2 << 0 << false;
        QTest::newRow("queue completed stored") << "queue" << false << 7 << 0 << 7 << 0 << false;
        // "remove" turns a queued task (0) into 3 and moves it to queue 0. A task with status 8
        // keeps its status, only leaves the queue, and still signals.
        QTest::newRow("remove queued live") << "remove" << true << 0 << 1 << 3 << 0 << true;
        QTest::newRow("remove queued stored") << "remove" << false << 0 << 2 << 3 << 0 << true;
        QTest::newRow("remove failed stored") << "remove" << false << 8 << 1 << 8 << 0 << true;
        // "set:N" moves the task to queue N and keeps its status; "set:0" makes it a direct
        // download.
        QTest::newRow("set live") << "set:2" << true << 3 << 1 << 3 << 2 << true;
        QTest::newRow("set stored") << "set:0" << false << 0 << 1 << 0 << 0 << true;
    }

    void membership()
    {
        QFETCH(QString, operation);
        QFETCH(bool, live);
        QFETCH(int, status);
        QFETCH(int, queueId);
        QFETCH(int, expectedStatus);
        QFETCH(int, expectedQueue);
        QFETCH(bool, signalled);
        auto app = headlessController();
        // Task 20 is either live and stored, or stored only.
        DownloadTask *task = live ? liveTask(*app, 20, status, queueId) : nullptr;
        if (!live)
            storedTask(*app, 20, status, queueId);
        // The spy starts after seeding, so it sees only the operation.
        QSignalSpy changed(app.get(), &AppController::tasksChanged);
        if (operation == QLatin1String("queue"))
            app->queueTask(20);
        else if (operation == QLatin1String("remove"))
            app->removeFromQueue(20);
        else
            app->setTaskQueue(20, operation.section(QLatin1Char(':'), 1).toInt());
        // The store must hold the expected status and queue in either case.
        QCOMPARE(stored(*app, 20), qMakePair(expectedStatus, qint64(expectedQueue)));
        // A live task must hold them too.
        if (task) {
            QCOMPARE(task->status, expectedStatus);
            QCOMPARE(task->queueId, qint64(expectedQueue));
        }
        QCOMPARE(changed.isEmpty(), !signalled);
    }

    void unknownTaskChangesNothing()
    {
        auto app = headlessController();
        QSignalSpy changed(app.get(), &AppController::tasksChanged);
        // None of the three calls finds task 99: none of them signals and none writes a row.
        app->queueTask(99);
        app->removeFromQueue(99);
        app->setTaskQueue(99, 2);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(stored(*app, 99).first, -1); // nothing was written for it
    }

    // One order spans every queue; the ends do not move.
    void moveInQueue_data()
    {
        // task moves by direction, -1 up or +1 down. order is the resulting list of queued ids
        // across all queues.
        QTest::addColumn<qlonglong>("task");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QList<qint64>>("order");
        // The setup is 31 (queue 1, order 0), 32 (queue 2, order 1, live), 33 (queue 1, order 2)
        // and 34 in queue 0. Moving 31 down swaps it with 32, although 32 is in another queue.
        QTest::newRow("down into another queue") << 31LL << 1 << QList<qint64> { 32, 31, 33 };
        QTest::newRow("up") << 33LL << -1 << QList<qint64> { 31, 33, 32 };
        // The first task cannot move up, nor the last down. 34 is not in the order at all, so
        // moving it changes nothing.
        QTest::newRow("first up") << 31LL << -1 << QList<qint64> { 31, 32, 33 };
        QTest::newRow("last down") << 33LL << 1 << QList<qint64> { 31, 32, 33 };
        QTest::newRow("not queued") << 34LL << -1 << QList<qint64> { 31, 32, 33 };
    }

    void moveInQueue()
    {
        QFETCH(qlonglong, task);
        QFETCH(int, direction);
        QFETCH(QList<qint64>, order);
        auto app = headlessController();
        storedTask(*app, 31, DownloadTask::Queued, 1, 0);
        DownloadTask *live = liveTask(*app, 32, DownloadTask::Paused, 2);
        // The order is set on the live copy and saved, so the store and the engine agree before
        // the move.
        live->queueOrder = 1;
        app->database->saveTask(live);
        storedTask(*app, 33, DownloadTask::Queued, 1, 2);
        storedTask(*app, 34, DownloadTask::Queued, 0, 0); // a direct download
        app->moveTaskInQueue(task, direction);
        QList<qint64> now;
        // -1 asks for every queue; the direct download 34 is not among the rows.
        const QVariantList rows = app->database->loadActiveQueue(-1);
        for (const QVariant &row : rows)
            now << row.toMap().value(QStringLiteral("id")).toLongLong();
        QCOMPARE(now, order);
        // The live task's order follows its new position. For example, it is 0 after 31 moved down
        // past it, so the orders stay numbered 0 to 2 and the live copy is updated too.
        QCOMPARE(live->queueOrder, int(order.indexOf(32)));
    }

    // Queue changes reach the list without an engine signal: the rows show them.
    void queueChangesReachTheList()
    {
        auto app = headlessController();
        // Both tasks start in queue 0.
        storedTask(*app, 50, DownloadTask::Paused, 0);
        liveTask(*app, 51, DownloadTask::Failed, 0);
        // The list model shows tasks 50 and 51.
        app->taskModel->setInitialIds({ 50, 51 });
        // Reads one role of a task's row in the model.
        const auto shown = [&](qint64 id, int role) {
            return app->taskModel->data(app->taskModel->index(app->taskModel->indexOf(id)), role);
        };
        QCOMPARE(shown(50, TaskListModel::QueueIdRole).toLongLong(), 0);
        // The spy starts after the first read, so only the queue changes count.
        QSignalSpy changed(app->taskModel, &QAbstractItemModel::dataChanged);
        // Neither call sends an engine signal for the model to follow.
        app->setTaskQueue(50, 1);
        app->queueTask(51);
        // The rows update through the event loop, not at once, so the test waits for dataChanged.
        QVERIFY(changed.wait());
        QCOMPARE(shown(50, TaskListModel::QueueIdRole).toLongLong(), 1);
        // The failed live task is queued again, into queue 1.
        QCOMPARE(shown(51, TaskListModel::StatusRole).toString(), QStringLiteral("Queued"));
        QCOMPARE(shown(51, TaskListModel::QueueIdRole).toLongLong(), 1);
    }

    void clearQueueKeepsDirectDownloads()
    {
        auto app = headlessController();
        // 40 is live in queue 1 and 41 is stored as completed in queue 2; 42 and 43 are direct
        // downloads.
        liveTask(*app, 40, DownloadTask::Paused, 1);
        storedTask(*app, 41, DownloadTask::Completed, 2);
        storedTask(*app, 42, DownloadTask::Paused, 0);
        liveTask(*app, 43, DownloadTask::Paused, 0);
        app->taskModel->setInitialIds({ 40, 41, 42, 43 });
        app->clearQueue();
        // clearQueue removes every task that has a queue, finished or not, from the engine, the
        // store and the list.
        QVERIFY(!app->engine->task(40));
        QCOMPARE(stored(*app, 40).first, -1);
        QCOMPARE(stored(*app, 41).first, -1);
        // The direct downloads stay, stored and live, and remain the list's two rows.
        QCOMPARE(stored(*app, 42).first, int(DownloadTask::Paused));
        QVERIFY(app->engine->task(43));
        QCOMPARE(app->taskModel->rowCount(), 2);
    }

    // Switching the queue off pauses its running tasks; on again re-queues only those.
    void queueSwitch()
    {
        auto app = headlessController();
        QSignalSpy switched(app.get(), &AppController::queueActiveChanged);
        // The switch is off at first.
        QCOMPARE(app->queueActive(), false);
        // 50 is in queue 1 with status Merging, 51 in queue 1 is Paused, and 52 is a direct
        // download.
        DownloadTask *running = liveTask(*app, 50, DownloadTask::Merging, 1);
        DownloadTask *userPaused = liveTask(*app, 51, DownloadTask::Paused, 1);
        DownloadTask *direct = liveTask(*app, 52, DownloadTask::Merging, 0);
        // Switching on and then off pauses 50 and leaves the direct 52 alone.
        app->setQueueActive(true);
        app->setQueueActive(false);
        QCOMPARE(running->status, int(DownloadTask::Paused));
        QCOMPARE(direct->status, int(DownloadTask::Merging));
        QCOMPARE(app->queueActive(), false);
        // Switching on again brings back only what the switch paused.
        app->setQueueActive(true);
        // Re-queued, and the pass that follows starts it again; the user's pause stays.
        QVERIFY(running->status != DownloadTask::Paused);
        // The live status is written to the row.
        QCOMPARE(stored(*app, 50).first, running->status);
        QCOMPARE(userPaused->status, int(DownloadTask::Paused));
        QCOMPARE(app->queueActive(), true);
        // Three switches give three signals.
        QCOMPARE(switched.size(), 3);
        // stopQueue turns the switch off.
        app->stopQueue(7);
        QCOMPARE(app->queueActive(), false);
    }

    // Ten stored queued downloads run against the loopback server two at a time, in queue order
    // (not id order); each completion starts the next.
    void tenQueuedDownloadsTwoAtATime()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        auto app = headlessController();
        // A fresh folder for the ten files.
        const QString folder = freshDir(QStringLiteral("queue-run"), QStringLiteral("ten"));
        constexpr int kCount = 10;
        constexpr qint64 kSize = 300000;
        QList<qint64> order;
        for (int i = 0; i < kCount; ++i) {
            DownloadTask task;
            // Ids fall from 600 to 591 while the queue order rises from 0 to 9. Id order is
            // therefore the reverse of queue order, and order holds the expected start sequence.
            task.id = 600 - i;
            // Each file has its size and seed in the query, which gives distinct content for the
            // hash check to compare.
            task.url = server.url(QStringLiteral("/q%1.bin?size=%2&seed=%3").arg(i).arg(kSize).arg(i + 1));
            task.fileName = QStringLiteral("q%1.bin").arg(i);
            task.savePath = folder;
            task.queueId = 1;
            task.queueOrder = i;
            app->database->saveTask(&task);
            order << task.id;
        }
        QList<qint64> started;
        int mostRunning = 0;
        // On each state change, records the first time each task is active and the highest number
        // of live tasks seen active at once.
        connect(app->engine, &DownloadEngine::taskStateChanged, app.get(), [&](qint64 id) {
            const DownloadTask *task = app->engine->task(id);
            if (task && DownloadTask::isActiveStatus(task->status) && !started.contains(id))
                started << id;
            int running = 0;
            for (qint64 live : app->engine->liveTaskIds())
                running += DownloadTask::isActiveStatus(app->engine->task(live)->status) ? 1 : 0;
            mostRunning = qMax(mostRunning, running);
        });
        QSignalSpy finished(app->engine, &DownloadEngine::taskFinished);
        // Switching on runs a pass at once, so the first two tasks by queue order have started
        // before the call returns.
        app->setQueueActive(true);
        QCOMPARE(started, order.mid(0, 2));
        // Waits up to 120 seconds for all ten downloads.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), kCount, 120000);
        // Each later task started only after an earlier one finished, so the tasks start in queue
        // order.
        QCOMPARE(started, order);
        QCOMPARE(mostRunning, 2);
        for (int i = 0; i < kCount; ++i) {
            // The second argument of each taskFinished is true.
            QVERIFY(finished.at(i).at(1).toBool());
            const std::unique_ptr<DownloadTask> row(app->database->loadTask(order.at(i)));
            QCOMPARE(row->status, int(DownloadTask::Completed));
            // Each file's hash must match the content the server made from the same size and seed.
            QCOMPARE(TestHttpServer::fileSha256Hex(row->fullPath()), TestHttpServer::sha256Hex(kSize, i + 1));
        }
    }

    void seriesTitles_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("title");
        // "Part 1" and the extension are dropped, leaving "Cooking Basics".
        QTest::newRow("part") << "Cooking Basics Part 1.mp4"
                              << "Cooking Basics";
        // The dashes before "Episode" and the text after the number are dropped.
        QTest::newRow("episode, junk") << "Intro -- Episode 12 final.mkv"
                                       << "Intro";
        QTest::newRow("hash") << "Show #3 - finale.mkv"
                              << "Show";
        QTest::newRow("hash, no extension") << "Show #4"
                                            << "Show";
        // A keyword at the start leaves no title.
        QTest::newRow("keyword first") << "Lesson 1.mp4"
                                       << "";
        QTest::newRow("no word boundary") << "step 10.mp4"
                                          << "";
        // The keyword is matched in any case, and "#" may follow it directly.
        QTest::newRow("case of keyword") << "Course TUTORIAL#7.webm"
                                         << "Course";
        // The single-letter title "A" yields nothing.
        QTest::newRow("too short") << "A part 2.mp4"
                                   << "";
        // A name without a keyword and a number yields no title.
        QTest::newRow("plain") << "holiday.mp4"
                               << "";
    }

    void seriesTitles()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, title);
        // seriesTitle is called statically, with no controller.
        QCOMPARE(SeriesGrouping::seriesTitle(fileName), title);
    }

    // Unfinished queue tasks without a folder form series folders; the detection runs at most
    // once in five seconds of the controller's clock.
    void seriesGrouping()
    {
        QDateTime now(QDate(2026, 3, 2), QTime(10, 0));
        ControllerServices services = ControllerServices::headlessBuiltIn();
        // The clock reads now by reference, so the throttle can be crossed by assigning to it.
        services.clock = [&now] { return now; };
        auto app = headlessController(services);
        // Ids 1 and 2 are Cooking Basics parts, 2 live in queue 2. 3 and 4 are Course parts that
        // differ in case, 5 and 6 are Show parts and 7 is a lone part. 8 already has the folder
        // Mine, 9 is completed and 10 is in queue 0.
        namedTask(*app, 1, DownloadTask::Queued, 1, QStringLiteral("Cooking Basics Part 1.mp4"));
        DownloadTask *live = namedTask(
            *app, 2, DownloadTask::Paused, 2, QStringLiteral("Cooking Basics Part 2.mp4"), {}, true);
        namedTask(*app, 3, DownloadTask::Queued, 1, QStringLiteral("Course Part 1.mp4"));
        namedTask(*app, 4, DownloadTask::Queued, 1, QStringLiteral("course part 2.mp4"));
        namedTask(*app, 5, DownloadTask::Queued, 1, QStringLiteral("Show #3 - finale.mkv"));
        namedTask(*app, 6, DownloadTask::Queued, 1, QStringLiteral("Show #4.mkv"));
        namedTask(*app, 7, DownloadTask::Queued, 1, QStringLiteral("Single Part 1.mp4"));
        namedTask(*app, 8, DownloadTask::Queued, 1, QStringLiteral("Show #5.mkv"), QStringLiteral("Mine"));
        namedTask(*app, 9, DownloadTask::Completed, 1, QStringLiteral("Show #6.mkv"));
        namedTask(*app, 10, DownloadTask::Queued, 0, QStringLiteral("Show #7.mkv"));
        // The rows hold queue tasks only, so 10 is left out.
        const QVariantList rows = app->getQueuedDownloads();
        QCOMPARE(field(rows, "id"), strings("1|2|3|4|5|6|7|8|9"));
        // 1 and 2 share "Cooking Basics" across queues. 3 and 4 differ in case, so each stands
        // alone and stays without a folder. 5 and 6 form Show, 7 is alone, 8 keeps Mine and the
        // completed 9 gets nothing.
        QCOMPARE(field(rows, "playlistName"), strings("Cooking Basics|Cooking Basics|||Show|Show||Mine|"));
        // The series id here is "series_" plus the title in lower case, with the space as an
        // underscore.
        QCOMPARE(field(rows, "playlistId").at(0), QStringLiteral("series_cooking_basics"));
        // The live task is updated in memory too.
        QCOMPARE(live->playlistName, QStringLiteral("Cooking Basics"));
        QCOMPARE(live->playlistId, QStringLiteral("series_cooking_basics"));

        // Titles differing in case are two series with one id; within the throttle nothing runs.
        namedTask(*app, 11, DownloadTask::Queued, 1, QStringLiteral("Course Part 2.mp4"));
        namedTask(*app, 12, DownloadTask::Queued, 1, QStringLiteral("course part 3.mp4"));
        // Four seconds after the last detection it does not run, so task 3's folder stays empty
        // although 11 now pairs with it.
        now = now.addSecs(4);
        QCOMPARE(field(app->getQueuedDownloads(), "playlistName").at(2), QString());
        // At five seconds the detection runs again.
        now = now.addSecs(1);
        const QVariantList later = app->getQueuedDownloads();
        // Tasks 3 and 4 now each have a partner of the same case, "Course" with 11 and "course"
        // with 12, and both series get the id series_course.
        QCOMPARE(field(later, "playlistName").mid(2, 2), strings("Course|course"));
        QCOMPARE(field(later, "playlistId").mid(2, 2), strings("series_course|series_course"));
        QCOMPARE(field(later, "playlistName").at(6), QString()); // a single part stays alone
    }

    void queuePageRows()
    {
        auto app = headlessController();
        std::unique_ptr<DownloadTask> stored(makeTestTask(1, DownloadTask::Paused, 1));
        // Stored task 1 in queue 1 holds 512 of 2048 bytes.
        stored->totalBytes = 2048;
        stored->downloaded = 512;
        app->database->saveTask(stored.get());
        // Task 2 is live. Its name change exists only in memory, and the row shows it.
        DownloadTask *noEstimate = liveTask(*app, 2, DownloadTask::Downloading, 1);
        noEstimate->speed = 1024;
        noEstimate->fileName = QStringLiteral("renamed.bin");
        // Task 3 is live in queue 2.
        DownloadTask *estimate = liveTask(*app, 3, DownloadTask::Downloading, 2);
        estimate->etaSeconds = 30;
        estimate->totalBytes = 100;
        estimate->downloaded = 25;
        // Status 12 is set only on the live copy, after the row was saved.
        liveTask(*app, 4, DownloadTask::Paused, 1)->status = 12; // an unknown status reads as paused
        for (qint64 id = 5; id <= 7; ++id) {
            std::unique_ptr<DownloadTask> done(makeTestTask(id, DownloadTask::Completed, 1));
            // Tasks 5 to 7 completed at noon on successive days, 7 being the latest.
            done->completedAt = QDateTime(QDate(2026, 1, int(id)), QTime(12, 0));
            app->database->saveTask(done.get());
        }
        // In queue 0, so left out.
        storedTask(*app, 8, DownloadTask::Queued, 0); // a direct download

        // With 2, the unfinished rows 1 to 4 come first, then the two latest completed tasks,
        // newest first. Without the argument all three completed tasks follow, giving seven rows.
        const QVariantList rows = app->getQueuedDownloads(2);
        QCOMPARE(field(rows, "id"), strings("1|2|3|4|7|6"));
        QCOMPARE(field(rows, "status").mid(0, 4), strings("Paused|Downloading|Downloading|Paused"));
        const QVariantMap first = rows.at(0).toMap();
        QCOMPARE(first.value(QStringLiteral("size")).toString(), DownloadTask::humanSize(2048));
        // 512 / 2048 = 0.25.
        QCOMPARE(first.value(QStringLiteral("progress")).toDouble(), 0.25);
        // A stored row reports no speed and no ETA.
        QCOMPARE(first.value(QStringLiteral("speed")).toString(), DownloadTask::humanSpeed(0));
        QCOMPARE(first.value(QStringLiteral("eta")).toString(), QString());
        // A paused task is not isQueued.
        QCOMPARE(first.value(QStringLiteral("isQueued")).toBool(), false);
        // Live task 2 has a speed but no etaSeconds, so its ETA is empty.
        QCOMPARE(rows.at(1).toMap().value(QStringLiteral("eta")).toString(), QString());
        QCOMPARE(rows.at(1).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("renamed.bin"));
        QCOMPARE(
            rows.at(1).toMap().value(QStringLiteral("speed")).toString(), DownloadTask::humanSpeed(1024));
        QCOMPARE(rows.at(1).toMap().value(QStringLiteral("progress")).toDouble(), 0.0);
        QCOMPARE(rows.at(2).toMap().value(QStringLiteral("eta")).toString(), DownloadTask::humanEta(30));
        // The raw status 12 shows in statusCode while status reads Paused.
        QCOMPARE(rows.at(3).toMap().value(QStringLiteral("statusCode")).toInt(), 12);
        QCOMPARE(app->getQueuedDownloads().size(), 7);

        // One queue's live tasks, unfinished first, in queue order.
        liveTask(*app, 9, DownloadTask::Completed, 1);
        DownloadTask *early = liveTask(*app, 10, DownloadTask::Queued, 1);
        // Order -1 puts 10 ahead of every other task.
        early->queueOrder = -1;
        // Only queue 1's live tasks are listed: 10, 2 and 4 unfinished, by order, then the
        // completed 9. Stored task 1 and task 3 of queue 2 are not listed.
        QCOMPARE(field(app->getQueueTasks(1), "id"), strings("10|2|4|9"));
        // Here the unknown status reads "Unknown", not the Paused of getQueuedDownloads.
        QCOMPARE(field(app->getQueueTasks(1), "status"), strings("Queued|Downloading|Unknown|Completed"));
    }

    void playlistsProgress()
    {
        auto app = headlessController();
        // Tasks of p2 get no name, and the others get "Name " plus the playlist id. Live tasks are
        // registered, and stored-only copies are freed.
        const auto add = [&](qint64 id, int status, const QString &playlist, bool live) {
            DownloadTask *task = makeTestTask(id, status, 1);
            task->playlistId = playlist;
            task->playlistName
                = playlist == QLatin1String("p2") ? QString() : QStringLiteral("Name ") + playlist;
            app->database->saveTask(task);
            if (live)
                EngineTestAccess::register_(*app->engine, task);
            else
                delete task;
        };
        add(20, DownloadTask::Completed, QStringLiteral("p1"), true);
        add(21, DownloadTask::Queued, QStringLiteral("p1"), true);
        add(22, DownloadTask::Failed, QStringLiteral("p1"), true);
        add(23, DownloadTask::Completed, QStringLiteral("p1"), false); // not live: not counted
        add(11, DownloadTask::Completed, QStringLiteral("p2"), true);
        add(12, DownloadTask::Completed, QStringLiteral("p2"), true);
        add(13, DownloadTask::Cancelled, QStringLiteral("p2"), true);
        const QVariantList maps = app->getPlaylistsProgress();
        // p2, whose lowest live id is 11, comes before p1, whose lowest is 20.
        QCOMPARE(field(maps, "id"), strings("p2|p1"));
        // Without a name, p2 shows its id.
        QCOMPARE(field(maps, "name"), strings("p2|Name p1"));
        // p1 has one of three live tasks completed, giving 33; p2 has two of three, giving 67.
        QCOMPARE(field(maps, "progress"), strings("67|33"));
        // The queued 21 and the cancelled 13 each count as remaining. The failed 22 counts as
        // failed, not as remaining.
        QCOMPARE(field(maps, "remaining"), strings("1|1"));
        QCOMPARE(field(maps, "failed"), strings("0|1"));
        QCOMPARE(field(maps, "minTaskId"), strings("11|20"));
    }

    void removeFolders()
    {
        auto app = headlessController();
        // Folder F holds queued 1, live paused 2 in queue 2, completed 3 and the live direct
        // download 4. Task 5 is in folder "f".
        namedTask(*app, 1, DownloadTask::Queued, 1, QStringLiteral("a.bin"), QStringLiteral("F"));
        namedTask(*app, 2, DownloadTask::Paused, 2, QStringLiteral("b.bin"), QStringLiteral("F"), true);
        namedTask(*app, 3, DownloadTask::Completed, 1, QStringLiteral("c.bin"), QStringLiteral("F"));
        namedTask(*app, 4, DownloadTask::Paused, 0, QStringLiteral("d.bin"), QStringLiteral("F"), true);
        namedTask(*app, 5, DownloadTask::Queued, 1, QStringLiteral("e.bin"), QStringLiteral("f"));
        QSignalSpy changed(app.get(), &AppController::tasksChanged);
        // An empty folder name changes nothing and signals nothing.
        app->removeFolderFromQueue(QString());
        app->removeFolderHistory(QString());
        QCOMPARE(changed.size(), 0);

        // Removes F's unfinished queue tasks from the store and the engine.
        app->removeFolderFromQueue(QStringLiteral("F"));
        QCOMPARE(stored(*app, 1).first, -1);
        QCOMPARE(stored(*app, 2).first, -1);
        QVERIFY(!app->engine->task(2));
        QCOMPARE(stored(*app, 3).first, int(DownloadTask::Completed)); // history stays
        QVERIFY(app->engine->task(4)); // a direct download of that name stays
        QCOMPARE(stored(*app, 5).first, int(DownloadTask::Queued)); // names match exactly

        // Removing the history takes out the completed 3 and also the direct download 4, from the
        // engine as well. Task 5 in "f" survives both removals.
        app->removeFolderHistory(QStringLiteral("F"));
        QCOMPARE(stored(*app, 3).first, -1);
        QVERIFY(!app->engine->task(4));
        QCOMPARE(stored(*app, 5).first, int(DownloadTask::Queued));
    }

    void playlistImport()
    {
        auto app = headlessController();
        const QString folder = freshDir(QStringLiteral("queue-playlist"), QStringLiteral("import"));
        // New tasks get ids from 900 on.
        EngineTestAccess::setNextId(*app->engine, 900); // the engine is ahead of the store
        // A stored unfinished task already holds the first name in the folder.
        std::unique_ptr<DownloadTask> existing(makeTestTask(5, DownloadTask::Paused, 0));
        // Task 5 holds Clip.m4a in the Playlist subfolder.
        existing->fileName = QStringLiteral("Clip.m4a");
        existing->savePath = QDir(folder).filePath(QStringLiteral("Playlist"));
        app->database->saveTask(existing.get());
        // Builds one video entry; selected says whether it is imported.
        const auto video = [](const char *title, bool selected) {
            return QVariantMap { { QStringLiteral("title"), QString::fromLatin1(title) },
                { QStringLiteral("url"),
                    QStringLiteral("https://www.youtube.com/watch?v=") + QLatin1String(title) },
                { QStringLiteral("selected"), selected } };
        };
        QSignalSpy changed(app.get(), &AppController::tasksChanged);
        // Four videos, three of them selected, two titled Clip. Audio format "mp3", no quality and
        // no autoStart.
        app->addPlaylistDownloads(QStringLiteral("PL1"), QStringLiteral("///"),
            { video("Clip", true), video("Skipped", false), video("Clip", true), video("Other", true) },
            QString(), QStringLiteral("mp3"), false, folder);
        QVERIFY(!changed.isEmpty());
        QVERIFY(!app->queueActive()); // not switched on without autoStart
        QList<QString> names;
        // The three selected videos become tasks 900 to 902, queued in queue 1 with orders 0 to 2
        // in selection order.
        for (qint64 id = 900; id <= 902; ++id) {
            const std::unique_ptr<DownloadTask> task(app->database->loadTask(id));
            QVERIFY2(task, qPrintable(QString::number(id)));
            QCOMPARE(task->status, int(DownloadTask::Queued));
            QCOMPARE(task->queueId, qint64(1));
            QCOMPARE(task->queueOrder, int(id - 900));
            QCOMPARE(task->playlistName, QStringLiteral("///"));
            QCOMPARE(task->playlistId, QStringLiteral("PL1"));
            QCOMPARE(task->audioFormatId, QStringLiteral("mp3"));
            // The folder name "///" gives the subfolder Playlist under the chosen folder.
            QCOMPARE(task->savePath, QDir(folder).filePath(QStringLiteral("Playlist")));
            names << task->fileName;
            // Each new task is also in the list model.
            QVERIFY(app->taskModel->indexOf(id) >= 0);
        }
        // Only three tasks were made.
        QVERIFY(!app->database->loadTask(903));
        // Other gets the .m4a extension with the format "mp3".
        QCOMPARE(names.at(2), QStringLiteral("Other.m4a"));
        // Neither Clip takes the name already held by task 5, and the two Clips differ from each
        // other.
        QVERIFY(!names.contains(QStringLiteral("Clip.m4a")));
        QVERIFY(names.at(0) != names.at(1));

        // Nothing selected: nothing stored, the queue untouched; autoStart switches the queue on.
        changed.clear();
        // Nothing is selected: one tasksChanged still fires, and the queue stays off even with
        // autoStart.
        app->addPlaylistDownloads(QStringLiteral("PL2"), QStringLiteral("Two"), { video("None", false) },
            QStringLiteral("720p"), QString(), true, folder);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!app->queueActive());
        // One selected video with autoStart switches the queue on.
        app->addPlaylistDownloads(QStringLiteral("PL3"), QStringLiteral("Three"), { video("Song", true) },
            QString(), QStringLiteral("MP3"), true, folder);
        QVERIFY(app->queueActive());
        const std::unique_ptr<DownloadTask> song(app->database->loadTask(903));
        // The format "MP3" gives Song.mp3, saved in the folder named after the playlist.
        QCOMPARE(song->fileName, QStringLiteral("Song.mp3"));
        QCOMPARE(song->savePath, QDir(folder).filePath(QStringLiteral("Three")));
    }

    // The daily stop time pauses every running task, queue or not, and the queue starts nothing
    // more, also what is Queued; the daily start time re-queues and starts the queue again.
    void dailyStopHoldsTheQueueUntilTheStart()
    {
        // now starts five seconds after the default stop time of 23:00.
        QDateTime now(QDate(2026, 3, 2), QTime(23, 0, 5));
        auto app = controllerAt(now);
        // The stop time is on, and the start time is on at 07:00.
        app->setScheduleStopEnabled(true);
        app->setScheduleEnabled(true);
        app->setScheduleTime(QStringLiteral("07:00"));
        // 1 and 3 are queue tasks in queues 1 and 2; 2 is a direct download.
        DownloadTask *running = liveTask(*app, 1, DownloadTask::Downloading, 1);
        DownloadTask *merging = liveTask(*app, 2, DownloadTask::Merging, 0);
        DownloadTask *resuming = liveTask(*app, 3, DownloadTask::Resuming, 2);
        storedTask(*app, 4, DownloadTask::Queued, 1, 5); // waits for a free slot of two
        // Turns the queue switch on in QSettings under queue/queueActive, without calling
        // setQueueActive.
        QSettings().setValue(QStringLiteral("queue/queueActive"), true);
        // Invokes the slot by name. A failing QVERIFY inside the lambda only leaves the lambda.
        const auto tick = [&app] { QVERIFY(QMetaObject::invokeMethod(app.get(), "onSchedulerTick")); };

        // The first tick pauses all three running tasks, the direct 2 included, in memory and in
        // the store.
        tick();
        QCOMPARE(running->status, int(DownloadTask::Paused));
        QCOMPARE(merging->status, int(DownloadTask::Paused));
        QCOMPARE(resuming->status, int(DownloadTask::Paused));
        QCOMPARE(stored(*app, 1).first, int(DownloadTask::Paused));
        QVERIFY(app->queueActive()); // the switch itself stays on
        // Slots are free now, yet nothing starts for the rest of the night.
        for (int i = 0; i < 3; ++i) {
            // Three more ticks, 20 seconds apart, still inside the stop period: the stored 4 is
            // never loaded.
            now = now.addSecs(20);
            tick();
        }
        QVERIFY(!app->engine->task(4));
        QCOMPARE(stored(*app, 4).first, int(DownloadTask::Queued));
        QCOMPARE(running->status, int(DownloadTask::Paused));

        // The next morning, five seconds after 07:00.
        now = QDateTime(QDate(2026, 3, 3), QTime(7, 0, 5));
        tick();
        // The queue tasks come back, while the direct 2 stays paused.
        QVERIFY(running->status != DownloadTask::Paused);
        QVERIFY(resuming->status != DownloadTask::Paused);
        QCOMPARE(merging->status, int(DownloadTask::Paused)); // not a queue task
        // Each run records the minute it ran under its own key. The morning start leaves the stop
        // record unchanged.
        QCOMPARE(QSettings().value(QStringLiteral("schedule/lastRun")).toString(),
            QStringLiteral("2026-03-03 07:00"));
        QCOMPARE(QSettings().value(QStringLiteral("schedule/stopLastRun")).toString(),
            QStringLiteral("2026-03-02 23:00"));
    }

    // The daily start time also puts paused torrents back into the torrent start queue; with the
    // one active slot taken they wait there as Queued.
    void dailyStartRequeuesPausedTorrents()
    {
        // Five seconds after the 07:00 start time.
        QDateTime now(QDate(2026, 3, 3), QTime(7, 0, 5));
        auto app = controllerAt(now);
        // At most one active torrent.
        app->setMaxActiveTorrents(1);
        // All three tasks are in queue 0. 6 and 7 are made torrents below, and 8 stays an ordinary
        // direct download.
        DownloadTask *active = liveTask(*app, 6, DownloadTask::Downloading, 0);
        DownloadTask *paused = liveTask(*app, 7, DownloadTask::Paused, 0);
        DownloadTask *direct = liveTask(*app, 8, DownloadTask::Paused, 0);
        active->isTorrent = true;
        paused->isTorrent = true;
        app->setScheduleEnabled(true);
        app->setScheduleTime(QStringLiteral("07:00"));
        QSignalSpy changed(app.get(), &AppController::tasksChanged);
        // One tick at the start time puts 7 back; with 6 holding the single slot, 7 waits as
        // Queued.
        QVERIFY(QMetaObject::invokeMethod(app.get(), "onSchedulerTick"));
        QCOMPARE(paused->status, int(DownloadTask::Queued));
        QCOMPARE(active->status, int(DownloadTask::Downloading));
        QCOMPARE(direct->status, int(DownloadTask::Paused)); // not a queue task, not a torrent
        QVERIFY(!changed.isEmpty());
    }

    void cancelPostQueueAction()
    {
        ControllerServices services = ControllerServices::headlessBuiltIn();
        // A 50 ms countdown keeps the wait short.
        services.postActionDelayMs = 50;
        auto app = headlessController(services);
        // Power actions go to a recording control. recorded keeps a pointer to it after ownership
        // moves to the controller.
        auto power = std::make_unique<qv::platform::RecordingPowerControl>();
        auto *recorded = power.get();
        app->setPowerControl(std::move(power));
        QSignalSpy cancelled(app.get(), &AppController::postActionCancelled);
        // With no countdown running, cancelling signals nothing.
        app->cancelPostQueueAction(); // nothing counting down
        QCOMPARE(cancelled.size(), 0);
        // 3 starts a countdown, which the cancel stops with one signal.
        app->triggerQueuePostAction(3);
        app->cancelPostQueueAction();
        QCOMPARE(cancelled.size(), 1);
        // The countdown stopped with it: nothing is left to run the action.
        QVERIFY(!postActionCountdownRunning(*app));
        QCOMPARE(cancelled.size(), 1);
        // Nothing reached the power control.
        QVERIFY(recorded->actions.isEmpty());

        // A second trigger replaces a running countdown; only the last action runs.
        QSignalSpy pending(app.get(), &AppController::postActionPending);
        // 4 runs no countdown, so there is no pending signal.
        app->triggerQueuePostAction(4); // quitting is no countdown
        app->setPostQueueAction(2);
        // The global action 2 starts a countdown announced as "sleep".
        app->triggerPostQueueAction();
        // 1 replaces it and is announced as "shutdown"; the replaced countdown counts as
        // cancelled.
        app->triggerQueuePostAction(1);
        QCOMPARE(pending.size(), 2);
        QCOMPARE(pending.at(0).at(0).toString(), QStringLiteral("sleep"));
        QCOMPARE(pending.at(1).at(0).toString(), QStringLiteral("shutdown"));
        QCOMPARE(cancelled.size(), 2);
        // Waits for the countdown to run out; only the last action reaches the power control.
        QTRY_COMPARE(recorded->actions.size(), 1);
        QCOMPARE(recorded->actions.first(), qv::platform::PowerAction::Shutdown);
        QVERIFY(!postActionCountdownRunning(*app));
    }

    void playlistWindowFlag()
    {
        auto app = headlessController();
        // Before start no server runs, so the flag does not reach the host.
        app->setPlaylistWizardOpen(true); // no server running: nothing to tell
        QVERIFY(!app->nativeHost->playlistWizardOpen());
        // start(0) succeeds, and from then on each set reaches the host.
        QVERIFY(app->nativeHost->start(0));
        app->setPlaylistWizardOpen(true);
        QVERIFY(app->nativeHost->playlistWizardOpen());
        app->setPlaylistWizardOpen(false);
        QVERIFY(!app->nativeHost->playlistWizardOpen());
        app->nativeHost->stop();
    }
};

QV_TEST_GUI_MAIN(TestQueues)
#include "tst_queues.moc"
