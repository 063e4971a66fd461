// What the controller does with a finished task: stored, announced, counted and recorded, or
// stored as failed; a .torrent fetched through another name goes to the import; drained queues
// fire their power action once, through the recording power layer.

#include "controllerfixture.h"
#include "testenv.h"

#include "app/appcontroller.h"
#include "enginerecorder.h"
#include "enginetestaccess.h"
#include "httptestcase.h"
#include "platform/power.h"
#include "storefixture.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>

#include <memory>

using namespace qv::test;
using qv::platform::PowerAction;
using qv::platform::RecordingPowerControl;

namespace {

// One file of 3 bytes: metadata a torrent client accepts.
const QByteArray kTorrent = QByteArray("d4:infod6:lengthi3e4:name5:a.txt12:piece lengthi16384e6:pieces20:")
    + QByteArray(20, 'x') + QByteArray("ee");

struct Fixture
{
    std::unique_ptr<AppController> app;
    RecordingPowerControl *power = nullptr;
};

Fixture freshController(int postActionDelayMs = 10)
{
    resetControllerState();
    ControllerServices services = ControllerServices::headlessBuiltIn();
    services.postActionDelayMs = postActionDelayMs;
    Fixture f;
    f.app = std::make_unique<AppController>(services);
    auto power = std::make_unique<RecordingPowerControl>();
    f.power = power.get();
    f.app->setPowerControl(std::move(power));
    return f;
}

DownloadTask *liveTask(
    AppController &app, qint64 id, int status, qint64 queueId, const QString &dir, const QString &name)
{
    auto *task = new DownloadTask;
    task->id = id;
    task->url = QStringLiteral("http://127.0.0.1:9/") + name;
    task->fileName = name;
    task->savePath = dir;
    task->status = status;
    task->queueId = queueId;
    EngineTestAccess::register_(*app.engine, task);
    app.database->saveTask(task);
    return task;
}

void finish(AppController &app, qint64 id, bool ok)
{
    DownloadTask *task = app.engine->task(id);
    task->status = ok ? DownloadTask::Completed : DownloadTask::Failed;
    emit app.engine->taskFinished(id, ok);
}

} // namespace

class TestCompletion : public HttpTestCase
{
    Q_OBJECT

private slots:
    void finishedDownload_data()
    {
        QTest::addColumn<int>("queue");
        QTest::newRow("home") << 0;
        QTest::newRow("queue") << 1;
    }

    void finishedDownload()
    {
        QFETCH(int, queue);
        Fixture f = freshController();
        AppController &app = *f.app;
        EngineRecorder rec(app.engine);
        QSignalSpy completed(&app, &AppController::downloadCompleted);
        QSignalSpy queueCompleted(&app, &AppController::queueTaskCompleted);
        QSignalSpy stats(&app, &AppController::downloadStatsChanged);
        const qint64 size = 700001;
        const QString url = server.url(QStringLiteral("/doc.pdf?size=%1&seed=3").arg(size));

        // Started at once (home), or kept for the queue and started from there.
        const qint64 id = app.addDownload(url, QString(), QString(), queue == 0);
        if (queue == 1)
            app.engine->startTask(id);
        QVERIFY(rec.waitFinished(id, 30000));

        const std::unique_ptr<DownloadTask> row(app.database->loadTask(id));
        QCOMPARE(row->status, int(DownloadTask::Completed));
        QCOMPARE(TestHttpServer::fileSha256Hex(row->fullPath()), TestHttpServer::sha256Hex(size, 3));
        QCOMPARE(completed.size(), 1);
        QCOMPARE(completed.at(0).at(2).toString(), row->fullPath());
        QCOMPARE(queueCompleted.size(), queue);
        QCOMPARE(stats.size(), 1);
        QCOMPARE(QSettings().value(QStringLiteral("stats/totalBytesDownloaded")).toLongLong(), size);
        QCOMPARE(QSettings().value(QStringLiteral("stats/totalDownloadsCount")).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT filename FROM download_history")).toString(),
            QStringLiteral("doc.pdf"));
        // The row stays in the list from the cache after the engine let go of the task.
        QTRY_VERIFY(!app.engine->task(id));
        QCOMPARE(
            app.taskModel->taskDetails(id).value(QStringLiteral("status")).toString(), row->statusString());
    }

    void failedDownloadIsStoredWithoutStatistics()
    {
        Fixture f = freshController();
        AppController &app = *f.app;
        EngineRecorder rec(app.engine);
        QSignalSpy completed(&app, &AppController::downloadCompleted);
        const qint64 id = app.addDownload(server.url(QStringLiteral("/gone.zip?status=404")));
        QVERIFY(rec.waitFinished(id, 30000));
        QCOMPARE(rec.finishedResult(id), 0);
        const std::unique_ptr<DownloadTask> row(app.database->loadTask(id));
        QCOMPARE(row->status, int(DownloadTask::Failed));
        QCOMPARE(completed.size(), 0);
        QCOMPARE(QSettings().value(QStringLiteral("stats/totalDownloadsCount"), 0).toInt(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM download_history")).toInt(), 0);
    }

    void fetchedTorrentGoesToTheImport()
    {
        Fixture f = freshController();
        AppController &app = *f.app;
        QSignalSpy imports(&app, &AppController::showTorrentImportDialog);
        QSignalSpy completed(&app, &AppController::downloadCompleted);
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("php"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QVERIFY(writeAll(folder + QStringLiteral("/file.torrent"), "taken"));
        QVERIFY(writeAll(folder + QStringLiteral("/file.php"), kTorrent));
        app.taskModel->onTaskAdded(7);
        liveTask(app, 7, DownloadTask::Downloading, 0, folder, QStringLiteral("file.php"));

        finish(app, 7, true);
        QCOMPARE(imports.size(), 1);
        QCOMPARE(imports.at(0).at(0).toString(), folder + QStringLiteral("/file (1).torrent"));
        QCOMPARE(readAll(folder + QStringLiteral("/file (1).torrent")), kTorrent);
        QVERIFY(!QFile::exists(folder + QStringLiteral("/file.php")));
        QVERIFY(!app.database->loadTask(7));
        QCOMPARE(app.taskModel->rowCount(), 0);
        QCOMPARE(completed.size(), 0);
        QCOMPARE(QSettings().value(QStringLiteral("stats/totalDownloadsCount"), 0).toInt(), 0);
    }

    void ordinaryFilesStayDownloads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("torrentSupport");
        QTest::newRow("support off") << "t.torrent" << kTorrent << false;
        QTest::newRow("starts with d, no torrent") << "data.bin" << QByteArray("dxxxxxxxx") << true;
        // A name that cannot be a torrent is never read.
        QTest::newRow("video named file") << "movie.mp4" << kTorrent << true;
    }

    void ordinaryFilesStayDownloads()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, torrentSupport);
        Fixture f = freshController();
        AppController &app = *f.app;
        app.setTorrentSupportEnabled(torrentSupport);
        QSignalSpy imports(&app, &AppController::showTorrentImportDialog);
        QSignalSpy completed(&app, &AppController::downloadCompleted);
        QVERIFY(writeAll(QDir(dir.path()).filePath(name), content));
        liveTask(app, 8, DownloadTask::Downloading, 0, dir.path(), name);
        finish(app, 8, true);
        QCOMPARE(imports.size(), 0);
        QCOMPARE(completed.size(), 1);
        QCOMPARE(
            std::unique_ptr<DownloadTask>(app.database->loadTask(8))->status, int(DownloadTask::Completed));
    }

    // The store's write-ahead log is flushed after the completion handler, so what completion
    // wrote (the finished row, the history entry) is in the store file itself.
    void completionWritesReachTheStoreFile()
    {
        Fixture f = freshController();
        AppController &app = *f.app;
        QVERIFY(writeAll(QDir(dir.path()).filePath(QStringLiteral("wal.pdf")), "done"));
        liveTask(app, 9, DownloadTask::Downloading, 0, dir.path(), QStringLiteral("wal.pdf"));
        finish(app, 9, true);

        // The store file alone, without its log.
        const QString copy = QDir(dir.path()).filePath(QStringLiteral("store-file-only.db"));
        QFile::remove(copy);
        QVERIFY(QFile::copy(storePath(), copy));
        QStringList history;
        {
            QSqlDatabase db
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("file-only"));
            db.setDatabaseName(copy);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT filename FROM download_history")));
            while (q.next())
                history << q.value(0).toString();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("file-only"));
        QCOMPARE(history, QStringList { QStringLiteral("wal.pdf") });
    }

    void queueDrainFiresItsActionOnce()
    {
        Fixture f = freshController();
        AppController &app = *f.app;
        QVERIFY(app.database->createQueue(QStringLiteral("Night")));
        QVariantMap night = app.database->getQueueSettings(3);
        night.insert(QStringLiteral("postAction"), 1);
        QVERIFY(app.database->saveQueue(3, night));
        QSignalSpy pending(&app, &AppController::postActionPending);

        liveTask(app, 1, DownloadTask::Downloading, 3, dir.path(), QStringLiteral("q1.bin"));
        liveTask(app, 2, DownloadTask::Merging, 3, dir.path(), QStringLiteral("q2.bin"));
        // A stored row waiting in another queue does not hold this one up.
        DownloadTask other;
        other.id = 9;
        other.url = QStringLiteral("http://127.0.0.1:9/o.bin");
        other.fileName = QStringLiteral("o.bin");
        other.savePath = dir.path();
        other.queueId = 2;
        app.database->saveTask(&other);

        finish(app, 1, false); // failed: counts toward the drain like a success
        QCOMPARE(pending.size(), 0); // a merge is still running in the queue

        // A stored Queued row of the same queue holds it up as well.
        DownloadTask waiting;
        waiting.id = 10;
        waiting.url = QStringLiteral("http://127.0.0.1:9/w.bin");
        waiting.fileName = QStringLiteral("w.bin");
        waiting.savePath = dir.path();
        waiting.queueId = 3;
        app.database->saveTask(&waiting);
        finish(app, 2, true);
        QCOMPARE(pending.size(), 0);

        app.database->deleteTask(10);
        liveTask(app, 3, DownloadTask::Downloading, 3, dir.path(), QStringLiteral("q3.bin"));
        finish(app, 3, true);
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.at(0).at(0).toString(), QStringLiteral("shutdown"));
        QCOMPARE(pending.at(0).at(1).toInt(), 8);
        QTRY_COMPARE(f.power->actions.size(), 1);
        QCOMPARE(f.power->actions.first(), PowerAction::Shutdown);
        // Once. Every countdown announces itself, and a cancel finds none running, so no further
        // action can come.
        QVERIFY(!postActionCountdownRunning(app));
        QCOMPARE(pending.size(), 1);
        QCOMPARE(f.power->actions.size(), 1);
    }

    void globalActionWaitsForAllWorkAndFiresOnce()
    {
        Fixture f = freshController();
        AppController &app = *f.app;
        QSettings().setValue(QStringLiteral("engine/postQueueAction"), 2);
        QSignalSpy pending(&app, &AppController::postActionPending);
        // An intake arms the action.
        QVERIFY(
            app.addDownload(QStringLiteral("http://127.0.0.1:9/later.bin"), QString(), QString(), false) > 0);

        liveTask(app, 101, DownloadTask::Downloading, 0, dir.path(), QStringLiteral("g1.bin"));
        liveTask(app, 102, DownloadTask::Merging, 0, dir.path(), QStringLiteral("g2.bin"));
        finish(app, 101, true);
        QCOMPARE(pending.size(), 0);
        finish(app, 102, true);
        QCOMPARE(pending.size(), 1);
        QTRY_COMPARE(f.power->actions.size(), 1);
        QCOMPARE(f.power->actions.first(), PowerAction::Sleep);

        // Not armed again until another intake: the finish started no countdown.
        liveTask(app, 103, DownloadTask::Downloading, 0, dir.path(), QStringLiteral("g3.bin"));
        finish(app, 103, true);
        QVERIFY(!postActionCountdownRunning(app));
        QCOMPARE(pending.size(), 1);
        QCOMPARE(f.power->actions.size(), 1);
    }

    void countdownDropsTheActionWhenWorkStarts()
    {
        Fixture f = freshController(200);
        AppController &app = *f.app;
        QSignalSpy cancelled(&app, &AppController::postActionCancelled);
        app.triggerQueuePostAction(3);
        liveTask(app, 1, DownloadTask::Downloading, 0, dir.path(), QStringLiteral("new.bin"));
        QTRY_COMPARE(cancelled.size(), 1);
        QVERIFY(f.power->actions.isEmpty());
    }

    void subtitlesOnlyForVideoPages()
    {
        Fixture f = freshController();
        AppController &app = *f.app;
        app.setDownloadSubtitles(true);
        DownloadTask *task
            = liveTask(app, 5, DownloadTask::Downloading, 0, dir.path(), QStringLiteral("v.mp4"));
        task->headersJson = QStringLiteral("{\"__qv_page_url\":\"https://www.youtube.com/watch?v=zz\"}");
        QTest::ignoreMessage(QtInfoMsg,
            QRegularExpression(QStringLiteral("subtitles for task 5 .*page https://www.youtube.com/watch")));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("subtitles not fetched.*/v\"?$")));
        finish(app, 5, true);
    }
};

QV_TEST_GUI_MAIN(TestCompletion)
#include "tst_completion.moc"
