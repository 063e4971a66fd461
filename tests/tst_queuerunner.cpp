// The queue pass over live and stored tasks, with a stand-in engine that records what it is asked
// and reports each change at once (as the real one does), on a real store.

#include "testenv.h"

#include "storefixture.h"
#include "tasklist/queueengine.h"
#include "tasklist/queuerunner.h"
#include "tasklist/queuesettings.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QSignalSpy>

#include <map>
#include <memory>

using namespace qv::test;

namespace {

// Sets every field the queue pass reads from one set of arguments, so a live task and a stored row
// built from the same values match. The id goes into both the url and the file name, so task 12
// becomes t12.bin and no two tasks share a name.
void fill(DownloadTask &task, qint64 id, int status, int order, const QString &folder, qint64 queueId)
{
    task.id = id;
    task.url = QStringLiteral("http://127.0.0.1:9/t%1.bin").arg(id);
    task.fileName = QStringLiteral("t%1.bin").arg(id);
    task.savePath = appDataDir();
    task.status = status;
    task.queueOrder = order;
    task.queueId = queueId;
    task.playlistName = folder;
}

// QueueSettings held in two plain fields, so a test can set the limit and the switch before a pass
// and read the switch back after the runner changes it. The defaults are switched on and two at a
// time.
class MemorySettings : public QueueSettings
{
public:
    bool queueActive() const override { return active; }
    // Only writes the field: it sends no signal and runs no pass, so any reaction to the switch
    // comes from the runner itself.
    void setQueueActive(bool on) override { active = on; }
    int maxSimultaneousDownloads() const override { return limit; }
    bool active = true;
    int limit = 2;
};

// Holds live tasks, takes stored ones in when asked to start them, and after every change runs
// `report` the way the engine's synchronous state report reaches the queue pass again.
class RecordingEngine : public QueueEngine
{
public:
    // Only a reference to the store is kept, so the store has to outlive the engine. Fixture
    // builds its store first and destroys it last.
    explicit RecordingEngine(Database &store)
        : m_store(store)
    {
    }

    // The ids come from a std::map, so they are in ascending order whatever order the tasks were
    // added in.
    QList<qint64> liveTaskIds() const override
    {
        QList<qint64> ids;
        for (const auto &[id, task] : m_tasks)
            ids.append(id);
        return ids;
    }
    // Returns a pointer the map still owns. It stays valid until drop() or the engine's
    // destruction, and is nullptr for an id that is only stored or unknown.
    DownloadTask *task(qint64 id) const override
    {
        const auto it = m_tasks.find(id);
        return it == m_tasks.end() ? nullptr : it->second.get();
    }
    // The request is recorded before anything else, so even a start that finds nothing shows up in
    // calls. A stored row is loaded and kept as a live task only when none is live yet. If the
    // store has no such row, nothing changes and report does not run.
    void startTask(qint64 id) override
    {
        calls << QStringLiteral("start:%1").arg(id);
        if (!task(id)) {
            DownloadTask *stored = m_store.loadTask(id);
            if (!stored)
                return;
            // The map takes ownership of the heap object that loadTask returned.
            m_tasks[id].reset(stored);
        }
        change(id, DownloadTask::Preparing);
    }
    // Unlike startTask, a resume never loads from the store. For an id that is not live it only
    // records the request and runs report.
    void resumeTask(qint64 id) override
    {
        calls << QStringLiteral("resume:%1").arg(id);
        change(id, DownloadTask::Downloading);
    }
    // Works like resumeTask: it records the request, sets Paused only on a live task, writes that
    // task to the store and runs report.
    void pauseTask(qint64 id) override
    {
        calls << QStringLiteral("pause:%1").arg(id);
        change(id, DownloadTask::Paused);
    }

    // Saves the task first and then keeps it as live, so the store and the live copy start out
    // equal. An existing live task under the same id is replaced and freed, and the returned
    // pointer stays owned by the engine.
    DownloadTask *add(qint64 id, int status, int order, const QString &folder, qint64 queueId = 1)
    {
        auto task = std::make_unique<DownloadTask>();
        fill(*task, id, status, order, folder, queueId);
        m_store.saveTask(task.get());
        return (m_tasks[id] = std::move(task)).get();
    }
    // Removes only the live copy and leaves the stored row. The drain test therefore also deletes
    // the row from the store.
    void drop(qint64 id) { m_tasks.erase(id); }

    // One entry per request, in the order asked, as "start:ID", "resume:ID" or "pause:ID". Tests
    // clear it between steps.
    QStringList calls;
    // Runs after each change. As the Fixture sets it, a status change re-enters
    // QueueRunner::processQueue while the pass that asked for it is still running. Left empty, as
    // in withoutStore, no pass follows a change.
    std::function<void()> report;

private:
    // Only a live task gets the new status and is written to the store. report runs either way, so
    // a resume of an id that is not live still triggers a nested pass.
    void change(qint64 id, int status)
    {
        if (DownloadTask *live = task(id)) {
            live->status = status;
            m_store.saveTask(live);
        }
        if (report)
            report();
    }

    Database &m_store;
    std::map<qint64, std::unique_ptr<DownloadTask>> m_tasks;
};

// Builds the task on the stack, so once saved only the stored row exists. The engine knows nothing
// of it until startTask loads it.
void storeTask(Database &store, qint64 id, int status, int order, const QString &folder, qint64 queueId = 1)
{
    DownloadTask task;
    fill(task, id, status, order, folder, queueId);
    store.saveTask(&task);
}

// "start:1 pause:2" as a list.
QStringList callList(const char *text)
{
    // SkipEmptyParts makes callList("") an empty list, which matches an engine that received no
    // request.
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Gives -1 for a missing row, so a comparison against a real status fails. The loaded copy is
// freed by the unique_ptr.
int storedStatus(Database &store, qint64 id)
{
    const std::unique_ptr<DownloadTask> task(store.loadTask(id));
    return task ? task->status : -1;
}

// Members are built in declaration order: the store first, then the engine that refers to it, then
// the runner that refers to the engine, the store and the settings. Destruction runs the other
// way, so the runner goes first.
struct Fixture
{
    std::unique_ptr<Database> store = freshStore();
    MemorySettings settings;
    RecordingEngine engine { *store };
    QueueRunner runner { engine, store.get(), settings };

    Fixture()
    {
        // The lambda holds this, so a Fixture has to stay where it was constructed. A copy or a
        // move would leave report calling the old runner.
        engine.report = [this] { runner.processQueue(); };
    }

    // "L12:1:A:0" a live task, "S12:1:A:0" a stored one: id, queue order, folder, status.
    void seed(const QString &spec)
    {
        // Each space-separated item describes one task. For example, "S10:2::0" is a stored task
        // 10 with queue order 2, no folder and status 0.
        for (const QString &item : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // mid(1) drops the L or S, so "L12:1:A:0:2" splits into {"12","1","A","0","2"}: id,
            // order, folder, status and an optional queue id. An empty folder field gives an empty
            // folder name.
            const QStringList f = item.mid(1).split(QLatin1Char(':'));
            // Without a fifth field the task joins queue 1. "L13:3::2:0" puts it in queue 0, which
            // the rows treat as a direct download.
            const qint64 queueId = f.size() > 4 ? f.at(4).toLongLong() : 1;
            // Any item that does not start with L is taken as stored.
            if (item.startsWith(QLatin1Char('L')))
                engine.add(f.at(0).toLongLong(), f.at(3).toInt(), f.at(1).toInt(), f.at(2), queueId);
            else
                storeTask(*store, f.at(0).toLongLong(), f.at(3).toInt(), f.at(1).toInt(), f.at(2), queueId);
        }
    }
};

} // namespace

// Each slot builds its own Fixture, so no task, stored row or setting carries over from one case
// to the next.
class TestQueueRunner : public QObject
{
    Q_OBJECT

private slots:
    // One pass: which folder is served, in which order, up to which limit, and what is paused.
    void onePass_data()
    {
        // tasks is the seed spec, and limit and active go into the settings. calls is the exact
        // request sequence expected from one pass. pausedIds lists, in ascending order, the ids
        // the runner reports as paused by it.
        QTest::addColumn<QString>("tasks");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QList<qint64>>("pausedIds");
        // Limit 2. Tasks 11 and 12 share order 1, which comes before 10's order 2. Between the
        // two, the lower id goes first, so 11 starts before 12 and 10 waits.
        QTest::newRow("queue order then id")
            << "S10:2::0 S12:1::0 S11:1::0" << 2 << true << callList("start:11 start:12") << QList<qint64> {};
        // A live task is resumed rather than started. With limit 2, the stored task 12 at order 2
        // gets no slot.
        QTest::newRow("live resumed, stored started") << "L10:0::0 S11:1::0 S12:2::0" << 2 << true
                                                      << callList("resume:10 start:11") << QList<qint64> {};
        // A limit of 0 removes the cap, so all three stored tasks start in queue order.
        QTest::newRow("no limit") << "S10:0::0 S11:1::0 S12:2::0" << 0 << true
                                  << callList("start:10 start:11 start:12") << QList<qint64> {};
        // A negative limit removes the cap as well.
        QTest::newRow("negative limit")
            << "S10:0::0 S11:1::0" << -4 << true << callList("start:10 start:11") << QList<qint64> {};
        // Both live tasks already count against the limit of 2, so the stored task 12 gets nothing
        // and no request is made.
        QTest::newRow("running ones take slots")
            << "L10:0::2 L11:1::4 S12:2::0" << 2 << true << callList("") << QList<qint64> {};
        // With the switch off, a pass asks for nothing, not even a pause of the live task in
        // folder B.
        QTest::newRow("queue off") << "S10:0::0 L11:1:B:2" << 2 << false << callList("") << QList<qint64> {};
        // Task 10 at order 0 makes A the served folder, and pauses are asked before starts. B's
        // live 11 is paused through the engine, and B's stored 12 is paused in the store without a
        // request; both ids are remembered. Live 13 gets no request and is not listed.
        QTest::newRow("other folders paused") << "S10:0:A:0 L11:1:B:2 S12:2:B:1 L13:3:B:3" << 2 << true
                                              << callList("pause:11 start:10") << QList<qint64> { 11, 12 };
        // B's live 12 is paused and A's stored 13 starts. A's live 10 and stored 11 get no request
        // at all.
        QTest::newRow("user pause holds its folder") << "L10:0:A:3 S11:1:A:7 L12:2:B:6 S13:3:A:0" << 2 << true
                                                     << callList("pause:12 start:13") << QList<qint64> { 12 };
        // A fifth field of 0 puts live 10 and 11 in queue 0. Neither takes the single slot, and
        // neither is paused although 11 sits in another folder, so stored 12 starts.
        QTest::newRow("direct downloads untouched")
            << "L10:0::2:0 L11:0:B:2:0 S12:1:A:0" << 1 << true << callList("start:12") << QList<qint64> {};
        // The live tasks of folder A with statuses 8 and 9 neither take the slot nor keep A
        // served, so B's stored 12 starts under limit 1.
        QTest::newRow("finished live tasks ignored")
            << "L10:0:A:8 L11:1:A:9 S12:2:B:0" << 1 << true << callList("start:12") << QList<qint64> {};
    }

    // The tasks are seeded before the settings are set, since only processQueue reads the
    // settings. One explicit pass runs, and any nested passes come from the engine's report.
    void onePass()
    {
        QFETCH(QString, tasks);
        QFETCH(int, limit);
        QFETCH(bool, active);
        QFETCH(QStringList, calls);
        QFETCH(QList<qint64>, pausedIds);
        Fixture f;
        f.seed(tasks);
        f.settings.limit = limit;
        f.settings.active = active;
        f.runner.processQueue();
        QCOMPARE(f.engine.calls, calls);
        // pausedIds() is a set with no order, so its values are sorted before the comparison.
        QList<qint64> paused = f.runner.pausedIds().values();
        std::sort(paused.begin(), paused.end());
        QCOMPARE(paused, pausedIds);
        // Only ids with no live task are checked here; pauses of live tasks already appear in
        // calls.
        for (qint64 id : pausedIds) {
            if (!f.engine.task(id)) // a stored task is paused in the store
                QCOMPARE(storedStatus(*f.store, id), int(DownloadTask::Paused));
        }
    }

    // A folder paused for another comes back, although Paused, once the other has no work left;
    // the engine's synchronous reports never interleave a second pass.
    void pausedFolderResumesWhenTheOtherDrains()
    {
        Fixture f;
        // Folder A's task 10 leads the order, while B's 11 and 12 run.
        f.seed(QStringLiteral("L10:0:A:0 L11:1:B:2 L12:2:B:2"));
        // A single slot, so once B is paused only A's task can run.
        f.settings.limit = 1;
        f.runner.processQueue();
        // B's two pauses come before A's resume. The reports from those pauses re-enter
        // processQueue but add no request of their own.
        QCOMPARE(f.engine.calls, callList("pause:11 pause:12 resume:10"));
        f.engine.calls.clear();
        // The status is set directly on the live task, not through the engine, so no report runs
        // and the next pass is the explicit one.
        f.engine.task(10)->status = DownloadTask::Completed;
        // A has no work left, so B is served again although both of its tasks are Paused. The one
        // slot goes to 11, which has the lower order.
        f.runner.processQueue();
        QCOMPARE(f.engine.calls, callList("resume:11"));
        QCOMPARE(f.engine.task(12)->status, int(DownloadTask::Paused)); // the limit holds
        QCOMPARE(f.runner.pausedIds(), QSet<qint64> { 12 });
        f.engine.calls.clear();
        // Task 11 leaves both the engine and the store, which frees the slot. 12, still among the
        // paused ids, is resumed by the next pass.
        f.engine.drop(11); // removed meanwhile
        f.store->deleteTask(11);
        f.runner.processQueue();
        QCOMPARE(f.engine.calls, callList("resume:12"));
    }

    void switchedOffAndOnAgain()
    {
        Fixture f;
        // Limit 0 means no cap, so the outcome depends only on the switch.
        f.settings.limit = 0;
        // The spy is attached before seeding and switching, so it counts both switches.
        QSignalSpy switched(&f.runner, &QueueRunner::queueActiveChanged);
        // Task 13, in queue 0, is a direct download; task 14 is only stored.
        f.seed(QStringLiteral("L10:0::2 L11:1::3 L12:2::6 L13:3::2:0 S14:4::0"));
        // Switching off pauses 10 and 12 and writes the switch into the settings. 11, 13 and the
        // stored 14 get no request.
        f.runner.setQueueActive(false);
        QVERIFY(!f.settings.active);
        QCOMPARE(f.engine.calls, callList("pause:10 pause:12"));
        // The pause goes through the engine, whose change writes the row.
        QCOMPARE(storedStatus(*f.store, 12), int(DownloadTask::Paused));
        f.engine.calls.clear();
        // Switching on resumes exactly 10 and 12. With no cap, the pass then starts the queued 14.
        f.runner.setQueueActive(true);
        // Exactly what the switch paused comes back, with the queued one; the user's pause stays.
        QCOMPARE(f.engine.calls, callList("resume:10 resume:12 start:14"));
        QCOMPARE(f.engine.task(11)->status, int(DownloadTask::Paused));
        QCOMPARE(f.engine.task(13)->status, int(DownloadTask::Downloading)); // direct download
        // One queueActiveChanged per switch.
        QCOMPARE(switched.size(), 2);
    }

    void startQueueRequeuesEveryPause()
    {
        Fixture f;
        // The switch is off and there is no cap, so only startQueue turns the queue on.
        f.settings.active = false;
        f.settings.limit = 0;
        // All five tasks share status 3. 12 and 13 are in queue 2, 14 is in queue 0 and the rest
        // are in queue 1.
        f.seed(QStringLiteral("L10:0::3 S11:1::3 L12:2::3:2 S13:3::3:2 L14:4::3:0"));
        QSignalSpy changed(&f.runner, &QueueRunner::tasksChanged);
        // startQueue(2) turns the switch on and brings back only queue 2's tasks: live 12 is
        // resumed and stored 13 is started.
        f.runner.startQueue(2);
        QVERIFY(f.settings.active);
        QCOMPARE(f.engine.calls, callList("resume:12 start:13"));
        // Queue 1's stored 11 was not started, and its row keeps the status Paused.
        QCOMPARE(storedStatus(*f.store, 11), int(DownloadTask::Paused));
        f.engine.calls.clear();
        // startQueue(0) then reaches queue 1's tasks as well: live 10 resumes and stored 11
        // starts.
        f.runner.startQueue(0);
        QCOMPARE(f.engine.calls, callList("resume:10 start:11"));
        QCOMPARE(f.engine.task(14)->status, int(DownloadTask::Paused)); // not a queue task
        // One tasksChanged per startQueue call.
        QCOMPARE(changed.size(), 2);
    }

    void startFolder()
    {
        Fixture f;
        // The switch is off and the default limit of 2 holds.
        f.settings.active = false;
        // A heads the order with 10. B holds the live 11 with status 8 and the stored 12.
        f.seed(QStringLiteral("S10:0:A:0 L11:1:B:8 S12:2:B:3 L13:3:A:2"));
        QSignalSpy changed(&f.runner, &QueueRunner::tasksChanged);
        // An empty folder name is ignored: no switch, no request and no signal.
        f.runner.startFolder(QString());
        QVERIFY(!f.settings.active);
        QVERIFY(f.engine.calls.isEmpty());
        QCOMPARE(changed.size(), 0);

        // Serving B first pauses A's running 13, then brings back 11 and starts 12.
        f.runner.startFolder(QStringLiteral("B"));
        QCOMPARE(f.runner.activeFolder(), QStringLiteral("B"));
        // The chosen folder is served although A heads the order; its failed task comes back.
        QCOMPARE(f.engine.calls, callList("pause:13 resume:11 start:12"));
        f.engine.calls.clear();
        // Completing both of B's tasks directly, without a report, leaves B with no work before
        // the next pass.
        f.engine.task(11)->status = DownloadTask::Completed;
        f.engine.task(12)->status = DownloadTask::Completed;
        // This pass drops B as the active folder and falls back to A: stored 10 starts, and 13,
        // paused when B was chosen, resumes.
        f.runner.processQueue();
        QVERIFY(f.runner.activeFolder().isEmpty()); // B has drained: the head of the order again
        QCOMPARE(f.engine.calls, callList("start:10 resume:13"));
    }

    // The daily stop time holds the queue: no pass starts anything until the queue is started.
    void heldUntilStarted()
    {
        Fixture f;
        // One stored task, with the default switch and limit.
        f.seed(QStringLiteral("S10:0::0"));
        // After hold(), no pass starts work, even with free slots and the switch on.
        f.runner.hold();
        f.runner.processQueue();
        QVERIFY(f.engine.calls.isEmpty());
        // startQueue(0) releases the hold and runs the pass that starts 10.
        f.runner.startQueue(0);
        QVERIFY(!f.runner.isHeld());
        QCOMPARE(f.engine.calls, callList("start:10"));
    }

    void withoutStore()
    {
        // Built by hand rather than through a Fixture, so report stays empty and no nested pass
        // runs.
        MemorySettings settings;
        auto store = freshStore();
        RecordingEngine engine(*store);
        // The runner gets no store. The engine still has one, since add() writes to it.
        QueueRunner runner(engine, nullptr, settings);
        engine.add(10, DownloadTask::Queued, 0, QString());
        storeTask(*store, 11, DownloadTask::Queued, 0, QString()); // not seen without the store
        // Only the engine's live tasks are seen: 10 is resumed because it is live, and 11 never
        // starts.
        runner.processQueue();
        QCOMPARE(engine.calls, callList("resume:10"));
    }
};

QV_TEST_MAIN(TestQueueRunner)
#include "tst_queuerunner.moc"
