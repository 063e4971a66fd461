// The task actions on their own (store, engine and list, no controller): stopping categories,
// downloading again once the owner has let go of the old run, and deleting.

#include "testenv.h"

#include "app/taskactions.h"
#include "controllerfixture.h"
#include "enginerecorder.h"
#include "httptestcase.h"
#include "taskparts.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QSignalSpy>

#include <memory>

using namespace qv::test;

namespace {

// Builds TaskActions on the shared task parts with two callbacks of its own. The naming callback
// records every request as "name@folder" and answers with nextName, or with the name asked for
// when nextName is empty. The queue-stop callback only counts how often it is called.
struct Fixture
{
    TaskParts parts;
    QStringList named; // "name@folder" of every unique-name request
    QString nextName; // what the naming answers; empty: the name asked for
    int queueStops = 0;
    // Both lambdas capture this, so a Fixture must stay where it was built. A copy or a move would
    // leave the callbacks writing into the old object.
    TaskActions actions { parts.engine, *parts.store, parts.list,
        [this](const QString &name, const QString &folder) {
            named << name + QLatin1Char('@') + folder;
            return nextName.isEmpty() ? name : nextName;
        },
        [this] { ++queueStops; } };

    // Registers a live task through the parts and only then sets the torrent flag. The category a
    // test means is therefore fixed before any action runs.
    DownloadTask *live(qint64 id, int status, qint64 queueId = 0, bool torrent = false)
    {
        DownloadTask *task = parts.live(makeTestTask(id, status, queueId));
        task->isTorrent = torrent;
        return task;
    }
};

} // namespace

class TestTaskActions : public HttpTestCase
{
    Q_OBJECT

private slots:
    // The flags are home, queue and torrents, in that order, and reported is what stopAllConfirmed
    // carries. In expected, 3 is Paused and the other numbers are the statuses the tasks started
    // with. With no flag set, every category stops, the seeding torrent 3 included, while the
    // Failed task 5 keeps its status.
    void stopCategories_data()
    {
        QTest::addColumn<QList<bool>>("flags");
        QTest::addColumn<QList<int>>("expected"); // statuses of tasks 1..5 afterwards
        QTest::addColumn<QList<bool>>("reported");
        // 1 home Downloading, 2 queue Merging, 3 torrent seeding, 4 torrent Downloading,
        // 5 home Failed.
        QTest::newRow("none means all") << QList<bool> { false, false, false } << QList<int> { 3, 3, 3, 3, 8 }
                                        << QList<bool> { true, true, true };
        // Only task 1 is paused. The queue's Merging task 2 and both torrents keep their statuses.
        QTest::newRow("home only") << QList<bool> { true, false, false } << QList<int> { 3, 6, 7, 2, 8 }
                                   << QList<bool> { true, false, false };
        // Both torrents are paused, the seeding one among them, while tasks 1 and 2 stay
        // Downloading and Merging.
        QTest::newRow("torrents only") << QList<bool> { false, false, true } << QList<int> { 2, 6, 3, 3, 8 }
                                       << QList<bool> { false, false, true };
    }

    void stopCategories()
    {
        QFETCH(QList<bool>, flags);
        QFETCH(QList<int>, expected);
        QFETCH(QList<bool>, reported);
        Fixture f;
        f.live(1, DownloadTask::Downloading);
        f.live(2, DownloadTask::Merging, 1);
        f.live(3, DownloadTask::Completed, 0, true);
        f.live(4, DownloadTask::Downloading, 0, true);
        f.live(5, DownloadTask::Failed);
        QSignalSpy confirmed(&f.actions, &TaskActions::stopAllConfirmed);
        QSignalSpy changed(&f.actions, &TaskActions::tasksChanged);
        f.actions.stopCategories(flags.at(0), flags.at(1), flags.at(2));
        QList<int> statuses;
        for (qint64 id = 1; id <= 5; ++id)
            statuses << f.parts.engine.task(id)->status;
        QCOMPARE(statuses, expected);
        // There is one confirmation and one tasksChanged per call, however many tasks were paused.
        QCOMPARE(confirmed.size(), 1);
        QCOMPARE((QList<bool> { confirmed.at(0).at(0).toBool(), confirmed.at(0).at(1).toBool(),
                     confirmed.at(0).at(2).toBool() }),
            reported);
        QCOMPARE(changed.size(), 1);
        // The queue's own switch goes off only when the queues are stopped.
        QCOMPARE(f.queueStops, reported.at(1) ? 1 : 0);
        // What was paused is stored so.
        for (qint64 id = 1; id <= 5; ++id) {
            // A task without a stored row gives null here, and the -1 then fails the comparison,
            // so every paused task must also have been written to the store.
            const std::unique_ptr<DownloadTask> row(f.parts.store->loadTask(id));
            if (expected.at(int(id - 1)) == DownloadTask::Paused)
                QCOMPARE(row ? row->status : -1, int(DownloadTask::Paused));
        }
    }

    void stopAllPausesStoredRowsToo()
    {
        Fixture f;
        // Row 30 exists only in the store, Downloading in queue 1. The temporary unique_ptr lives
        // to the end of the full expression, so saveTask gets a valid task.
        f.parts.store->saveTask(
            std::unique_ptr<DownloadTask>(makeTestTask(30, DownloadTask::Downloading, 1)).get());
        f.live(31, DownloadTask::Paused);
        // stopAll also reaches a task the engine does not hold, leaves the already paused live
        // task paused and stops the queues once.
        f.actions.stopAll();
        QCOMPARE(
            std::unique_ptr<DownloadTask>(f.parts.store->loadTask(30))->status, int(DownloadTask::Paused));
        QCOMPARE(f.parts.engine.task(31)->status, int(DownloadTask::Paused));
        QCOMPARE(f.queueStops, 1);
    }

    // The cancelled run is the owner's to let go of; the new one starts only after that, under
    // the name the naming chose while the task still held its old one.
    void redownloadWaitsForTheOwnerToLetGo()
    {
        Fixture f;
        // A name that differs from the stored one shows afterwards which name the new run took.
        f.nextName = QStringLiteral("a (7).zip");
        const QString folder = freshDir(QStringLiteral("actions"), QStringLiteral("redownload"));
        const qint64 size = 300000;
        DownloadTask stored;
        stored.id = 60;
        stored.url = server.url(QStringLiteral("/a.zip?size=%1&seed=6").arg(size));
        stored.fileName = QStringLiteral("a.zip");
        stored.savePath = folder;
        stored.status = DownloadTask::Completed;
        stored.totalBytes = stored.downloaded = 5;
        f.parts.store->saveTask(&stored);
        // These are leftovers of the old run; the folder listing after the release shows that none
        // of the three survive.
        for (const char *file : { "a.zip", "a.zip.part", "a.zip.part.meta" })
            QVERIFY(writeAll(folder + QLatin1Char('/') + QLatin1String(file), "old"));
        QSignalSpy changed(&f.actions, &TaskActions::tasksChanged);

        // The first call asks the naming once, with the old name and folder. It leaves task 60
        // live as Cancelled, with its files in place, until the engine releases it.
        f.actions.redownloadTask(60);
        f.actions.redownloadTask(60); // a second click while the first waits changes nothing
        f.actions.redownloadTask(61); // neither live nor stored
        QCOMPARE(f.named, QStringList { QStringLiteral("a.zip@") + folder });
        QVERIFY(!f.parts.engine.task(61));
        QCOMPARE(f.parts.engine.task(60)->status, int(DownloadTask::Cancelled));
        QVERIFY(QFile::exists(folder + QStringLiteral("/a.zip")));
        // No tasksChanged is sent while the new run waits for the release.
        QCOMPARE(changed.size(), 0);

        EngineRecorder rec(&f.parts.engine);
        // Releasing the old run is what starts the new one, which then downloads the whole file
        // under the chosen name.
        f.parts.engine.releaseTask(60);
        QVERIFY(rec.waitFinished(60, 30000));
        QCOMPARE(rec.finishedResult(60), 1);
        QCOMPARE(changed.size(), 1);
        // Only the new file remains: the old file and both of its side files are gone.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList { QStringLiteral("a (7).zip") });
        QCOMPARE(TestHttpServer::fileSha256Hex(folder + QStringLiteral("/a (7).zip")),
            TestHttpServer::sha256Hex(size, 6));
        // The stored row carries the new name, and the list holds exactly one row for the task.
        QCOMPARE(std::unique_ptr<DownloadTask>(f.parts.store->loadTask(60))->fileName,
            QStringLiteral("a (7).zip"));
        QCOMPARE(f.parts.list.rowCount(), 1);
    }

    void deleteTaskLeavesEngineAndList()
    {
        Fixture f;
        DownloadTask *task = f.live(40, DownloadTask::Completed);
        task->savePath = dir.path();
        QVERIFY(writeAll(task->fullPath(), "done"));
        f.parts.list.onTaskAdded(40);
        QCOMPARE(f.parts.list.rowCount(), 1);
        QSignalSpy removed(&f.parts.engine, &DownloadEngine::taskRemoved);
        QSignalSpy changed(&f.actions, &TaskActions::tasksChanged);
        // With true the delete takes the file too: t40.bin, which fullPath named, no longer exists
        // afterwards.
        f.actions.deleteTask(40, true);
        QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/t40.bin")));
        QVERIFY(!f.parts.engine.task(40));
        QCOMPARE(f.parts.list.rowCount(), 0);
        // The owner drops the stored row on the engine's report.
        QCOMPARE(removed.size(), 1);
        QCOMPARE(changed.size(), 1);
    }

    // liveOrAdopted returns the engine's own task when the id is live. A row found only in the
    // store is adopted into the engine with its stored status. An id in neither place gives null.
    void liveOrAdopted()
    {
        Fixture f;
        DownloadTask *live = f.live(70, DownloadTask::Paused);
        QCOMPARE(f.actions.liveOrAdopted(70), live);
        const std::unique_ptr<DownloadTask> stored(makeTestTask(71, DownloadTask::Paused));
        f.parts.store->saveTask(stored.get());
        DownloadTask *adopted = f.actions.liveOrAdopted(71);
        QVERIFY(adopted);
        QCOMPARE(f.parts.engine.task(71), adopted);
        QCOMPARE(adopted->status, int(DownloadTask::Paused));
        QVERIFY(!f.actions.liveOrAdopted(72));
    }
};

QV_TEST_GUI_MAIN(TestTaskActions)
#include "tst_taskactions.moc"
