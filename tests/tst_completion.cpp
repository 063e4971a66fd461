// What happens to a finished task. On the completion alone (store, engine, list, preferences):
// stored, announced, counted and recorded, or stored as failed; a .torrent fetched through another
// name goes to the import; drained queues and drained work are reported. Through the controller:
// its signals reach the window, the store is flushed after it, and drained queues fire their
// power action once, through the recording power layer.

#include "controllerfixture.h"
#include "testenv.h"

#include "app/appcontroller.h"
#include "app/taskcompletion.h"
#include "enginerecorder.h"
#include "enginetestaccess.h"
#include "httptestcase.h"
#include "platform/power.h"
#include "storefixture.h"
#include "tasklist/tasklistmodel.h"
#include "taskparts.h"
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

// Bundles a controller with the recording power layer installed in it, so a test can look at the
// power actions the controller asked for.
struct Fixture
{
    std::unique_ptr<AppController> app;
    // Not owning: the object it points to is moved into the controller by freshController, so it
    // stays valid only as long as app lives.
    RecordingPowerControl *power = nullptr;
};

// Builds a headless controller whose post-action countdown lasts postActionDelayMs, then swaps in
// a RecordingPowerControl. The default of 10 ms keeps the countdown tests quick, while
// countdownDropsTheActionWhenWorkStarts passes 200 to leave time for new work to start before the
// countdown ends.
Fixture freshController(int postActionDelayMs = 10)
{
    // Runs before the controller is constructed, so the new controller starts from the reset state
    // and not from what an earlier test left.
    resetControllerState();
    ControllerServices services = ControllerServices::headlessBuiltIn();
    services.postActionDelayMs = postActionDelayMs;
    Fixture f;
    f.app = std::make_unique<AppController>(services);
    auto power = std::make_unique<RecordingPowerControl>();
    // The raw pointer is taken before the move, because the unique_ptr is empty once
    // setPowerControl has taken it.
    f.power = power.get();
    f.app->setPowerControl(std::move(power));
    return f;
}

// Puts a task straight into the controller's engine in the given status and queue, and saves the
// same task to the store. The URL is never fetched: tests end the task by hand through finish.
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

// Ends a live task as the engine would. The status is set before the signal is emitted, so every
// handler the signal reaches already sees Completed or Failed on the task.
void finish(AppController &app, qint64 id, bool ok)
{
    DownloadTask *task = app.engine->task(id);
    task->status = ok ? DownloadTask::Completed : DownloadTask::Failed;
    emit app.engine->taskFinished(id, ok);
}

// Returns name if nothing of that name is in folder, otherwise the first numbered name that is
// free, trying n = 1, 2 and so on. For example, when file.torrent is taken, the first candidate is
// numberedFilename("file.torrent", 1), which fetchedTorrentGoesToTheImport expects to be "file
// (1).torrent".
QString firstFreeName(const QString &name, const QString &folder)
{
    QString candidate = name;
    for (qint64 n = 1; QFile::exists(QDir(folder).filePath(candidate)); ++n)
        candidate = DownloadTask::numberedFilename(name, n);
    return candidate;
}

// A third queue (every store has two) with `settings` over its defaults; its id, or -1.
int addQueue(Database &store, const QVariantMap &settings)
{
    // The new queue is expected to get id 3, so queue 3's defaults are read once the queue exists,
    // and -1 is returned if creating it failed.
    if (!store.createQueue(QStringLiteral("Night")))
        return -1;
    QVariantMap queue = store.getQueueSettings(3);
    // Only the given keys are overwritten; every other setting keeps the default the store gave
    // the new queue.
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        queue.insert(it.key(), it.value());
    // A failed save also yields -1, so callers can check the id and the success with a single
    // comparison against 3.
    return store.saveQueue(3, queue) ? 3 : -1;
}

// A stored row of queue `queueId` that waits there (Queued), not live in the engine.
void storeWaiting(Database &store, qint64 id, const QString &folder, qint64 queueId)
{
    // The file name comes from the id (id 9 gives w9.bin). remainingWorkOfStoredRows relies on
    // this when it makes id 500 live as w500.bin.
    DownloadTask task;
    task.id = id;
    task.fileName = QStringLiteral("w%1.bin").arg(id);
    task.url = QStringLiteral("http://127.0.0.1:9/") + task.fileName;
    task.savePath = folder;
    task.queueId = queueId;
    store.saveTask(&task);
}

// The completion on its own, answering the engine's reports as the controller forwards them.
struct Parts
{
    // Declared before completion on purpose: members are built in declaration order, and
    // completion takes references into parts, so parts must already exist.
    TaskParts parts;
    QStringList named; // every name the naming was asked for
    // The naming callback records each name it is asked for and answers with the first free name
    // in the folder. This lets tests check both which name was requested and where the file ended
    // up.
    TaskCompletion completion { parts.engine, *parts.store, parts.list, parts.preferences,
        [this](const QString &name, const QString &folder) {
            named << name;
            return firstFreeName(name, folder);
        } };

    Parts()
    {
        // Forwards the engine's report to the completion, as the controller would. Without this
        // connection, finish below would reach no handler at all.
        QObject::connect(
            &parts.engine, &DownloadEngine::taskFinished, &completion, &TaskCompletion::onTaskFinished);
    }

    // Like liveTask, but on the bare parts. Passing stored = false leaves the store without a row,
    // which suits transient fetches and tasks whose stored row a test wrote itself.
    DownloadTask *live(
        qint64 id, int status, qint64 queueId, const QString &folder, const QString &name, bool stored = true)
    {
        auto *task = new DownloadTask;
        task->id = id;
        task->url = QStringLiteral("http://127.0.0.1:9/") + name;
        task->fileName = name;
        task->savePath = folder;
        task->status = status;
        task->queueId = queueId;
        parts.live(task);
        if (stored)
            parts.store->saveTask(task);
        return task;
    }

    // Same as the free finish: the status is set on the task first, then the report is emitted.
    void finish(qint64 id, bool ok)
    {
        DownloadTask *task = parts.engine.task(id);
        task->status = ok ? DownloadTask::Completed : DownloadTask::Failed;
        emit parts.engine.taskFinished(id, ok);
    }
};

} // namespace

// The first half tests the completion on its own parts, the second half tests it through the
// controller. Real downloads use the test server, and every other finish is simulated.
class TestCompletion : public HttpTestCase
{
    Q_OBJECT

private slots:
    // The number of queueTaskCompleted signals expected equals this value: none for the home queue
    // 0, one for queue 1.
    void finishedDownload_data()
    {
        QTest::addColumn<int>("queue");
        QTest::newRow("home") << 0;
        QTest::newRow("queue") << 1;
    }

    // Runs a real 700001-byte download from the test server and checks the whole completion path.
    // That covers the stored row and its content hash, one announcement, one notice, the counters,
    // the history entry, the cached list row, and the kept metadata.
    void finishedDownload()
    {
        QFETCH(int, queue);
        Parts p;
        EngineRecorder rec(&p.parts.engine);
        QSignalSpy completed(&p.completion, &TaskCompletion::downloadCompleted);
        QSignalSpy queueCompleted(&p.completion, &TaskCompletion::queueTaskCompleted);
        QSignalSpy stats(&p.completion, &TaskCompletion::downloadStatsChanged);
        QSignalSpy notices(&p.completion, &TaskCompletion::notificationRequested);
        const qint64 size = 700001;
        const QString url = server.url(QStringLiteral("/doc.pdf?size=%1&seed=3").arg(size));
        const QString folder
            = freshDir(QStringLiteral("completion"), QString::fromLatin1(QTest::currentDataTag()));

        const qint64 id = p.parts.engine.addTask(url, QStringLiteral("doc.pdf"), folder, false);
        // The queue is set before the first save, so the stored row already carries it when the
        // task finishes.
        p.parts.engine.task(id)->queueId = queue;
        p.parts.store->saveTask(p.parts.engine.task(id));
        p.parts.engine.startTask(id);
        // Waits up to 30 s for the engine's report. The completion handler has run by then,
        // because it is connected before the download starts.
        QVERIFY(rec.waitFinished(id, 30000));

        const std::unique_ptr<DownloadTask> row(p.parts.store->loadTask(id));
        QCOMPARE(row->status, int(DownloadTask::Completed));
        QCOMPARE(TestHttpServer::fileSha256Hex(row->fullPath()), TestHttpServer::sha256Hex(size, 3));
        QCOMPARE(completed.size(), 1);
        // The third argument of downloadCompleted is the file's full path, the same path the
        // stored row reports.
        QCOMPARE(completed.at(0).at(2).toString(), row->fullPath());
        QCOMPARE(queueCompleted.size(), queue);
        QCOMPARE(stats.size(), 1);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Download Completed"));
        QCOMPARE(notices.at(0).at(1).toString(), QStringLiteral("doc.pdf"));
        // These are exact comparisons, so the counters must start at zero here: one download of
        // size bytes gives exactly size and 1.
        QCOMPARE(QSettings().value(QStringLiteral("stats/totalBytesDownloaded")).toLongLong(), size);
        QCOMPARE(QSettings().value(QStringLiteral("stats/totalDownloadsCount")).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT filename FROM download_history")).toString(),
            QStringLiteral("doc.pdf"));
        // The row stays in the list from the cache after the engine let go of the task.
        QTRY_VERIFY(!p.parts.engine.task(id));
        QCOMPARE(
            p.parts.list.taskDetails(id).value(QStringLiteral("status")).toString(), row->statusString());
        // The kept record is whole: dates and byte counts too (read here without the stored row).
        p.parts.store->deleteTask(id);
        const TaskMetadata kept = p.parts.list.getTaskMetadata(id);
        QCOMPARE(kept.createdAt.toSecsSinceEpoch(), row->createdAt.toSecsSinceEpoch());
        QCOMPARE(kept.completedAt.toSecsSinceEpoch(), row->completedAt.toSecsSinceEpoch());
        QCOMPARE(kept.totalBytes, size);
        QCOMPARE(kept.downloadedBytes, size);
        // The status is compared with the list's ShowCompleted value, not with
        // DownloadTask::Completed: the kept record uses the list's own status scale.
        QCOMPARE(kept.status, int(qv::tasklist::ShowCompleted));
    }

    // A 404 from the server ends the task with result 0. The row is then stored as Failed, and
    // nothing is announced, counted or written to the history.
    void failedDownloadIsStoredWithoutStatistics()
    {
        Parts p;
        EngineRecorder rec(&p.parts.engine);
        QSignalSpy completed(&p.completion, &TaskCompletion::downloadCompleted);
        QSignalSpy notices(&p.completion, &TaskCompletion::notificationRequested);
        const qint64 id = p.parts.engine.addTask(
            server.url(QStringLiteral("/gone.zip?status=404")), QStringLiteral("gone.zip"), dir.path(), true);
        QVERIFY(rec.waitFinished(id, 30000));
        QCOMPARE(rec.finishedResult(id), 0);
        const std::unique_ptr<DownloadTask> row(p.parts.store->loadTask(id));
        QCOMPARE(row->status, int(DownloadTask::Failed));
        QCOMPARE(completed.size(), 0);
        QCOMPARE(notices.size(), 0);
        // The default of 0 covers a key that was never written, which is what a failure should
        // leave behind.
        QCOMPARE(QSettings().value(QStringLiteral("stats/totalDownloadsCount"), 0).toInt(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM download_history")).toInt(), 0);
    }

    // A file fetched as file.php whose content is torrent metadata is renamed to a free .torrent
    // name. It is then handed to the import and dropped from the store, the engine and the list. A
    // queue run is still requested, but no download is announced or counted.
    void fetchedTorrentGoesToTheImport()
    {
        Parts p;
        QSignalSpy imports(&p.completion, &TaskCompletion::showTorrentImportDialog);
        QSignalSpy completed(&p.completion, &TaskCompletion::downloadCompleted);
        QSignalSpy queues(&p.completion, &TaskCompletion::queueRunRequested);
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("php"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // file.torrent is taken here, so the naming has to move on to "file (1).torrent".
        QVERIFY(writeAll(folder + QStringLiteral("/file.torrent"), "taken"));
        QVERIFY(writeAll(folder + QStringLiteral("/file.php"), kTorrent));
        // A list row is added first, so the test can check that finishing removes it (rowCount 0
        // below).
        p.parts.list.onTaskAdded(7);
        p.live(7, DownloadTask::Downloading, 0, folder, QStringLiteral("file.php"));
        p.completion.deferredTorrentParses.insert(folder + QStringLiteral("/file (1).torrent"), 2);

        p.finish(7, true);
        // Only the plain name file.torrent was requested; numbering it is left to the naming
        // callback.
        QCOMPARE(p.named, QStringList { QStringLiteral("file.torrent") });
        QCOMPARE(imports.size(), 1);
        QCOMPARE(imports.at(0).at(0).toString(), folder + QStringLiteral("/file (1).torrent"));
        QCOMPARE(readAll(folder + QStringLiteral("/file (1).torrent")), kTorrent);
        QVERIFY(!QFile::exists(folder + QStringLiteral("/file.php")));
        QVERIFY(p.completion.deferredTorrentParses.isEmpty());
        QVERIFY(!p.parts.store->loadTask(7));
        QVERIFY(!p.parts.engine.task(7));
        QCOMPARE(p.parts.list.rowCount(), 0);
        QCOMPARE(completed.size(), 0);
        QCOMPARE(queues.size(), 1);
        QCOMPARE(QSettings().value(QStringLiteral("stats/totalDownloadsCount"), 0).toInt(), 0);
    }

    // Each row finishes a file that must stay an ordinary completed download: torrent support is
    // off, the content starts with 'd' but is not a torrent, or the name rules the file out.
    void ordinaryFilesStayDownloads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("torrentSupport");
        QTest::newRow("support off") << "t.torrent" << kTorrent << false;
        QTest::newRow("starts with d, no torrent") << "data.bin" << QByteArray("dxxxxxxxx") << true;
        // A name that cannot be a torrent is never read.
        QTest::newRow("video named file") << "movie.mp4" << kTorrent << true;
        QTest::newRow("web page") << "page.html" << kTorrent << true;
    }

    void ordinaryFilesStayDownloads()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, torrentSupport);
        Parts p;
        // Set before the finish, since whether a file is treated as a torrent at all depends on
        // this preference.
        p.parts.preferences.set(Preferences::TorrentSupportEnabled, torrentSupport);
        QSignalSpy imports(&p.completion, &TaskCompletion::showTorrentImportDialog);
        QSignalSpy completed(&p.completion, &TaskCompletion::downloadCompleted);
        QVERIFY(writeAll(QDir(dir.path()).filePath(name), content));
        p.live(8, DownloadTask::Downloading, 0, dir.path(), name);
        p.finish(8, true);
        QCOMPARE(imports.size(), 0);
        QCOMPARE(completed.size(), 1);
        QCOMPARE(
            std::unique_ptr<DownloadTask>(p.parts.store->loadTask(8))->status, int(DownloadTask::Completed));
    }

    // Torrents and downloads of unknown size are counted too; only HTTP downloads are announced
    // and recorded in the history.
    void statistics_data()
    {
        QTest::addColumn<bool>("torrent");
        QTest::addColumn<int>("queue");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("downloaded");
        QTest::addColumn<qint64>("counted");
        QTest::addColumn<int>("announced"); // downloadCompleted, the notice and the history entry
        // The counted bytes are the total when it is positive, otherwise the downloaded bytes, and
        // nothing when both are unknown. For example, "torrent in a queue" adds 1000 (the total,
        // not the 10 downloaded), so the byte counter goes from 1000 to 2000, while "nothing
        // known" (0 and -5) adds 0.
        QTest::newRow("torrent, home") << true << 0 << qint64(0) << qint64(500) << qint64(500) << 0;
        QTest::newRow("torrent in a queue") << true << 2 << qint64(1000) << qint64(10) << qint64(1000) << 0;
        QTest::newRow("size unknown") << false << 0 << qint64(-1) << qint64(700) << qint64(700) << 1;
        QTest::newRow("nothing known") << false << 2 << qint64(0) << qint64(-5) << qint64(0) << 1;
    }

    void statistics()
    {
        QFETCH(bool, torrent);
        QFETCH(int, queue);
        QFETCH(qint64, total);
        QFETCH(qint64, downloaded);
        QFETCH(qint64, counted);
        QFETCH(int, announced);
        Parts p;
        // The counters start at 1000 bytes and 4 downloads, so each row proves that it adds to
        // them and does not overwrite them.
        QSettings().setValue(QStringLiteral("stats/totalBytesDownloaded"), 1000);
        QSettings().setValue(QStringLiteral("stats/totalDownloadsCount"), 4);
        QSignalSpy completed(&p.completion, &TaskCompletion::downloadCompleted);
        QSignalSpy queueCompleted(&p.completion, &TaskCompletion::queueTaskCompleted);
        QSignalSpy notices(&p.completion, &TaskCompletion::notificationRequested);
        QSignalSpy stats(&p.completion, &TaskCompletion::downloadStatsChanged);
        DownloadTask *task
            = p.live(20, DownloadTask::Downloading, queue, dir.path(), QStringLiteral("s.bin"));
        task->isTorrent = torrent;
        task->totalBytes = total;
        task->downloaded = downloaded;
        p.finish(20, true);
        QCOMPARE(
            QSettings().value(QStringLiteral("stats/totalBytesDownloaded")).toLongLong(), 1000 + counted);
        // The download count rises by one in every row, torrents and downloads of unknown size
        // included.
        QCOMPARE(QSettings().value(QStringLiteral("stats/totalDownloadsCount")).toInt(), 5);
        QCOMPARE(stats.size(), 1);
        QCOMPARE(completed.size(), announced);
        QCOMPARE(notices.size(), announced);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM download_history")).toInt(), announced);
        // Rows in queue 2 must report the queue task once, and rows in home queue 0 never.
        QCOMPARE(queueCompleted.size(), queue > 0 ? 1 : 0);
    }

    // The history keeps a video id taken from the URL: the v parameter of a watch page whatever
    // its position, the path after embed/, the first path segment of a short link, and the number
    // on the player site. Any other address, including a YouTube page with no video, yields an
    // empty id.
    void historyKeepsTheVideoId_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("videoId");
        QTest::newRow("watch page") << "https://www.youtube.com/watch?t=1&v=abc"
                                    << "abc";
        QTest::newRow("embedded") << "https://youtube.com/embed/xyz"
                                  << "xyz";
        QTest::newRow("youtube, no id") << "https://m.youtube.com/feed"
                                        << "";
        QTest::newRow("short link") << "https://youtu.be/short1/extra"
                                    << "short1";
        QTest::newRow("vimeo") << "https://player.vimeo.com/12345"
                               << "12345";
        QTest::newRow("other site") << "http://127.0.0.1:9/v/file.bin"
                                    << "";
    }

    void historyKeepsTheVideoId()
    {
        QFETCH(QString, url);
        QFETCH(QString, videoId);
        Parts p;
        // The URL is changed after live() saved the row, so the expected id can only come from the
        // live task's URL.
        p.live(21, DownloadTask::Downloading, 0, dir.path(), QStringLiteral("h.bin"))->url = url;
        p.finish(21, true);
        QCOMPARE(scalar(QStringLiteral("SELECT video_id FROM download_history")).toString(), videoId);
    }

    // A .torrent fetched only for the import preview: nothing is stored, counted or parked.
    void transientTorrentFetch_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("imported"); // empty: offered to the checked import instead
        // A failed fetch and content that is not a torrent are both offered to the checked import.
        // Torrent content is imported directly: under name + ".torrent" when the name has no such
        // ending, and under its own name when it does, whatever the case (m.TORRENT stays
        // m.TORRENT).
        QTest::newRow("failed") << false << "f.torrent" << kTorrent << QString();
        QTest::newRow("no torrent") << true << "page.torrent" << QByteArray("<html>") << QString();
        QTest::newRow("named otherwise") << true << "meta" << kTorrent << "meta.torrent";
        QTest::newRow("named so") << true << "m.TORRENT" << kTorrent << "m.TORRENT";
    }

    void transientTorrentFetch()
    {
        QFETCH(bool, ok);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, imported);
        Parts p;
        const QString folder
            = freshDir(QStringLiteral("transient"), QString::fromLatin1(QTest::currentDataTag()));
        const QString path = folder + QLatin1Char('/') + name;
        QVERIFY(writeAll(path, content));
        // An older file of the name the import gets is replaced.
        QVERIFY(writeAll(path + QStringLiteral(".torrent"), "old"));
        // Not stored, and marked transient, so the handler must not look for or write a row for
        // it.
        p.live(30, DownloadTask::Downloading, 0, folder, name, false)->transient = true;
        // Deferred-parse entries are made for both the downloaded path and the path the import may
        // use. This lets the test check which of them the handler clears.
        p.completion.deferredTorrentParses.insert(path, 1);
        p.completion.deferredTorrentParses.insert(path + QStringLiteral(".torrent"), 1);
        QSignalSpy imports(&p.completion, &TaskCompletion::showTorrentImportDialog);
        QSignalSpy offered(&p.completion, &TaskCompletion::torrentImportOffered);
        QSignalSpy queues(&p.completion, &TaskCompletion::queueRunRequested);
        QSignalSpy torrentQueues(&p.completion, &TaskCompletion::torrentQueueRunRequested);
        QSignalSpy stats(&p.completion, &TaskCompletion::downloadStatsChanged);

        p.finish(30, ok);
        if (imported.isEmpty()) {
            QCOMPARE(offered.size(), 1);
            QCOMPARE(offered.at(0).at(0).toString(), path);
            QCOMPARE(imports.size(), 0);
        } else {
            QCOMPARE(offered.size(), 0);
            QCOMPARE(imports.size(), 1);
            QCOMPARE(imports.at(0).at(0).toString(), folder + QLatin1Char('/') + imported);
            QCOMPARE(readAll(folder + QLatin1Char('/') + imported), kTorrent);
        }
        // The entry for path + ".torrent" is left behind only when the import kept the name
        // itself, as with m.TORRENT, where that second path is never used.
        QVERIFY(p.completion.deferredTorrentParses.isEmpty() || imported == name);
        QVERIFY(!p.completion.deferredTorrentParses.contains(path));
        QVERIFY(!p.parts.engine.task(30));
        QVERIFY(!p.parts.store->loadTask(30));
        // A transient fetch still asks for one queue run, but no torrent queue run and no
        // statistics.
        QCOMPARE(queues.size(), 1);
        QCOMPARE(torrentQueues.size(), 0);
        QCOMPARE(stats.size(), 0);
    }

    // A queue has drained when nothing of it is queued or running, live or stored; its power
    // action is then reported, and so is the end of all work.
    void drainIsReported()
    {
        Parts p;
        QCOMPARE(addQueue(*p.parts.store, { { QStringLiteral("postAction"), 1 } }), 3);
        QSignalSpy due(&p.completion, &TaskCompletion::queuePostActionDue);
        QSignalSpy done(&p.completion, &TaskCompletion::allWorkDone);
        QSignalSpy queues(&p.completion, &TaskCompletion::queueRunRequested);
        QSignalSpy torrentQueues(&p.completion, &TaskCompletion::torrentQueueRunRequested);

        p.live(1, DownloadTask::Downloading, 3, dir.path(), QStringLiteral("q1.bin"));
        p.live(2, DownloadTask::Merging, 3, dir.path(), QStringLiteral("q2.bin"));
        // A stored row waiting in another queue does not hold this one up.
        storeWaiting(*p.parts.store, 9, dir.path(), 2);

        p.finish(1, false); // failed: counts toward the drain like a success
        QCOMPARE(due.size(), 0); // a merge is still running in the queue
        QCOMPARE(done.size(), 0);
        QVERIFY(p.completion.hasRemainingWork(3));

        // A stored Queued row of the same queue holds it up, but not the end of all live work.
        storeWaiting(*p.parts.store, 10, dir.path(), 3);
        p.finish(2, true);
        QCOMPARE(due.size(), 0);
        QCOMPARE(done.size(), 1);
        QVERIFY(p.completion.hasRemainingWork(3));
        // Passing -1 asks about live work only, across all queues: the stored Queued row 10 keeps
        // queue 3 busy, yet all live work is finished.
        QVERIFY(!p.completion.hasRemainingWork(-1));

        p.parts.store->deleteTask(10);
        p.live(3, DownloadTask::Downloading, 3, dir.path(), QStringLiteral("q3.bin"));
        // One live task is enough to count as remaining work again.
        QVERIFY(p.completion.hasRemainingWork(-1));
        p.finish(3, true);
        QCOMPARE(due.size(), 1);
        QCOMPARE(due.at(0).at(0).toInt(), 1);
        QCOMPARE(done.size(), 2);
        // Each of the three finishes asks for one queue run and one torrent queue run, whatever it
        // did to the drain.
        QCOMPARE(queues.size(), 3);
        QCOMPARE(torrentQueues.size(), 3);
    }

    // What is left of a queue, counted from the store's status and queue columns: a stored row
    // that is queued or running holds its queue up, a paused or finished one does not, and a
    // stored row of a live task counts as that task does.
    void remainingWorkOfStoredRows_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("remains");
        // Stored rows that are queued, merging or reconnecting hold the queue up; paused and
        // failed rows do not. A live task's Queued row counts as the live task, which is Paused.
        QTest::newRow("queued") << int(DownloadTask::Queued) << false << true;
        QTest::newRow("merging") << int(DownloadTask::Merging) << false << true;
        QTest::newRow("reconnecting") << int(DownloadTask::Reconnecting) << false << true;
        QTest::newRow("paused") << int(DownloadTask::Paused) << false << false;
        QTest::newRow("failed") << int(DownloadTask::Failed) << false << false;
        QTest::newRow("live, row says queued") << int(DownloadTask::Queued) << true << false;
    }

    void remainingWorkOfStoredRows()
    {
        QFETCH(int, status);
        QFETCH(bool, live);
        QFETCH(bool, remains);
        Parts p;
        // Many rows of other queues and of this one that the live tasks account for.
        for (qint64 id = 100; id < 140; ++id) {
            storeWaiting(*p.parts.store, id, dir.path(), id < 120 ? 2 : 1);
            if (id >= 120)
                p.live(id, DownloadTask::Paused, 1, dir.path(), QStringLiteral("l%1.bin").arg(id), false);
        }
        // Read after the others: the live tasks' rows must not hide it.
        storeWaiting(*p.parts.store, 500, dir.path(), 1);
        // The row is read back and saved again with the status under test, so it sits in the store
        // with that status and queue 1.
        std::unique_ptr<DownloadTask> row(p.parts.store->loadTask(500));
        row->status = status;
        p.parts.store->saveTask(row.get());
        if (live)
            p.live(500, DownloadTask::Paused, 1, dir.path(), QStringLiteral("w500.bin"), false);
        QCOMPARE(p.completion.hasRemainingWork(1), remains);
        QVERIFY(p.completion.hasRemainingWork(2));
        QVERIFY(!p.completion.hasRemainingWork(-1)); // every live task is paused
    }

    // A drained queue that closes the program ends the handler: no power action, and the task is
    // not parked (it is stored already).
    void queueThatClosesTheProgram()
    {
        Parts p;
        QCOMPARE(addQueue(*p.parts.store,
                     { { QStringLiteral("closeApp"), true }, { QStringLiteral("postAction"), 1 } }),
            3);
        QSignalSpy due(&p.completion, &TaskCompletion::queuePostActionDue);
        QSignalSpy done(&p.completion, &TaskCompletion::allWorkDone);
        p.live(1, DownloadTask::Downloading, 3, dir.path(), QStringLiteral("c1.bin"));
        // Declaring the expected log line also makes the test fail if the closing path is never
        // taken.
        QTest::ignoreMessage(QtInfoMsg, "[AppController] queue 3 has drained: closing the application");
        p.finish(1, false);
        QCOMPARE(due.size(), 0);
        QCOMPARE(done.size(), 0);
        // The task is still in the engine because the handler stopped before letting go of it,
        // while its row was already stored as Failed.
        QVERIFY(p.parts.engine.task(1));
        QCOMPARE(
            std::unique_ptr<DownloadTask>(p.parts.store->loadTask(1))->status, int(DownloadTask::Failed));
    }

    void subtitlesOnlyForVideoPages_data()
    {
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QString>("originalUrl");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("fetched");
        // The page address comes either from the __qv_page_url field of the task's headers JSON or
        // from originalUrl. Only a YouTube watch page and a short link lead to a subtitle fetch,
        // and only while the preference is on.
        const QString watch = QStringLiteral("{\"__qv_page_url\":\"https://www.youtube.com/watch?v=zz\"}");
        QTest::newRow("watch page") << watch << QString() << true << true;
        QTest::newRow("short link") << QString() << "https://youtu.be/abc" << true << true;
        QTest::newRow("other site") << "{\"__qv_page_url\":\"https://vimeo.com/5\"}" << QString() << true
                                    << false;
        QTest::newRow("youtube, not a video") << QString() << "https://www.youtube.com/feed" << true << false;
        QTest::newRow("switched off") << watch << QString() << false << false;
    }

    void subtitlesOnlyForVideoPages()
    {
        QFETCH(QString, headers);
        QFETCH(QString, originalUrl);
        QFETCH(bool, enabled);
        QFETCH(bool, fetched);
        Parts p;
        p.parts.preferences.set(Preferences::DownloadSubtitles, enabled);
        QSignalSpy subtitles(&p.completion, &TaskCompletion::subtitlesDownloaded);
        DownloadTask *task = p.live(5, DownloadTask::Downloading, 0, dir.path(), QStringLiteral("v.mp4"));
        task->headersJson = headers;
        task->originalUrl = originalUrl;
        if (fetched) {
            // A fetch attempt writes these two info lines. Declaring them beforehand keeps them
            // from cluttering the run, and a fetch that never happens makes the test fail.
            QTest::ignoreMessage(QtInfoMsg,
                QRegularExpression(QStringLiteral(
                    "subtitles for task 5 lang en page https://(www.youtube.com/watch|youtu.be/abc)")));
            QTest::ignoreMessage(
                QtInfoMsg, QRegularExpression(QStringLiteral("subtitles not fetched.*/v\"?$")));
        }
        p.finish(5, true);
        // A page that qualifies reports subtitles exactly once; every other row reports none.
        QCOMPARE(subtitles.size(), fetched ? 1 : 0);
    }

    // ---- Through the controller ----

    // What the completion reports reaches the window through the controller's own signals.
    void signalsReachTheWindow()
    {
        // The same finish as in the unit tests, but observed on the controller's signals, which
        // shows that each report is forwarded to them.
        Fixture f = freshController();
        AppController &app = *f.app;
        QSignalSpy completed(&app, &AppController::downloadCompleted);
        QSignalSpy queueCompleted(&app, &AppController::queueTaskCompleted);
        QSignalSpy stats(&app, &AppController::downloadStatsChanged);
        QSignalSpy notices(&app, &AppController::notificationRequested);
        QSignalSpy changed(&app, &AppController::tasksChanged);
        QSignalSpy imports(&app, &AppController::showTorrentImportDialog);
        liveTask(app, 1, DownloadTask::Downloading, 1, dir.path(), QStringLiteral("w1.bin"));
        finish(app, 1, true);
        QCOMPARE(completed.size(), 1);
        // The task is in queue 1, so the queued-task report comes through as well.
        QCOMPARE(queueCompleted.size(), 1);
        QCOMPARE(stats.size(), 1);
        QCOMPARE(notices.size(), 1);
        // At least one, because the controller may report task changes more than once for a single
        // finish.
        QVERIFY(changed.size() >= 1);
        QCOMPARE(app.totalDownloadedCount(), 1);

        const QString folder = QDir(dir.path()).filePath(QStringLiteral("window"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QVERIFY(writeAll(folder + QStringLiteral("/file.php"), kTorrent));
        liveTask(app, 2, DownloadTask::Downloading, 0, folder, QStringLiteral("file.php"));
        finish(app, 2, true);
        QCOMPARE(imports.size(), 1);
        QCOMPARE(imports.at(0).at(0).toString(), folder + QStringLiteral("/file.torrent"));
        QCOMPARE(completed.size(), 1);
    }

    // The store's write-ahead log is flushed after the completion handler, so what completion
    // wrote (the finished row, the history entry) is in the store file itself.
    void completionWritesReachTheStoreFile()
    {
        Fixture f = freshController();
        AppController &app = *f.app;
        // A file is written under the task's name before the task finishes.
        QVERIFY(writeAll(QDir(dir.path()).filePath(QStringLiteral("wal.pdf")), "done"));
        liveTask(app, 9, DownloadTask::Downloading, 0, dir.path(), QStringLiteral("wal.pdf"));
        finish(app, 9, true);

        // The store file alone, without its log.
        const QString copy = QDir(dir.path()).filePath(QStringLiteral("store-file-only.db"));
        // QFile::copy does not overwrite an existing file, so a copy left by an earlier run is
        // removed first.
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

    // The same drain sequence as drainIsReported, but through the controller. The queue's
    // postAction 1 is announced as a pending "shutdown" and then carried out as a single Shutdown
    // through the recording power layer.
    void queueDrainFiresItsActionOnce()
    {
        Fixture f = freshController();
        AppController &app = *f.app;
        QCOMPARE(addQueue(*app.database, { { QStringLiteral("postAction"), 1 } }), 3);
        QSignalSpy pending(&app, &AppController::postActionPending);

        liveTask(app, 1, DownloadTask::Downloading, 3, dir.path(), QStringLiteral("q1.bin"));
        liveTask(app, 2, DownloadTask::Merging, 3, dir.path(), QStringLiteral("q2.bin"));
        // A stored row waiting in another queue does not hold this one up.
        storeWaiting(*app.database, 9, dir.path(), 2);

        finish(app, 1, false); // failed: counts toward the drain like a success
        QCOMPARE(pending.size(), 0); // a merge is still running in the queue

        // A stored Queued row of the same queue holds it up as well.
        storeWaiting(*app.database, 10, dir.path(), 3);
        finish(app, 2, true);
        QCOMPARE(pending.size(), 0);

        app.database->deleteTask(10);
        liveTask(app, 3, DownloadTask::Downloading, 3, dir.path(), QStringLiteral("q3.bin"));
        finish(app, 3, true);
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.at(0).at(0).toString(), QStringLiteral("shutdown"));
        QCOMPARE(pending.at(0).at(1).toInt(), 8);
        // QTRY waits out the 10 ms countdown before the power layer receives the action.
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
        // The global action (2, carried out as Sleep) is armed by an intake and fires only when
        // all work has ended, not when a single queue drains.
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
        // Task 102 is still merging, so all work has not ended yet.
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
        // With a 200 ms countdown, adding a live task while the countdown runs must cancel it, and
        // no power action is sent.
        Fixture f = freshController(200);
        AppController &app = *f.app;
        QSignalSpy cancelled(&app, &AppController::postActionCancelled);
        app.triggerQueuePostAction(3);
        liveTask(app, 1, DownloadTask::Downloading, 0, dir.path(), QStringLiteral("new.bin"));
        QTRY_COMPARE(cancelled.size(), 1);
        QVERIFY(f.power->actions.isEmpty());
    }
};

QV_TEST_GUI_MAIN(TestCompletion)
#include "tst_completion.moc"
