// The task list on a real store and a real engine: rows of live, cached and stored tasks, the
// coalesced refreshes and sorts, the orders, paging of finished tasks, the window's summaries,
// bulk clearing, the detail map and the per-task actions. Every model here has Qt's model tester
// attached, so a row change the views were not told about fails the test.

#include "testenv.h"

#include "engine/downloadengine.h"
#include "enginetestaccess.h"
#include "storefixture.h"
#include "tasklist/roworder.h"
#include "tasklist/tasklisthost.h"
#include "tasklist/tasklistmodel.h"
#include "tasklist/tasksnapshots.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>
#include <random>

using namespace qv::test;

namespace {

// One task row as the tests describe it. The defaults are a Queued task with no name (fill then
// names it f<id>.bin), no bytes, not a torrent, queue 0 and no creation date. The constructor's
// defaults let the data tables write partial brace lists such as { 1, DownloadTask::Paused }.
struct Spec
{
    Spec(qint64 id_ = 0, int status_ = DownloadTask::Queued, const QString &name_ = QString(),
        qint64 total_ = 0, qint64 downloaded_ = 0, bool torrent_ = false, qint64 queueId_ = 0,
        const QDateTime &created_ = QDateTime())
        : id(id_)
        , status(status_)
        , name(name_)
        , total(total_)
        , downloaded(downloaded_)
        , torrent(torrent_)
        , queueId(queueId_)
        , created(created_)
    {
    }
    qint64 id;
    int status;
    QString name;
    qint64 total;
    qint64 downloaded;
    bool torrent;
    qint64 queueId;
    QDateTime created;
};

// Copies a Spec into a task. Every task shares one save folder and gets a URL made from its id, so
// the model's rows differ only in what the Spec sets; nothing is ever fetched from these URLs.
void fill(DownloadTask &t, const Spec &s)
{
    t.id = s.id;
    t.url = QStringLiteral("http://127.0.0.1:9/%1").arg(s.id);
    t.fileName = s.name.isEmpty() ? QStringLiteral("f%1.bin").arg(s.id) : s.name;
    t.savePath = QStringLiteral("/tmp/qv-list");
    t.status = s.status;
    t.totalBytes = s.total;
    t.downloaded = s.downloaded;
    t.isTorrent = s.torrent;
    t.queueId = s.queueId;
    t.createdAt = s.created;
}

// A host that records what the list asks and removes tasks through the engine, as the
// controller does.
class RecordingHost : public TaskListHost
{
public:
    // Keeps a reference to the engine, so the engine must outlive the host; each test builds the
    // host after the fixture for this reason.
    explicit RecordingHost(DownloadEngine &engine)
        : m_engine(engine)
    {
    }
    // The flag lets seedingLabels switch seeding off while the host stays attached.
    bool seedingDisabled() const override { return noSeeding; }
    // Records the id, takes the task out of the engine and then deletes its stored row. The
    // clearing tests rely on the row being gone: they check the store is empty for every deleted
    // id.
    void deleteListedTask(qint64 id) override
    {
        deleted << id;
        m_engine.removeTask(id, false);
        m_engine.database()->deleteTask(id);
    }
    // Only records the path, so the tests can compare the full path the list built from folder and
    // file name.
    void openTaskFile(const QString &path) override { opened << path; }
    void showTaskInFolder(const QString &path) override { shown << path; }

    bool noSeeding = false;
    QList<qint64> deleted;
    QStringList opened;
    QStringList shown;

private:
    DownloadEngine &m_engine;
};

// A fresh store, an engine on it, a list on the engine and Qt's model tester watching the list.
// The members are built in declaration order: the store exists before the constructor body hands
// it to the engine, and the tester is attached before any row exists.
struct ListFixture
{
    std::unique_ptr<Database> store = freshStore();
    DownloadEngine engine;
    TaskListModel model { &engine };
    QAbstractItemModelTester tester { &model, QAbstractItemModelTester::FailureReportingMode::QtTest };

    ListFixture() { engine.setDatabase(store.get()); }

    // Writes the task to the store only. The engine does not hold it, so the list has to read its
    // record from the store.
    void stored(const Spec &s)
    {
        DownloadTask t;
        fill(t, s);
        store->saveTask(&t);
    }
    // Creates a task and registers it with the engine directly, without a taskAdded signal. The
    // returned pointer lets a test change fields in place, which the list only notices after an
    // engine signal or a later read.
    DownloadTask *live(const Spec &s)
    {
        auto *t = new DownloadTask;
        fill(*t, s);
        EngineTestAccess::register_(engine, t);
        return t;
    }
    // Row ids in display order, read back through TaskIdRole.
    QList<qint64> rows() const
    {
        QList<qint64> ids;
        for (int row = 0; row < model.rowCount(); ++row)
            ids << model.data(model.index(row), TaskListModel::TaskIdRole).toLongLong();
        return ids;
    }
    // An id that is not listed makes indexOf give a row with no valid index, so data returns an
    // invalid value and this returns an empty string.
    QString role(qint64 id, int role) const
    {
        return model.data(model.index(model.indexOf(id)), role).toString();
    }
    // True when neither a refresh nor a sort waits: nothing more comes of what happened so far.
    bool settled() const
    {
        // This relies on the list's deferred refresh and sort being QTimer children of the model.
        // Any timer still running means a batched update has yet to go out.
        for (const QTimer *timer : model.findChildren<QTimer *>()) {
            if (timer->isActive())
                return false;
        }
        return true;
    }
};

// A record that carries only its id, with every other field at its default.
TaskMetadata recordOf(qint64 id)
{
    TaskMetadata meta;
    meta.id = id;
    return meta;
}

// Milliseconds since the epoch in UTC, so the dates and time ranges used below compare the same on
// any machine.
QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

// The data tables keep QList<Spec> columns, and that needs Spec registered as a metatype.
Q_DECLARE_METATYPE(Spec)

class TestTaskListModel : public QObject
{
    Q_OBJECT

private slots:
    // The live Downloading task 2 is listed above the stored Paused task 1. Its progress is 1024
    // of 2048, that is 0.5. Its speed of 1536.7 is shown as 1536, and its limit of 2048*1024 bytes
    // per second is reported as 2048 KB/s.
    void rowsOfLiveCachedAndStoredTasks()
    {
        ListFixture f;
        f.stored({ 1, DownloadTask::Paused, QStringLiteral("stored.iso"), 1000, 250 });
        DownloadTask *running
            = f.live({ 2, DownloadTask::Downloading, QStringLiteral("live.zip"), 2048, 1024 });
        running->speed = 1536.7;
        running->etaSeconds = 90;
        running->speedLimitBps.store(2048 * 1024);
        f.model.setInitialIds({ 1, 2 });
        QCOMPARE(f.rows(), (QList<qint64> { 2, 1 }));

        QCOMPARE(f.role(2, TaskListModel::NameRole), QStringLiteral("live.zip"));
        QCOMPARE(f.role(2, TaskListModel::StatusRole), QStringLiteral("Downloading"));
        QCOMPARE(f.model.data(f.model.index(0), TaskListModel::ProgressRole).toDouble(), 0.5);
        QCOMPARE(f.role(2, TaskListModel::SpeedRole), DownloadTask::humanSpeed(1536));
        QCOMPARE(f.role(2, TaskListModel::TimeLeftRole), DownloadTask::humanEta(90));
        QCOMPARE(f.model.data(f.model.index(0), TaskListModel::SpeedLimitRole).toLongLong(), 2048);

        QCOMPARE(f.role(1, TaskListModel::StatusRole), QStringLiteral("Paused"));
        QCOMPARE(f.model.data(f.model.index(1), TaskListModel::DownloadedRole).toLongLong(), 250);
        QCOMPARE(f.role(1, TaskListModel::SizeRole), DownloadTask::humanSize(1000));
        // The stored Paused task has no time left to show and no speed limit.
        QCOMPARE(f.role(1, TaskListModel::TimeLeftRole), QString());
        QCOMPARE(f.model.data(f.model.index(1), TaskListModel::SpeedLimitRole).toLongLong(), 0);

        // A record cached for a task that is also live is shadowed by the live values.
        f.model.cacheMetadata(2, QVariantMap { { QStringLiteral("name"), QStringLiteral("old.zip") } });
        QCOMPARE(f.role(2, TaskListModel::NameRole), QStringLiteral("live.zip"));

        // There are 18 roles, the last at Qt::UserRole + 18 for queueId; the next value up is not
        // a role and gives an invalid value.
        QCOMPARE(f.model.roleNames().size(), 18);
        QCOMPARE(f.model.roleNames().value(Qt::UserRole + 18), QByteArray("queueId"));
        // The list is flat, so a row has no children. A default index and row 2, past the two
        // rows, both give invalid data.
        QCOMPARE(f.model.rowCount(f.model.index(0)), 0);
        QVERIFY(!f.model.data(f.model.index(0), Qt::UserRole + 19).isValid());
        QVERIFY(!f.model.data(QModelIndex(), TaskListModel::NameRole).isValid());
        QVERIFY(!f.model.data(f.model.index(2), TaskListModel::NameRole).isValid());
    }

    // A stored row is read once and then served from the cache until an engine signal (or the
    // queue code) says it changed; drawing it never touches the cookies or headers.
    void storedRowsAreReadOnceAndSecretsStayClosed()
    {
        ListFixture f;
        f.stored({ 3, DownloadTask::Completed, QStringLiteral("before.bin"), 10, 10 });
        QSqlQuery q;
        // Fills the cookie and header columns with protected values. The warning check after it
        // fails the test if anything tries to unprotect them, so neither drawing rows nor counting
        // may read those columns.
        QVERIFY(
            q.exec(QStringLiteral("UPDATE tasks SET cookies = 'DPAPI1:AAAA', headers_json = 'DPAPI1:AAAA'")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("CryptUnprotectData")));
        f.model.setInitialIds({ 3 });
        QCOMPARE(f.role(3, TaskListModel::NameRole), QStringLiteral("before.bin"));

        // The name is changed behind the list's back. Reading every role and a count still shows
        // the cached name, so none of these reads goes back to the store.
        QVERIFY(q.exec(QStringLiteral("UPDATE tasks SET filename = 'after.bin' WHERE id = 3")));
        for (int role = TaskListModel::TaskIdRole; role <= TaskListModel::QueueIdRole; ++role)
            f.model.data(f.model.index(0), role);
        f.model.completedCount();
        QCOMPARE(f.role(3, TaskListModel::NameRole), QStringLiteral("before.bin"));

        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        // The list does not re-read the row at once: the new name arrives with the deferred
        // dataChanged the spy waits for.
        emit f.engine.taskUpdated(3);
        QVERIFY(changed.wait());
        QCOMPARE(f.role(3, TaskListModel::NameRole), QStringLiteral("after.bin"));

        // The queue code writes fields without an engine signal and says so.
        QVERIFY(q.exec(QStringLiteral("UPDATE tasks SET queue_id = 1 WHERE id = 3")));
        // A column the queue code changes without an engine signal stays cached until refreshTask
        // is called for it.
        f.model.refreshTask(3);
        QVERIFY(changed.wait());
        QCOMPARE(f.model.data(f.model.index(0), TaskListModel::QueueIdRole).toLongLong(), 1);
    }

    // Whether a task is live or stored does not matter here. The default order groups by status:
    // Merging, then Queued, Downloading, Paused, Completed and Failed.
    void defaultOrder()
    {
        ListFixture f;
        f.stored({ 5, DownloadTask::Paused });
        f.live({ 3, DownloadTask::Downloading });
        f.stored({ 9, DownloadTask::Queued });
        f.stored({ 10, DownloadTask::Completed });
        f.live({ 1, DownloadTask::Failed });
        f.stored({ 12, DownloadTask::Merging });
        f.model.setInitialIds({ 5, 3, 9, 10, 1, 12 });
        QCOMPARE(f.rows(), (QList<qint64> { 12, 9, 3, 5, 10, 1 }));
        // Asking for the default order again leaves the same rows.
        f.model.sortBy(QStringLiteral("default"), true);
        QCOMPARE(f.rows(), (QList<qint64> { 12, 9, 3, 5, 10, 1 }));
    }

    // All four tasks are Queued, so only the key and the direction decide the order. Ids 4 and 2
    // are 100 bytes, 1 and 3 are 500 bytes, and id 3 has no date.
    void keyedOrder_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QList<qint64>>("expected");
        // Rows start in the default order 4, 3, 2, 1 (all queued, newest first).
        QTest::newRow("name, case ignored") << "name" << false << QList<qint64> { 2, 3, 1, 4 };
        QTest::newRow("size, ties keep their order") << "size" << false << QList<qint64> { 4, 2, 3, 1 };
        // Descending flips the groups but not the tie order: 3 stays before 1 and 4 before 2, as
        // they were.
        QTest::newRow("size descending, ties keep their order")
            << "size" << true << QList<qint64> { 3, 1, 4, 2 };
        // Every row has the same status, so sorting by status leaves the default order untouched.
        QTest::newRow("status") << "status" << false << QList<qint64> { 4, 3, 2, 1 };
        // The undated task 3 comes first going up and last going down. The others follow their
        // times of 2000, 5000 and 9000 ms.
        QTest::newRow("date, undated first") << "date" << false << QList<qint64> { 3, 1, 2, 4 };
        QTest::newRow("date descending") << "date" << true << QList<qint64> { 4, 2, 1, 3 };
    }

    void keyedOrder()
    {
        QFETCH(QString, key);
        QFETCH(bool, descending);
        QFETCH(QList<qint64>, expected);
        ListFixture f;
        f.stored({ 1, DownloadTask::Queued, QStringLiteral("Beta.zip"), 500, 0, false, 0, at(2000) });
        f.stored({ 2, DownloadTask::Queued, QStringLiteral("alpha.zip"), 100, 0, false, 0, at(5000) });
        f.stored({ 3, DownloadTask::Queued, QStringLiteral("beta.iso"), 500, 0, false, 0, QDateTime() });
        f.stored({ 4, DownloadTask::Queued, QStringLiteral("gamma.txt"), 100, 0, false, 0, at(9000) });
        f.model.setInitialIds({ 1, 2, 3, 4 });
        // The default order is 4, 3, 2, 1 even though task 3 has no date between 2 and 4.
        QCOMPARE(f.rows(), (QList<qint64> { 4, 3, 2, 1 }));
        f.model.sortBy(key, descending);
        QCOMPARE(f.rows(), expected);
    }

    void stateChangesFoldIntoOneSort()
    {
        ListFixture f;
        f.live({ 1, DownloadTask::Queued });
        DownloadTask *second = f.live({ 2, DownloadTask::Queued });
        f.model.setInitialIds({ 1, 2 });
        QSignalSpy reset(&f.model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        // Three signals for two ids fold into a single pending sort. Task 2, now Paused, ends
        // below the Queued task 1.
        second->status = DownloadTask::Paused;
        emit f.engine.taskStateChanged(2);
        emit f.engine.taskStateChanged(1);
        emit f.engine.taskStateChanged(2);
        QVERIFY(changed.wait());
        QVERIFY(f.settled());
        // One sort, then both rows refreshed as one range; the order holds, so nothing is reset.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(f.rows(), (QList<qint64> { 1, 2 }));
        QCOMPARE(f.role(2, TaskListModel::StatusRole), QStringLiteral("Paused"));

        // An explicit sort runs at once, starts the view from its top and takes the pending one
        // with it.
        emit f.engine.taskStateChanged(1);
        // The new signal has left a sort waiting.
        QVERIFY(!f.settled());
        // An explicit sort runs at once, resets the model a single time and stops the waiting
        // timer, so nothing more is pending.
        f.model.sortBy(QStringLiteral("name"), true);
        QCOMPARE(reset.size(), 1);
        QVERIFY(f.settled());
    }

    // A state change that moves a row moves just that row, so a view keeps its place and its
    // other delegates; a re-sort that would move very many rows resets once instead.
    void stateChangesMoveOnlyTheirRows()
    {
        ListFixture f;
        QList<DownloadTask *> tasks;
        QList<qint64> ids;
        for (qint64 id = 1; id <= 200; ++id) {
            tasks << f.live({ id, DownloadTask::Downloading });
            ids << id;
        }
        f.model.setInitialIds(ids);
        // All 200 tasks are Downloading, so the newest, 200, is on top.
        QCOMPARE(f.rows().first(), 200); // newest first within a group
        QSignalSpy reset(&f.model, &QAbstractItemModel::modelReset);
        QSignalSpy moved(&f.model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);

        // tasks[199] is id 200 and tasks[9] is id 10.
        tasks[199]->status = DownloadTask::Completed; // id 200 leaves the top for the end
        tasks[9]->status = DownloadTask::Completed;
        emit f.engine.taskStateChanged(200);
        emit f.engine.taskStateChanged(10);
        QVERIFY(changed.wait());
        QVERIFY(f.settled());
        QCOMPARE(reset.size(), 0);
        // Each of the two finished tasks moves alone, in one rowsMoved each. The other 198 rows
        // keep their order.
        QCOMPARE(moved.size(), 2);
        QList<qint64> expected;
        for (qint64 id = 199; id >= 1; --id) {
            if (id != 10)
                expected << id;
        }
        // Both finished tasks go to the end, 200 before 10, as within any group.
        expected << 200 << 10;
        QCOMPARE(f.rows(), expected);
        QCOMPARE(f.role(200, TaskListModel::StatusRole), QStringLiteral("Completed"));
        QCOMPARE(f.role(10, TaskListModel::StatusRole), QStringLiteral("Completed"));

        // Every other task goes to another group: about a hundred rows would move.
        for (DownloadTask *task : std::as_const(tasks)) {
            // Odd ids become Paused and even ids Queued. Queued sorts above Downloading and Paused
            // below it, so about a hundred rows would have to move.
            task->status = task->id % 2 ? DownloadTask::Paused : DownloadTask::Queued;
            emit f.engine.taskStateChanged(task->id);
        }
        QVERIFY(reset.wait());
        // No further moves are sent: the many changes end in one reset. The even ids, 200 among
        // them, now lead the list.
        QCOMPARE(moved.size(), 2);
        QCOMPARE(f.rows().mid(0, 2), (QList<qint64> { 200, 198 }));
        QCOMPARE(f.role(10, TaskListModel::StatusRole), QStringLiteral("Queued"));
    }

    void rowsToMove_data()
    {
        QTest::addColumn<QList<qint64>>("current");
        QTest::addColumn<QList<qint64>>("target");
        QTest::addColumn<int>("moves");
        // The count is how many rows must move to turn current into target. Reversing four rows
        // takes three moves, and two apart needs one move for 1 and one for 6.
        QTest::newRow("same") << QList<qint64> { 1, 2, 3 } << QList<qint64> { 1, 2, 3 } << 0;
        QTest::newRow("empty") << QList<qint64> {} << QList<qint64> {} << 0;
        QTest::newRow("first to last") << QList<qint64> { 1, 2, 3, 4 } << QList<qint64> { 2, 3, 4, 1 } << 1;
        QTest::newRow("last to first") << QList<qint64> { 1, 2, 3, 4 } << QList<qint64> { 4, 1, 2, 3 } << 1;
        QTest::newRow("swap") << QList<qint64> { 1, 2, 3, 4 } << QList<qint64> { 1, 3, 2, 4 } << 1;
        QTest::newRow("reversed") << QList<qint64> { 1, 2, 3, 4 } << QList<qint64> { 4, 3, 2, 1 } << 3;
        QTest::newRow("two apart") << QList<qint64> { 1, 2, 3, 4, 5, 6 } << QList<qint64> { 2, 3, 1, 4, 6, 5 }
                                   << 2;
    }

    // The rows named move into place whatever the permutation, and the rest never move.
    void rowsToMove()
    {
        QFETCH(QList<qint64>, current);
        QFETCH(QList<qint64>, target);
        QFETCH(int, moves);
        // Only the number of rows to move is compared against the table. The permutation check
        // below runs the same way for every row of the table.
        QCOMPARE(qv::tasklist::rowsToMove(current, target).size(), moves);

        QList<qint64> shuffled;
        for (qint64 id = 0; id < 300; ++id)
            shuffled << id;
        for (int round = 0; round < 20; ++round) {
            const QList<qint64> before = shuffled;
            // A fixed seed for each round makes the shuffles the same on every run.
            std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(round));
            // Odd rounds sort everything past the first ten ids, leaving only a few rows out of
            // place, much as a single state change does.
            if (round % 2) // a few rows moved from a sorted list, as a state change does
                std::sort(shuffled.begin() + 10, shuffled.end());
            QList<qint64> rows = before;
            const QList<int> moving = qv::tasklist::rowsToMove(before, shuffled);
            // Replays the answer: each moving id is taken out and put back right after the id that
            // precedes it in the target, or first when it is first. Rows the answer does not name
            // are never touched, so the replay reaches the target only if every row that had to
            // move was named.
            for (int i : moving) {
                rows.removeOne(shuffled.at(i));
                rows.insert(i == 0 ? 0 : rows.indexOf(shuffled.at(i - 1)) + 1, shuffled.at(i));
            }
            QCOMPARE(rows, shuffled);
        }
    }

    void updatesFoldIntoOneRefreshPerRow()
    {
        ListFixture f;
        // All four are Downloading, so the rows read 4, 3, 2, 1.
        for (qint64 id = 1; id <= 4; ++id)
            f.live({ id, DownloadTask::Downloading });
        f.model.setInitialIds({ 1, 2, 3, 4 });
        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        // Nine updates for three listed ids still give one refresh per row.
        for (int round = 0; round < 3; ++round) {
            emit f.engine.taskUpdated(4);
            emit f.engine.taskUpdated(3);
            emit f.engine.taskUpdated(1);
        }
        // An id that is not listed is dropped before any refresh is planned.
        emit f.engine.taskUpdated(77); // not listed: nothing to refresh
        QVERIFY(changed.wait());
        QVERIFY(f.settled());
        // Rows 0 and 1 (ids 4 and 3) are neighbours and go out as one range, row 3 (id 1) alone.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
        QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 3);
    }

    void addingAndRemovingRows()
    {
        ListFixture f;
        f.model.setInitialIds({});
        QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&f.model, &QAbstractItemModel::rowsRemoved);

        DownloadTask *preview = f.live({ 7, DownloadTask::Queued });
        // A transient task is never listed, and its taskAdded leaves no pending work behind.
        preview->transient = true;
        emit f.engine.taskAdded(7);
        QCOMPARE(inserted.size(), 0);
        QVERIFY(f.settled());

        f.live({ 8, DownloadTask::Queued });
        emit f.engine.taskAdded(8);
        // A second taskAdded for an id that is already listed inserts nothing.
        emit f.engine.taskAdded(8);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(f.rows(), (QList<qint64> { 8 }));
        QVERIFY(!f.settled()); // the new row is placed by the coming sort

        // Removing an id that is not listed sends no rowsRemoved.
        emit f.engine.taskRemoved(99);
        QCOMPARE(removed.size(), 0);
        emit f.engine.taskRemoved(8);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(f.model.rowCount(), 0);
    }

    // Finished tasks are paged in by id: a task that finished during this run, however old,
    // neither hides nor repeats a stored one.
    void pagingFinishedTasks()
    {
        ListFixture f;
        // 111 finished tasks, ids 10 to 120, are stored. The live task 5 is listed while
        // Downloading and is saved as Completed after it is listed.
        for (qint64 id = 10; id <= 120; ++id)
            f.stored({ id, DownloadTask::Completed });
        DownloadTask *old = f.live({ 5, DownloadTask::Downloading });
        f.model.setInitialIds({ 5, 120, 119, 118 });
        old->status = DownloadTask::Completed;
        f.store->saveTask(old);

        QSignalSpy reset(&f.model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
        // One page is fifty rows, ids 117 down to 68, inserted below the listed rows with a single
        // rowsInserted.
        f.model.loadMoreCompleted();
        // Older finished tasks come in below the listed rows: added, not reset.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(f.model.rowCount(), 4 + TaskListModel::kPageSize);
        QCOMPARE(f.model.indexOf(117) >= 0, true);
        QCOMPARE(f.model.indexOf(68) >= 0, true);
        QCOMPARE(f.model.indexOf(67), -1);

        f.model.loadMoreCompleted(); // 67 .. 18
        f.model.loadMoreCompleted(); // 17 .. 10, then 5 which is listed
        // The 4 listed rows plus the 108 stored finished ids not already listed (111 minus 120,
        // 119 and 118). Task 5 is not added a second time.
        QCOMPARE(f.model.rowCount(), 4 + 111 - 3);
        const QList<qint64> rows = f.rows();
        // No id appears twice among the rows.
        QCOMPARE(QSet<qint64>(rows.cbegin(), rows.cend()).size(), rows.size());
        const int insertions = int(inserted.size());
        f.model.loadMoreCompleted(); // nothing is left
        QCOMPARE(inserted.size(), insertions);
        QCOMPARE(reset.size(), 0);
    }

    void windowTitle_data()
    {
        QTest::addColumn<QList<Spec>>("tasks");
        QTest::addColumn<QString>("title");
        // With no tasks the title is just the home title.
        QTest::newRow("empty") << QList<Spec> {} << QStringLiteral("Tarrowind — HOME");
        // 416 of 1000 bytes is 41.6%, shown as 42%.
        QTest::newRow("one active") << QList<Spec> { { 1, DownloadTask::Downloading, QStringLiteral("a.iso"),
            1000, 416 } } << QStringLiteral("Downloading a.iso • 42%");
        // Merging counts as active. 31 of 200 bytes is 15.5%, shown as 16%.
        QTest::newRow("two active, half up") << QList<Spec> { { 1, DownloadTask::Downloading, {}, 100, 10 },
            { 2, DownloadTask::Merging, {}, 100, 21 } }
                                             << QStringLiteral("Downloading • 16%");
        // Only task 1 is partly paused and counted, at 30%. Task 2 already has all its bytes, and
        // the Queued task 3 is neither active nor paused.
        QTest::newRow("partly paused") << QList<Spec> { { 1, DownloadTask::Paused, {}, 100, 30 },
            { 2, DownloadTask::Paused, {}, 100, 100 }, { 3, DownloadTask::Queued, {}, 0, 0 } }
                                       << QStringLiteral("Tarrowind — HOME • 30%");
    }

    void windowTitle()
    {
        QFETCH(QList<Spec>, tasks);
        QFETCH(QString, title);
        ListFixture f;
        QList<qint64> ids;
        for (const Spec &s : tasks) {
            f.stored(s);
            ids << s.id;
        }
        // Every task is stored, so the title is built from the store's records alone.
        f.model.setInitialIds(ids);
        QCOMPARE(f.model.getDynamicTitle(), title);
    }

    void countsAndMeans()
    {
        ListFixture f;
        f.stored({ 1, DownloadTask::Paused, {}, 100, 100 }); // all bytes: not partly paused
        f.stored({ 2, DownloadTask::Queued, {}, 0, 0, false, 1 }); // queue category, no bytes
        f.stored({ 3, DownloadTask::Paused, {}, 100, 40, true }); // torrent
        f.stored({ 4, DownloadTask::Downloading, {}, 100, 50 });
        f.stored({ 5, DownloadTask::Completed, {}, 100, 100, true });
        f.stored({ 6, DownloadTask::Resuming, {}, 0, 0, true });
        f.model.setInitialIds({ 1, 2, 3, 4, 5, 6 });

        QCOMPARE(f.model.count(), 6);
        // A true argument leaves torrents out. Completed is only torrent 5, active is 4 and the
        // Resuming torrent 6, and paused is only torrent 3, at 40 of 100.
        QCOMPARE(f.model.completedCount(), 1);
        QCOMPARE(f.model.completedCount(true), 0);
        QCOMPARE(f.model.activeCount(), 2);
        QCOMPARE(f.model.activeCount(true), 1);
        // Task 4 at half and task 6 with no bytes give a mean of 0.25.
        QCOMPARE(f.model.activeAverageProgress(), 0.25);
        QCOMPARE(f.model.pausedCount(), 1);
        QCOMPARE(f.model.pausedCount(true), 0);
        QCOMPARE(f.model.pausedAverageProgress(), 0.4);
        QCOMPARE(f.model.torrentCount(), 3);
        QCOMPARE(f.model.torrentActiveCount(), 1);
        QCOMPARE(f.model.torrentPausedCount(), 1);
        // The categories are 0 home, 1 queue and 2 torrents. Here the fully downloaded task 1 does
        // count as paused in home, with progress 1.0. The Queued task 2 counts as paused in the
        // queue category at 0, because it has no bytes.
        QCOMPARE(f.model.categoryActiveCount(0), 1);
        QCOMPARE(f.model.categoryPausedCount(0), 1);
        QCOMPARE(f.model.categoryPausedProgress(0), 1.0);
        QCOMPARE(f.model.categoryPausedCount(1), 1);
        QCOMPARE(f.model.categoryPausedProgress(1), 0.0);
        QCOMPARE(f.model.categoryActiveCount(1), 0);
        QCOMPARE(f.model.categoryActiveProgress(1), 0.0);
        QCOMPARE(f.model.categoryPausedCount(2), 1);
        // A category number with no tasks simply counts nothing.
        QCOMPARE(f.model.categoryActiveCount(7), 0);
        QCOMPARE(f.model.activeDownloadingTaskId(), 6);
        QCOMPARE(f.model.activeDownloadingTorrentId(), -1);
        // Task 6 has no total, so the tooltip shows 0% and an unknown ETA.
        QCOMPARE(f.model.activeTorrentTooltip(), QStringLiteral("f6.bin\nProgress: 0%\nETA: Unknown"));
    }

    void torrentTooltipAndPauseAll()
    {
        ListFixture f;
        DownloadTask *seeding = f.live({ 1, DownloadTask::Completed, {}, 100, 100, true });
        DownloadTask *failed = f.live({ 2, DownloadTask::Failed, {}, 100, 10, true });
        DownloadTask *running = f.live({ 3, DownloadTask::Downloading,
            QStringLiteral("abcdefghijklmnopqrstuvwxyz0123"), 1000, 255, true });
        running->etaSeconds = 75;
        f.live({ 4, DownloadTask::Downloading, {}, 100, 10 });
        f.model.setInitialIds({ 1, 2, 3, 4 });
        QCOMPARE(f.model.activeDownloadingTorrentId(), 3);
        // The 30-character name is cut to its first 22 characters plus an ellipsis, and 255 of
        // 1000 bytes is shown as 26%.
        QCOMPARE(f.model.activeTorrentTooltip(),
            QStringLiteral("abcdefghijklmnopqrstuv...\nProgress: 26%\nETA: ") + DownloadTask::humanEta(75));

        // The seeding and the running torrent are paused. The failed torrent and the plain
        // download keep their statuses.
        f.model.pauseAllTorrents();
        QCOMPARE(seeding->status, int(DownloadTask::Paused));
        QCOMPARE(running->status, int(DownloadTask::Paused));
        QCOMPARE(failed->status, int(DownloadTask::Failed));
        QCOMPARE(f.engine.task(4)->status, int(DownloadTask::Downloading));
    }

    void clearing_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QList<bool>>("flags");
        QTest::addColumn<qint64>("fromMs");
        QTest::addColumn<qint64>("toMs");
        // For clearCategories the flags are direct, queue, torrents and completed only, followed
        // by a time range where 0 means open. For clearErrorCategories the flags are home, queue
        // and torrents.
        QTest::addColumn<QList<qint64>>("deleted");
        // 1 direct completed, 2 direct failed, 3 queued completed, 4 torrent completed,
        // 5 direct paused created at 500 ms, 6 direct completed without dates.
        QTest::newRow("nothing chosen: everything")
            << "categories" << QList<bool> { false, false, false, false } << qint64(0) << qint64(0)
            << QList<qint64> { 1, 2, 3, 4, 5, 6 };
        QTest::newRow("torrents alone") << "categories" << QList<bool> { false, false, true, false }
                                        << qint64(0) << qint64(0) << QList<qint64> { 4 };
        // Direct downloads that are completed: tasks 1 and 6. Task 2 is failed and task 5 is
        // paused.
        QTest::newRow("completed direct downloads")
            << "categories" << QList<bool> { true, false, false, true } << qint64(0) << qint64(0)
            << QList<qint64> { 1, 6 };
        // A time bound leaves out task 5, created at 500 ms, and the undated task 6.
        QTest::newRow("from 1000 ms") << "categories" << QList<bool> { false, false, false, false }
                                      << qint64(1000) << qint64(0) << QList<qint64> { 1, 2, 3, 4 };
        // Direct and queue tasks created by 1000 ms: only task 5.
        QTest::newRow("up to 1000 ms") << "categories" << QList<bool> { true, true, false, false }
                                       << qint64(0) << qint64(1000) << QList<qint64> { 5 };
        // No failed task belongs to a queue, so nothing is cleared.
        QTest::newRow("errors of the queue")
            << "errors" << QList<bool> { false, true, false } << qint64(0) << qint64(0) << QList<qint64> {};
        QTest::newRow("errors of home") << "errors" << QList<bool> { true, false, false } << qint64(0)
                                        << qint64(0) << QList<qint64> { 2 };
        QTest::newRow("every completed")
            << "completed" << QList<bool> {} << qint64(0) << qint64(0) << QList<qint64> { 1, 3, 4, 6 };
    }

    void clearing()
    {
        QFETCH(QString, call);
        QFETCH(QList<bool>, flags);
        QFETCH(qint64, fromMs);
        QFETCH(qint64, toMs);
        QFETCH(QList<qint64>, deleted);
        ListFixture f;
        RecordingHost host(f.engine);
        f.model.setHost(&host);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        f.stored({ 1, DownloadTask::Completed, {}, 10, 10, false, 0, now });
        f.stored({ 2, DownloadTask::Failed, {}, 10, 1, false, 0, now });
        f.stored({ 3, DownloadTask::Completed, {}, 10, 10, false, 2, now });
        // Task 4 is a live torrent, so clearing has to reach engine tasks as well as stored ones.
        f.live({ 4, DownloadTask::Completed, {}, 10, 10, true, 0, now });
        f.stored({ 5, DownloadTask::Paused, {}, 10, 1, false, 0, at(500) });
        f.stored({ 6, DownloadTask::Completed, {}, 10, 10 });
        QSqlQuery q;
        // Makes task 6 truly undated in the store, with neither a creation nor a completion time.
        QVERIFY(
            q.exec(QStringLiteral("UPDATE tasks SET created_at = NULL, completed_at = NULL WHERE id = 6")));
        f.model.setInitialIds({ 1, 2, 3, 4, 5, 6 });

        if (call == QLatin1String("categories"))
            f.model.clearCategories(flags[0], flags[1], flags[2], flags[3], fromMs, toMs);
        else if (call == QLatin1String("errors"))
            f.model.clearErrorCategories(flags[0], flags[1], flags[2]);
        else
            f.model.clearCompleted();
        // The host records deletions in whatever order the list makes them, so the ids are sorted
        // before comparing.
        QList<qint64> gone = host.deleted;
        std::sort(gone.begin(), gone.end());
        QCOMPARE(gone, deleted);
        // Each deleted task loses both its row in the list and its stored record.
        QCOMPARE(f.model.rowCount(), 6 - int(deleted.size()));
        for (qint64 id : deleted)
            QVERIFY(f.store->loadTaskMetadata(id).isEmpty());
    }

    // What a task showed stays with its row after the engine let it go: the dates and byte
    // counts too, so sorting by date and clearing by time still find it.
    void releasedTaskKeepsItsRecord()
    {
        ListFixture f;
        RecordingHost host(f.engine);
        f.model.setHost(&host);
        f.stored({ 1, DownloadTask::Completed, {}, 10, 10, false, 0, at(9000) });
        DownloadTask *done = f.live({ 2, DownloadTask::Completed, {}, 4096, 4096, false, 0, at(5000) });
        done->completedAt = at(6000);
        done->uploadedBytes = 777;
        done->speed = 100;
        f.model.setInitialIds({ 1, 2 });
        // The list has to be told to keep the task before the engine lets it go; after the release
        // it keeps the dates, the byte counts and the upload total.
        f.model.keepReleasedTask(2);
        f.engine.releaseTask(2);
        QVERIFY(!f.engine.task(2));

        const TaskMetadata kept = f.model.getTaskMetadata(2);
        QCOMPARE(kept.createdAt, at(5000));
        QCOMPARE(kept.completedAt, at(6000));
        QCOMPARE(kept.uploadedBytes, qint64(777));
        QCOMPARE(kept.totalBytes, qint64(4096));
        // A released task no longer moves, so its speed is reported as 0 and its status as shown
        // finished.
        QCOMPARE(kept.speed, qint64(0));
        QCOMPARE(kept.status, int(qv::tasklist::ShowCompleted));

        f.model.sortBy(QStringLiteral("date"), false);
        // Sorting by date still uses the kept record: 5000 ms comes before 9000 ms.
        QCOMPARE(f.rows(), (QList<qint64> { 2, 1 }));
        // Created at 5000 and completed at 6000, task 2 falls inside 4000 to 7000 ms, while task
        // 1, created at 9000 ms, does not.
        f.model.clearCategories(false, false, false, false, 4000, 7000);
        QCOMPARE(host.deleted, (QList<qint64> { 2 }));
    }

    void detailsAndSegments()
    {
        ListFixture f;
        // Id 0 gives an empty map, while an unknown id gives the default details.
        QVERIFY(f.model.taskDetails(0).isEmpty());
        const QVariantMap unknown = f.model.taskDetails(404);
        QCOMPARE(unknown.value(QStringLiteral("status")).toString(), QStringLiteral("Queued"));
        QCOMPARE(unknown.value(QStringLiteral("format")).toString(), QStringLiteral("UNKNOWN"));
        QCOMPARE(unknown.value(QStringLiteral("quality")).toString(), QStringLiteral("N/A"));

        DownloadTask *task
            = f.live({ 2, DownloadTask::Downloading, QStringLiteral("show.1080p.mkv"), 100, 150 });
        task->isQueueBackground = true;
        // The null segment is skipped. The others keep their original index, so the third one
        // reports index 2.
        task->segments
            = { new DownloadTask::Segment { 0, 99, 50 }, nullptr, new DownloadTask::Segment { 200, 100, 0 } };
        const QVariantMap details = f.model.taskDetails(2);
        // 150 of 100 bytes gives no remaining bytes, while progress is left at 1.5. The quality
        // comes from the 1080p in the name and the format from the extension.
        QCOMPARE(details.value(QStringLiteral("remaining")).toString(), DownloadTask::humanSize(0));
        QCOMPARE(details.value(QStringLiteral("isQueueBackground")).toBool(), true);
        QCOMPARE(details.value(QStringLiteral("quality")).toString(), QStringLiteral("1080p Full HD"));
        QCOMPARE(details.value(QStringLiteral("format")).toString(), QStringLiteral("MKV"));
        QCOMPARE(details.value(QStringLiteral("progress")).toDouble(), 1.5);

        const QVariantList segments = f.model.taskSegments(2);
        QCOMPARE(segments.size(), 2);
        // The first segment holds 100 bytes with 50 of them done, giving 0.5.
        QCOMPARE(segments.at(0).toMap().value(QStringLiteral("progress")).toDouble(), 0.5);
        QCOMPARE(segments.at(0).toMap().value(QStringLiteral("total")).toLongLong(), 100);
        QCOMPARE(segments.at(1).toMap().value(QStringLiteral("index")).toInt(), 2);
        QCOMPARE(segments.at(1).toMap().value(QStringLiteral("progress")).toDouble(), 0.0);
        QVERIFY(f.model.taskSegments(404).isEmpty());

        // The live flag is cleared when the user resumes the task (a finished one stays as it is).
        task->status = DownloadTask::Completed;
        f.model.resumeTask(2);
        QVERIFY(!task->isQueueBackground);
    }

    void speedCaps_data()
    {
        QTest::addColumn<qlonglong>("kbps");
        QTest::addColumn<qint64>("bytesPerSecond");
        // KB/s become bytes per second by multiplying by 1024, and zero or a negative value means
        // no cap.
        QTest::newRow("512 KB/s") << qlonglong(512) << qint64(524288);
        QTest::newRow("none") << qlonglong(0) << qint64(0);
        QTest::newRow("negative is none") << qlonglong(-5) << qint64(0);
        // The largest value is capped at the biggest multiple of 1024 that fits in a qint64,
        // rather than overflowing when multiplied.
        QTest::newRow("huge does not overflow")
            << std::numeric_limits<qlonglong>::max() << std::numeric_limits<qint64>::max() / 1024 * 1024;
    }

    void speedCaps()
    {
        QFETCH(qlonglong, kbps);
        QFETCH(qint64, bytesPerSecond);
        ListFixture f;
        DownloadTask *task = f.live({ 1, DownloadTask::Downloading });
        // The task starts at 1 byte per second, so every row of the table, no cap included, has to
        // change the value.
        task->speedLimitBps.store(1);
        f.model.setInitialIds({ 1 });
        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        f.model.setTaskSpeedLimit(1, kbps);
        QCOMPARE(task->speedLimitBps.load(), bytesPerSecond);
        QCOMPARE(changed.size(), 1);
        // Only the speed-limit role is reported as changed, once, and the role reads the cap back
        // in KB/s.
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int> { TaskListModel::SpeedLimitRole });
        QCOMPARE(f.model.data(f.model.index(0), TaskListModel::SpeedLimitRole).toLongLong(),
            bytesPerSecond / 1024);
    }

    void openingFilesGoesThroughTheHost()
    {
        ListFixture f;
        RecordingHost host(f.engine);
        f.model.setHost(&host);
        f.stored({ 1, DownloadTask::Completed, QStringLiteral("done.bin") });
        // Each open writes a warning line with the id. The expected messages keep it from failing
        // the test, and id 0 only warns that no task was found.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("openFile\\] id: 1 .*exists: false")));
        f.model.openFile(1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("openFolder\\] id: 1 ")));
        f.model.openFolder(1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Task not found for id: 0")));
        f.model.openFile(0);
        // The host gets the save folder joined with the file name. Id 0 reaches it neither time.
        QCOMPARE(host.opened, QStringList { QStringLiteral("/tmp/qv-list/done.bin") });
        QCOMPARE(host.shown, QStringList { QStringLiteral("/tmp/qv-list/done.bin") });

        // Removing a task asks the host; the file stays.
        f.model.setInitialIds({ 1 });
        // The row goes through the host's delete, and the list drops it.
        f.model.removeTask(1);
        QCOMPARE(host.deleted, QList<qint64> { 1 });
        QCOMPARE(f.model.rowCount(), 0);
    }

    void seedingLabels()
    {
        ListFixture f;
        RecordingHost host(f.engine);
        f.stored({ 1, DownloadTask::Completed, {}, 10, 10, true });
        f.model.setInitialIds({ 1 });
        // Without a host nothing allows seeding, so a completed torrent shows COMPLETED.
        QCOMPARE(f.role(1, TaskListModel::StatusRole), QStringLiteral("COMPLETED")); // no host: no seeding
        f.model.setHost(&host);
        QCOMPARE(f.role(1, TaskListModel::StatusRole), QStringLiteral("SEEDING"));
        // With seeding off the status reads COMPLETED everywhere, in the details too, and the
        // upload column says NO SEEDING.
        host.noSeeding = true;
        QCOMPARE(f.role(1, TaskListModel::StatusRole), QStringLiteral("COMPLETED"));
        QCOMPARE(f.role(1, TaskListModel::UploadSpeedRole), QStringLiteral("NO SEEDING"));
        QCOMPARE(
            f.model.taskDetails(1).value(QStringLiteral("status")).toString(), QStringLiteral("COMPLETED"));
    }

    // A list longer than the cache's bound keeps every row's record: emptying the cache under it
    // would send each second's poll back to the store for every row.
    void moreRowsThanTheCacheBound()
    {
        ListFixture f;
        QList<qint64> ids;
        for (qint64 id = 1; id <= TaskSnapshots::kCacheLimit + 500; ++id)
            ids << id;
        // Nothing is stored yet, so every one of these rows gets a default record and keeps it,
        // even though there are more rows than the cache bound.
        f.model.setInitialIds(ids); // nothing stored: each row is a default record, kept
        QCOMPARE(f.model.getDynamicTitle(), QStringLiteral("Tarrowind — HOME"));
        // The task stored after listing is not read again: the title and the active count still
        // come from the kept default for id 7.
        f.stored({ 7, DownloadTask::Downloading, QStringLiteral("late.bin"), 100, 50 });
        QCOMPARE(f.model.getDynamicTitle(), QStringLiteral("Tarrowind — HOME"));
        QCOMPARE(f.model.activeCount(), 0);
    }

    void cacheIsBounded()
    {
        // The snapshots are built with nullptr, so nothing can be read from elsewhere.
        TaskSnapshots snapshots(nullptr);
        for (qint64 id = 1; id <= TaskSnapshots::kCacheLimit; ++id)
            snapshots.keep(id, recordOf(id));
        QCOMPARE(snapshots.cachedCount(), TaskSnapshots::kCacheLimit);
        // A single record over the bound is still kept.
        snapshots.keep(TaskSnapshots::kCacheLimit + 1, recordOf(TaskSnapshots::kCacheLimit + 1));
        QCOMPARE(snapshots.cachedCount(), TaskSnapshots::kCacheLimit + 1);
        // Keeping once the cache is over the bound empties it first, so only the record just kept
        // remains.
        snapshots.keep(5, recordOf(5));
        QCOMPARE(snapshots.cachedCount(), 1);
        // Known nowhere: the defaults with the id, remembered.
        QCOMPARE(snapshots.get(123).id, qint64(123));
        QVERIFY(snapshots.isCached(123));
    }
};

QV_TEST_MAIN(TestTaskListModel)
#include "tst_tasklistmodel.moc"
