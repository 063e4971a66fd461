/*
 * Runs DownloadEngine downloads end to end against a TestHttpServer that is steered by query
 * parameters in each URL; content(seed, offset, length) and sha256Hex(size, seed) give the
 * expected bytes. The tests cover segment planning, tiny files, refusal when disk space is short,
 * surviving server faults, retry back-off, and pausing in one engine then resuming in another
 * through the store and the ".part.meta" side file. They also cover a process killed mid-transfer,
 * adoption of stored rows, start and resume gates, probe races, and the finishing rename. Name
 * choice is tested as well: how files are named, how server-supplied names are cleaned, and how
 * names are kept apart from other tasks' files. persistStates and placeOtherTask stand in for a
 * controller that saves tasks and for other downloads sharing the folder, either live or stored.
 */
#include "enginerecorder.h"
#include "enginetestaccess.h"
#include "storefixture.h"
#include "testenv.h"
#include "testhttpserver.h"

#include "engine/downloadengine.h"
#include "media/videosites.h"
#include "platform/storage.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

using namespace qv::test;

namespace {

// One mebibyte. The segment plan's thresholds are written in multiples of it.
constexpr qint64 MiB = 1048576;

// Group name handed to freshDir, keeping these folders apart from those of the engine tests.
const QString kDirGroup = QStringLiteral("dl");

// Saves a task to the store on every status change, as the controller does.
void persistStates(DownloadEngine &engine, Database &db)
{
    // The lambda holds references to both engine and store, so the store must outlive the engine.
    // Using the engine as context drops the connection when the engine is destroyed.
    QObject::connect(&engine, &DownloadEngine::taskStateChanged, &engine, [&engine, &db](qint64 id) {
        // task() returns null once a task has left memory, as a paused task does after its workers
        // end; nothing is saved then.
        if (DownloadTask *t = engine.task(id))
            db.saveTask(t);
    });
}

// Another download in `dir`: live in the engine, or only a row in the store.
void placeOtherTask(DownloadEngine &engine, Database &db, bool stored, qint64 id, const QString &name,
    const QString &dir, int status)
{
    auto *t = new DownloadTask;
    t->id = id;
    t->url = QStringLiteral("http://127.0.0.1:9/other");
    t->fileName = name;
    t->savePath = dir;
    // The status comes from the caller, so finishing tests can place an owner that is downloading,
    // paused, preparing or completed.
    t->status = status;
    // A stored task is saved and deleted at once, so only the store knows of it. Otherwise it is
    // registered live in the engine.
    if (stored) {
        db.saveTask(t);
        delete t;
    } else {
        EngineTestAccess::register_(engine, t);
    }
}

} // namespace

// One TestHttpServer serves every slot and keeps a single request log for all of them. Tests that
// count requests clear it first.
class TestEngineDownload : public QObject
{
    Q_OBJECT
    TestHttpServer server;

private slots:
    void initTestCase() { QVERIFY(server.start()); }

    void segmentPlan_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("ranges");
        QTest::addColumn<int>("parts");
        QTest::addColumn<qint64>("firstEnd");
        QTest::addColumn<qint64>("lastEnd");
        // Part count by size: up to 10 MiB gives 4 parts, up to 100 MiB gives 8, and anything
        // larger gives 16. Each part is the size divided by the count, rounded down, and the last
        // part takes the rest. So 5 MiB / 4 = 1310720 bytes, ending the first part at 1310719. For
        // 10 MiB + 1 over 8 parts, each part is 1310720 bytes and the last ends at 10485760.
        QTest::newRow("5 MiB") << 5 * MiB << true << 4 << qint64(1310719) << qint64(5242879);
        QTest::newRow("10 MiB exactly")
            << qint64(10485760) << true << 4 << qint64(2621439) << qint64(10485759);
        QTest::newRow("10 MiB and a byte")
            << qint64(10485761) << true << 8 << qint64(1310719) << qint64(10485760);
        QTest::newRow("100 MiB exactly")
            << qint64(104857600) << true << 8 << qint64(13107199) << qint64(104857599);
        QTest::newRow("100 MiB and a byte")
            << qint64(104857601) << true << 16 << qint64(6553599) << qint64(104857600);
        // Without ranges, one part covers the whole size. An unknown size (-1) gets a single part
        // 0-0, and 3 bytes is too small to split.
        QTest::newRow("no ranges") << qint64(5000) << false << 1 << qint64(4999) << qint64(4999);
        QTest::newRow("unknown size") << qint64(-1) << true << 1 << qint64(0) << qint64(0);
        QTest::newRow("smaller than its parts") << qint64(3) << true << 1 << qint64(2) << qint64(2);
    }
    void segmentPlan()
    {
        QFETCH(qint64, size);
        QFETCH(bool, ranges);
        QFETCH(int, parts);
        QFETCH(qint64, firstEnd);
        QFETCH(qint64, lastEnd);
        const QList<DownloadTask::Segment *> plan = DownloadEngine::planSegments(size, ranges, false);
        QCOMPARE(plan.size(), parts);
        QCOMPARE(plan.first()->start, qint64(0));
        QCOMPARE(plan.first()->end, firstEnd);
        QCOMPARE(plan.last()->end, lastEnd);
        // Parts are contiguous: each starts one past the previous part's end, so no byte is
        // skipped or shared.
        for (int i = 1; i < plan.size(); ++i)
            QCOMPARE(plan.at(i)->start, plan.at(i - 1)->end + 1);
        // The plan returns raw pointers that the caller deletes.
        qDeleteAll(plan);
    }

    // Every byte of a stream belongs to exactly one part, and a part of a planned range holds at
    // least two bytes: a part ending at 0 would read as an open-ended range.
    void segmentPlanCoversEveryByteWithRealRanges_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("parts");
        for (qint64 size = 0; size <= 20; ++size)
            QTest::addRow("%lld bytes", size) << size << int(qBound(qint64(1), size / 2, qint64(4)));
        QTest::newRow("a few KiB") << qint64(4099) << 4;
        QTest::newRow("10 MiB and a byte") << qint64(10485761) << 8;
        QTest::newRow("100 MiB and a byte") << qint64(104857601) << 16;
        QTest::newRow("unknown size") << qint64(-1) << 1;
    }
    void segmentPlanCoversEveryByteWithRealRanges()
    {
        QFETCH(qint64, size);
        QFETCH(int, parts);
        const QList<DownloadTask::Segment *> plan = DownloadEngine::planSegments(size, true, false);
        QCOMPARE(plan.size(), parts);
        QCOMPARE(plan.first()->start, qint64(0));
        // Sizes 0 and -1 both expect a last end of 0.
        QCOMPARE(plan.last()->end, qMax<qint64>(size - 1, 0));
        for (int i = 0; i < plan.size(); ++i) {
            if (i > 0)
                QCOMPARE(plan.at(i)->start, plan.at(i - 1)->end + 1);
            // The two-byte minimum applies only when the plan has more than one part.
            if (parts > 1)
                QVERIFY2(plan.at(i)->end - plan.at(i)->start + 1 >= 2, qPrintable(QString::number(i)));
        }
        qDeleteAll(plan);
    }

    void tinyFilesOnARangeServerDownloadWhole_data()
    {
        QTest::addColumn<qint64>("size");
        // 1 to 9 bytes covers plans of one to four parts, each only a few bytes long.
        for (qint64 size = 1; size <= 9; ++size)
            QTest::addRow("%lld bytes", size) << size;
    }
    void tinyFilesOnARangeServerDownloadWhole()
    {
        QFETCH(qint64, size);
        DownloadEngine engine;
        EngineRecorder rec(&engine);
        const QString dir = freshDir(kDirGroup, QStringLiteral("tiny%1").arg(size));
        const qint64 id = engine.addTask(
            server.url(QStringLiteral("/t.bin?size=%1&seed=17").arg(size)), QString(), dir, true);
        QVERIFY(rec.waitFinished(id));
        QVERIFY2(rec.finishedResult(id) == 1, qPrintable(engine.task(id)->errorText));
        // The whole file is compared with the expected bytes, not just its hash.
        QCOMPARE(readAll(dir + QStringLiteral("/t.bin")), TestHttpServer::content(17, 0, size));
        // Only the final file remains: no partial data or side file is left behind.
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList { QStringLiteral("t.bin") });
    }

    // A size the save folder's volume cannot hold stops the task before any file is made.
    void claimedSizeBeyondFreeSpaceStopsBeforeAllocating_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("free"); // -1: the volume's real free space
        QTest::addColumn<bool>("fits");
        // -1 keeps the volume's real free space, which a pebibyte is taken to exceed. The other
        // rows show the size may equal the free space but not exceed it: 5000 fits in 5000, while
        // 5001 does not.
        QTest::newRow("a pebibyte") << (qint64(1) << 50) << qint64(-1) << false;
        QTest::newRow("a byte more than is free") << qint64(5001) << qint64(5000) << false;
        QTest::newRow("exactly what is free") << qint64(5000) << qint64(5000) << true;
    }
    void claimedSizeBeyondFreeSpaceStopsBeforeAllocating()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, free);
        QFETCH(bool, fits);
        // Static, so the lambda can read the row's value without capturing anything.
        static qint64 fakeFree = 0;
        fakeFree = free;
        // With -1 no hook is installed and the real free space is used.
        if (free >= 0)
            qv::platform::setAvailableBytesFunction([](const QString &) { return fakeFree; });
        // The guard removes the hook on every exit, including a failed check, so later tests see
        // the real free space again.
        const auto restore = qScopeGuard([] { qv::platform::setAvailableBytesFunction(nullptr); });
        DownloadEngine engine;
        EngineRecorder rec(&engine);
        const QString dir = freshDir(kDirGroup, QStringLiteral("space"));
        server.clearLog();
        if (!fits)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("bytes but only \\d+ are free in")));
        const qint64 id = engine.addTask(
            server.url(QStringLiteral("/s.bin?size=%1&seed=3").arg(size)), QString(), dir, true);
        QVERIFY(rec.waitFinished(id));
        DownloadTask *t = engine.task(id);
        if (fits) {
            QCOMPARE(rec.finishedResult(id), 1);
            QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList { QStringLiteral("s.bin") });
            return;
        }
        QCOMPARE(rec.finishedResult(id), 0);
        QCOMPARE(t->status, int(DownloadTask::Failed));
        QCOMPARE(t->errorText, QStringLiteral("Not enough disk space"));
        // The refusal comes before any file is made, so not even a partial file exists.
        QVERIFY(QDir(dir).entryList(QDir::Files).isEmpty());
        // Only the probe asked the server anything.
        for (const TestHttpRequest &r : server.requests())
            QCOMPARE(r.method, QByteArray("HEAD"));
    }

    void completesDespiteServerFaults_data()
    {
        QTest::addColumn<QString>("query");
        // Each row appends fault parameters to the URL, and every row must still end with the
        // exact bytes.
        QTest::newRow("clean") << "";
        QTest::newRow("connection resets") << "&reset=300000";
        QTest::newRow("503 at first") << "&status=503&fail=6";
        QTest::newRow("ranges ignored") << "&ranges=ignore";
        QTest::newRow("ranges refused past 2") << "&maxranged=2";
        QTest::newRow("short ranged answers") << "&short=100000";
        QTest::newRow("no length") << "&chunked=1&ranges=none";
    }
    void completesDespiteServerFaults()
    {
        QFETCH(QString, query);
        DownloadEngine engine;
        // A 5 ms retry unit keeps back-offs short. With the doubling and the 30-unit cap checked
        // in retryBackOffGrowsToThirtyUnits, the longest wait is 150 ms.
        engine.setRetryUnitMs(5);
        EngineRecorder rec(&engine);
        const QString dir = freshDir(kDirGroup,
            QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        // 3 MiB + 17 = 3145745 bytes, which four parts do not divide evenly.
        const qint64 size = 3 * MiB + 17;
        const QString url = server.url(QStringLiteral("/f.iso?size=%1&seed=11").arg(size) + query);
        const qint64 id = engine.addTask(url, QStringLiteral("f.iso"), dir, true);
        // 60 s leaves room for retries after resets and 503 answers.
        QVERIFY(rec.waitFinished(id, 60000));
        DownloadTask *t = engine.task(id);
        QVERIFY2(rec.finishedResult(id) == 1, qPrintable(t->errorText));
        QCOMPARE(TestHttpServer::fileSha256Hex(dir + QStringLiteral("/f.iso")),
            TestHttpServer::sha256Hex(size, 11));
        // Only the final file stays, whatever retries happened on the way.
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList { QStringLiteral("f.iso") });
    }

    void retryBackOffGrowsToThirtyUnits()
    {
        DownloadEngine engine;
        // A 1000 ms unit makes each delay read as its number of units times 1000.
        engine.setRetryUnitMs(1000);
        auto *t = new DownloadTask;
        t->id = 4;
        t->status = DownloadTask::Downloading;
        t->segments = DownloadEngine::planSegments(4000, true, false);
        EngineTestAccess::register_(engine, t);
        EngineRecorder rec(&engine);
        QList<int> delays;
        // One outstanding transfer, so the failures reported below belong to something the engine
        // counts as running.
        EngineTestAccess::setOutstanding(engine, 4, 1);
        for (int attempt = 0; attempt < 8; ++attempt) {
            // Each reported failure schedules a retry. retryIntervals lists the retry timers'
            // intervals, with the newest last.
            EngineTestAccess::reportFinished(engine, 4, 0, false, QStringLiteral("Timeout was reached"));
            const QList<int> timers = EngineTestAccess::retryIntervals(engine, 4);
            delays << timers.last();
            QCOMPARE(t->status, int(DownloadTask::Reconnecting));
        }
        // The delay doubles with each failure: 1, 2, 4, 8 and 16 units; the next doubling, 32, is
        // capped to 30 units.
        QCOMPARE(delays, (QList<int> { 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000 }));
        QCOMPARE(t->segments.at(0)->retryCount, 8);
        // A failed segment waiting for its retry counts as outstanding and as a live worker.
        QCOMPARE(engine.outstandingCount(4), 1);
        QCOMPARE(t->activeWorkers.load(), 8);
        // Cancelling clears the outstanding transfer, the worker count and every retry timer.
        engine.cancelTask(4);
        QCOMPARE(engine.outstandingCount(4), 0);
        QCOMPARE(t->activeWorkers.load(), 0);
        QCOMPARE(EngineTestAccess::retryTimerCount(engine, 4), 0);
    }

    void pausedDownloadResumesInANewEngine()
    {
        auto db = freshStore();
        const QString dir = freshDir(kDirGroup, QStringLiteral("pause"));
        // 24 MiB plans eight parts of 3 MiB. rate=600000 keeps the transfer running long enough to
        // pause it partway.
        const qint64 size = 24 * MiB;
        const QString url = server.url(QStringLiteral("/big.bin?size=%1&seed=21&rate=600000").arg(size));
        qint64 id = 0;
        {
            DownloadEngine engine;
            engine.setDatabase(db.get());
            persistStates(engine, *db);
            id = engine.addTask(url, QString(), dir, false);
            // persistStates saves only on a status change, so the new row is written here. The
            // second engine can then load it by id.
            db->saveTask(engine.task(id));
            engine.startTask(id);
            // More than two fifths of the file is received before pausing.
            QTRY_VERIFY_WITH_TIMEOUT(engine.task(id) && engine.task(id)->downloaded > size * 2 / 5, 20000);
            QCOMPARE(engine.task(id)->status, int(DownloadTask::Downloading));
            engine.pauseTask(id);
            // The paused task writes its side file and leaves memory once its workers have ended.
            QTRY_VERIFY_WITH_TIMEOUT(!engine.task(id), 10000);
        }
        // The first engine is gone by now; its last saved state was the pause.
        std::unique_ptr<DownloadTask> stored(db->loadTask(id));
        QCOMPARE(stored->status, int(DownloadTask::Paused));
        // The side file's "segments" array holds each part's "downloaded" count, and their sum is
        // the data the second engine can keep.
        const QJsonArray segs = QJsonDocument::fromJson(readAll(dir + QStringLiteral("/big.bin.part.meta")))
                                    .object()
                                    .value(QStringLiteral("segments"))
                                    .toArray();
        qint64 kept = 0;
        for (const QJsonValue &v : segs)
            kept += v.toObject().value(QStringLiteral("downloaded")).toInteger();
        QVERIFY(kept > size / 3);

        // The log is cleared so the sum below covers only the second engine's requests.
        server.clearLog();
        DownloadEngine engine;
        engine.setDatabase(db.get());
        persistStates(engine, *db);
        EngineRecorder rec(&engine);
        engine.startTask(id); // not live: loaded from the store and adopted
        QVERIFY(rec.waitFinished(id, 30000));
        QCOMPARE(rec.finishedResult(id), 1);
        QCOMPARE(TestHttpServer::fileSha256Hex(dir + QStringLiteral("/big.bin")),
            TestHttpServer::sha256Hex(size, 21));
        // No probe and no finished range fetched again: only the missing parts were asked for.
        qint64 asked = 0;
        for (const TestHttpRequest &r : server.requests()) {
            QVERIFY(r.method != "HEAD");
            // Each request is a ranged GET "bytes=a-b". mid(6) drops "bytes=", and b - a + 1 bytes
            // are added up.
            const QByteArray range = r.header("Range").mid(6);
            asked += range.split('-').at(1).toLongLong() - range.split('-').at(0).toLongLong() + 1;
        }
        // The bytes asked for equal exactly what was missing: none were fetched twice and none
        // were skipped.
        QCOMPARE(asked, size - kept);
    }

    void killedDownloadNeverCorruptsTheFile()
    {
        // A helper program built beside the test runs the engine in its own process, so the test
        // can kill it at any moment.
        const QString child = QCoreApplication::applicationDirPath() + QStringLiteral("/qv-engine-child");
        QVERIFY(QFile::exists(child));
        const QString dir = freshDir(kDirGroup, QStringLiteral("killed"));
        wipeAppData();
        // The folder is made again after the wipe, so it exists when the child starts.
        QDir().mkpath(dir);
        const qint64 size = 32 * MiB;
        const QString url = server.url(QStringLiteral("/k.bin?size=%1&seed=31&rate=1500000").arg(size));
        qint64 reached = 0; // bytes the segments of the last run killed had received
        for (int round = 0; round < 4; ++round) {
            QProcess p;
            qint64 received = -1;
            // Reads lines of the form "segments n1 n2 ..." from the child and sums the per-part
            // byte counts; any other line is skipped.
            QObject::connect(&p, &QProcess::readyReadStandardOutput, &p, [&] {
                while (p.canReadLine()) {
                    const QList<QByteArray> words = p.readLine().trimmed().split(' ');
                    if (words.first() != "segments")
                        continue;
                    qint64 sum = 0;
                    for (qsizetype i = 1; i < words.size(); ++i)
                        sum += words.at(i).toLongLong();
                    received = sum;
                }
            });
            // --segments makes the child print those lines.
            p.start(child, { url, dir, QStringLiteral("--segments") });
            QVERIFY(p.waitForStarted());
            // Once it has received more than the run before it, kill it without warning.
            QTRY_VERIFY_WITH_TIMEOUT(received > reached, 30000);
            // The bar rises each round, so every run has to get further than the previous one did.
            reached = received;
            p.kill();
            QVERIFY(p.waitForFinished(5000));
            // However the process ended, the final name never appears while the data is still only
            // partial.
            QVERIFY(!QFile::exists(dir + QStringLiteral("/k.bin")));
        }
        QProcess p;
        // Without --segments the child runs to the end. Exit code 0 and the matching hash show
        // that the kept data was sound after four kills.
        p.start(child, { url, dir });
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(TestHttpServer::fileSha256Hex(dir + QStringLiteral("/k.bin")),
            TestHttpServer::sha256Hex(size, 31));
    }

    void storedTasksAreAdoptedByStatus()
    {
        auto db = freshStore();
        const QString dir = freshDir(kDirGroup, QStringLiteral("adopt"));
        // A finished file on disk whose row says Queued: completed without any request.
        QVERIFY(writeAll(dir + QStringLiteral("/done.bin"), TestHttpServer::content(1, 0, 1234)));
        DownloadTask row;
        row.id = 10;
        row.url = server.url(QStringLiteral("/done.bin?size=1234"));
        row.fileName = QStringLiteral("done.bin");
        row.savePath = dir;
        // The size matches the file on disk, so the task counts as complete.
        row.totalBytes = 1234;
        db->saveTask(&row);
        // A video row without its audio URL and with a direct media link.
        DownloadTask broken;
        broken.id = 11;
        broken.url = server.url(QStringLiteral("/media.mp4"));
        broken.fileName = QStringLiteral("v.mp4");
        broken.savePath = dir;
        broken.isVideoDownload = true;
        broken.status = DownloadTask::Paused;
        db->saveTask(&broken);

        server.clearLog();
        DownloadEngine engine;
        engine.setDatabase(db.get());
        EngineRecorder rec(&engine);
        QTest::ignoreMessage(
            QtInfoMsg, QRegularExpression(QStringLiteral("PL-A: task 10 already complete on disk")));
        // Checked right away: the full-size file on disk completes the task without any request,
        // before startTask returns.
        engine.startTask(10);
        QCOMPARE(rec.finishedResult(10), 1);
        QCOMPARE(server.requests().size(), 0);

        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("Task 11 is corrupted on adopt")));
        // Resume adopts the row, which emits "added" first, and then fails the task at once for
        // the missing audio URL.
        engine.resumeTask(11);
        QCOMPARE(rec.eventsFor(11).first(), QStringLiteral("added:11"));
        QCOMPARE(rec.finishedResult(11), 0);
        QCOMPARE(
            engine.task(11)->errorText, QStringLiteral("Task metadata is corrupted: missing audio URL."));

        // An id neither live nor stored: nothing happens.
        engine.startTask(99);
        QVERIFY(!engine.task(99));
    }

    void startAndResumeGates()
    {
        DownloadEngine engine;
        // The video-site rules let the engine recognise the original URL set further down.
        engine.setVideoSiteRules(&qv::media::engineRules());
        auto *t = new DownloadTask;
        t->id = 5;
        t->url = server.url(QStringLiteral("/gate.bin"));
        t->fileName = QStringLiteral("gate.bin");
        t->savePath = freshDir(kDirGroup, QStringLiteral("gates"));
        EngineTestAccess::register_(engine, t);
        EngineRecorder rec(&engine);
        // Resume is ignored in each of these states: the status is left as it was.
        for (int s : { DownloadTask::Preparing, DownloadTask::Reconnecting, DownloadTask::Resuming,
                 DownloadTask::Merging, DownloadTask::Completed }) {
            t->status = s;
            engine.resumeTask(5);
            QCOMPARE(t->status, s);
        }
        t->status = DownloadTask::Downloading;
        // Start is ignored while Downloading, with no event of any kind.
        engine.startTask(5);
        QCOMPARE(rec.events.size(), 0);

        // A video-site task goes to the resolver first, every time it starts.
        t->status = DownloadTask::Paused;
        t->originalUrl = QStringLiteral("https://www.youtube.com/watch?v=abc");
        // The task is Paused with a video-site original URL. Resume sets it to Preparing, restores
        // url from originalUrl and asks for resolution.
        engine.resumeTask(5);
        QCOMPARE(t->status, int(DownloadTask::Preparing));
        QCOMPARE(t->url, t->originalUrl);
        QCOMPARE(rec.events.last(), QStringLiteral("resolve:5"));
    }

    void freshNamesAvoidFilesAndPartialData_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("chosen");
        // The first free name wins. " (n)" goes before the last extension, or at the end of a name
        // without one.
        QTest::newRow("free") << "a.zip" << QStringList() << "a.zip";
        QTest::newRow("two taken") << "a.zip"
                                   << QStringList { QStringLiteral("a.zip"), QStringLiteral("a (1).zip") }
                                   << "a (2).zip";
        QTest::newRow("no suffix") << "README" << QStringList { QStringLiteral("README") } << "README (1)";
        // A ".part" or ".part.meta" file of the name also counts as taking it.
        QTest::newRow("another download's partial data")
            << "a.zip" << QStringList { QStringLiteral("a.zip.part") } << "a (1).zip";
        QTest::newRow("another download's side file")
            << "a.zip" << QStringList { QStringLiteral("a.zip.part.meta") } << "a (1).zip";
    }
    void freshNamesAvoidFilesAndPartialData()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, present);
        QFETCH(QString, chosen);
        const QString dir = freshDir(kDirGroup, QStringLiteral("names"));
        for (const QString &f : present)
            QVERIFY(writeAll(dir + QLatin1Char('/') + f, "someone else's"));
        DownloadEngine engine;
        EngineRecorder rec(&engine);
        const qint64 id = engine.addTask(server.url(QStringLiteral("/n?size=100&type=bin")), name, dir, true);
        QVERIFY(rec.waitFinished(id));
        QCOMPARE(engine.task(id)->fileName, chosen);
        for (const QString &f : present)
            QCOMPARE(readAll(dir + QLatin1Char('/') + f), QByteArray("someone else's"));
    }

    void webPageGuard()
    {
        const QString dir = freshDir(kDirGroup, QStringLiteral("html"));
        DownloadEngine engine;
        EngineRecorder rec(&engine);
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("resolved to a web page instead of the expected file")));
        // An explicit ".exe" name, but the answer is HTML.
        const qint64 exe = engine.addTask(
            server.url(QStringLiteral("/get?type=html")), QStringLiteral("setup.exe"), dir, true);
        // The task pauses with an error instead of finishing, and no file is written.
        QVERIFY(QTest::qWaitFor([&] { return engine.task(exe)->status == DownloadTask::Paused; }, 10000));
        QCOMPARE(engine.task(exe)->errorText,
            QStringLiteral(
                "This link returned a web page, not the file. Refresh the link to download the real file."));
        QVERIFY(QDir(dir).entryList(QDir::Files).isEmpty());

        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("looks like a web page, not a file")));
        // Without a given name, the HTML is downloaded with a warning and named "get.html".
        const qint64 bin = engine.addTask(server.url(QStringLiteral("/get?type=html")), QString(), dir, true);
        QVERIFY(rec.waitFinished(bin));
        QVERIFY(rec.events.contains(QStringLiteral("warning:%1").arg(bin)));
        QCOMPARE(engine.task(bin)->fileName, QStringLiteral("get.html"));
    }

    void finishingCutsOverlongDataAndRefusesHoles()
    {
        const QString dir = freshDir(kDirGroup, QStringLiteral("finish"));
        DownloadEngine engine;
        EngineRecorder rec(&engine);
        // Builds a task with every segment marked full and a ".part" of fileSize bytes. The QFile
        // closes when the lambda returns, so the data is on disk before finishing.
        const auto task = [&](qint64 id, qint64 total, qint64 fileSize) {
            auto *t = new DownloadTask;
            t->id = id;
            t->fileName = QStringLiteral("f%1.bin").arg(id);
            t->savePath = dir;
            t->totalBytes = total;
            t->segments = DownloadEngine::planSegments(total, true, false);
            for (DownloadTask::Segment *seg : std::as_const(t->segments))
                seg->downloaded = seg->end - seg->start + 1;
            EngineTestAccess::register_(engine, t);
            QFile f(t->fullPath() + QStringLiteral(".part"));
            f.open(QIODevice::WriteOnly);
            f.write(TestHttpServer::content(1, 0, fileSize));
            return t;
        };
        // The partial data is 500 bytes longer than the task's size.
        DownloadTask *longer = task(1, 4000, 4500);
        QVERIFY(writeAll(longer->fullPath(), "an older file of the same name"));
        // Finishing cuts the data to 4000 bytes and replaces an older file of the same name that
        // belongs to no task.
        engine.finalizeTask(longer);
        QCOMPARE(rec.finishedResult(1), 1);
        QCOMPARE(readAll(longer->fullPath()), TestHttpServer::content(1, 0, 4000));

        DownloadTask *holed = task(2, 4000, 4000);
        // Segment 1 is one byte short and segment 3 one byte over. The total is still 4000, but
        // finishing checks each range and refuses.
        holed->segments.at(1)->downloaded -= 1;
        holed->segments.at(3)->downloaded += 1; // the sum still adds up
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("not completing — Download incomplete: range 1000-1999")));
        engine.finalizeTask(holed);
        QCOMPARE(rec.finishedResult(2), 0);
        // The partial data stays for a later attempt, and no final file appears.
        QVERIFY(QFile::exists(holed->fullPath() + QStringLiteral(".part")));
        QVERIFY(!QFile::exists(holed->fullPath()));
    }

    void startWaitsForEarlierTransfersAndResumeGatesBeforeResolving()
    {
        DownloadEngine engine;
        engine.setVideoSiteRules(&qv::media::engineRules());
        auto *t = new DownloadTask;
        t->id = 6;
        t->url = server.url(QStringLiteral("/w.bin?size=100"));
        t->fileName = QStringLiteral("w.bin");
        t->savePath = freshDir(kDirGroup, QStringLiteral("wait"));
        t->status = DownloadTask::Paused;
        EngineTestAccess::register_(engine, t);
        // Two transfers from an earlier run are still outstanding.
        EngineTestAccess::setOutstanding(engine, 6, 2);
        EngineRecorder rec(&engine);
        // Start waits for them: no event is emitted and the task stays Paused.
        engine.startTask(6);
        QCOMPARE(rec.events, QStringList());
        QCOMPARE(t->status, int(DownloadTask::Paused));

        t->status = DownloadTask::Downloading;
        t->originalUrl = QStringLiteral("https://www.tiktok.com/@a/video/1");
        // Resume is refused by status before the video-site URL is considered, so no resolve event
        // appears.
        engine.resumeTask(6);
        QCOMPARE(rec.events, QStringList());
    }

    void changedVersionIsNotReused()
    {
        // Kept segments of an older version: the probe now reports another validator.
        const QString dir = freshDir(kDirGroup, QStringLiteral("version"));
        DownloadEngine engine;
        auto *t = new DownloadTask;
        t->id = 8;
        t->url = server.url(QStringLiteral("/v.bin?size=4000&seed=2"));
        t->fileName = QStringLiteral("v.bin");
        t->savePath = dir;
        t->totalBytes = 4000;
        // A stored validator that the probe will not report again.
        t->httpValidator = QStringLiteral("\"an-older-version\"");
        t->status = DownloadTask::Paused;
        t->segments = DownloadEngine::planSegments(4000, true, false);
        t->segments.at(0)->downloaded = 1000;
        t->downloaded = 1000;
        // Makes resume probe the source again before reusing the kept segments.
        t->setProperty("qv_reprobe_on_resume", true);
        EngineTestAccess::register_(engine, t);
        // Known bytes in the partial data, compared again after the refused resume.
        QVERIFY(writeAll(t->fullPath() + QStringLiteral(".part"), TestHttpServer::content(7, 0, 4000)));
        const QByteArray before = readAll(t->fullPath() + QStringLiteral(".part"));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("cannot resume \\(source changed\\)")));
        engine.resumeTask(8);
        // The task returns to Paused with an error text.
        QVERIFY(QTest::qWaitFor(
            [&] { return t->status == DownloadTask::Paused && !t->errorText.isEmpty(); }, 10000));
        // The kept data is left exactly as it was.
        QCOMPARE(readAll(t->fullPath() + QStringLiteral(".part")), before);
    }

    void pauseAndResumeDuringProbeRunOneProbe()
    {
        // A server that accepts and never answers keeps the probe busy until its time-outs.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        int connections = 0;
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = silent.nextPendingConnection()) {
                ++connections;
                s->setParent(&silent);
            }
        });
        DownloadEngine engine;
        // 200 ms time-outs keep each probe short.
        engine.setProbeTimeouts(200, 200);
        const qint64 id = engine.addTask(QStringLiteral("http://127.0.0.1:%1/x.bin").arg(silent.serverPort()),
            QString(), freshDir(kDirGroup, QStringLiteral("probe-race")), true);
        // Right after addTask, the probe is already in flight.
        QVERIFY(EngineTestAccess::hasProbe(engine, id));
        // Pause, then two resumes while that probe still runs: the task stays Paused until the
        // probe answers.
        engine.pauseTask(id);
        engine.resumeTask(id);
        engine.resumeTask(id);
        QCOMPARE(engine.task(id)->status, int(DownloadTask::Paused));
        // The first probe's answer starts exactly one new probe.
        QTRY_VERIFY_WITH_TIMEOUT(engine.task(id)->status == DownloadTask::Preparing, 5000);
        QVERIFY(EngineTestAccess::hasProbe(engine, id));
        QTRY_COMPARE_WITH_TIMEOUT(connections, 6, 5000);
        engine.pauseTask(id);
        // The probe under way ends and its answer starts nothing: another probe, were one begun
        // by the answer or by what it posted, would be in place once those are handled.
        QTRY_VERIFY_WITH_TIMEOUT(!EngineTestAccess::hasProbe(engine, id), 5000);
        QCoreApplication::sendPostedEvents();
        QVERIFY(!EngineTestAccess::hasProbe(engine, id));
        QCOMPARE(engine.task(id)->status, int(DownloadTask::Paused));
        // The second pause stopped any further connection.
        QCOMPARE(connections, 6);
    }

    // A name from the server's Content-Disposition is made safe before it names any file: short
    // enough for the file system with its side files, without direction controls, and never one
    // that ends like a download's partial data.
    void serverNamesAreMadeSafe_data()
    {
        QTest::addColumn<QString>("disposition");
        QTest::addColumn<QString>("name");
        const QString cjk = QStringLiteral("\u4E2D");
        // 150 CJK characters plus ".bin" are cut down to 78 characters, keeping the extension.
        QTest::newRow("150 CJK characters") << QStringLiteral("attachment; filename*=UTF-8''")
                + QString::fromLatin1(QUrl::toPercentEncoding(cjk.repeated(150) + QStringLiteral(".bin")))
                                            << cjk.repeated(78) + QStringLiteral(".bin");
        // The right-to-left override character is dropped from the name.
        QTest::newRow("right-to-left override")
            << QStringLiteral("attachment; filename*=UTF-8''invoice%E2%80%AEtxt.exe")
            << QStringLiteral("invoicetxt.exe");
        // A trailing ".part" or ".part.meta" is stripped, leaving "victim.bin".
        QTest::newRow("partial data of another name")
            << QStringLiteral("attachment; filename=\"victim.bin.part\"") << QStringLiteral("victim.bin");
        QTest::newRow("side file of another name")
            << QStringLiteral("attachment; filename=\"victim.bin.part.meta\"")
            << QStringLiteral("victim.bin");
    }
    void serverNamesAreMadeSafe()
    {
        QFETCH(QString, disposition);
        QFETCH(QString, name);
        const QString dir = freshDir(kDirGroup, QStringLiteral("server-names"));
        DownloadEngine engine;
        EngineRecorder rec(&engine);
        const qint64 size = 300000;
        // The disposition is percent-encoded into the cd parameter, from which the server sets the
        // header.
        const QString url = server.url(QStringLiteral("/get?size=%1&seed=41&cd=").arg(size)
            + QString::fromLatin1(QUrl::toPercentEncoding(disposition)));
        const qint64 id = engine.addTask(url, QString(), dir, true);
        QVERIFY(rec.waitFinished(id));
        DownloadTask *t = engine.task(id);
        QVERIFY2(rec.finishedResult(id) == 1, qPrintable(t->errorText));
        QCOMPARE(t->fileName, name);
        // The cleaned name is the only file in the folder.
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList { name });
        QCOMPARE(TestHttpServer::fileSha256Hex(t->fullPath()), TestHttpServer::sha256Hex(size, 41));
    }

    // A server names its download after another download's partial data; that other download
    // starts meanwhile in the same folder and finishes later. Each file ends with its own bytes.
    void serverNameCannotTakeAnotherDownloadsData()
    {
        const QString dir = freshDir(kDirGroup, QStringLiteral("hostile-name"));
        DownloadEngine engine;
        EngineRecorder rec(&engine);
        const qint64 hostileSize = 1200000;
        const qint64 honestSize = 1000000;
        // The served name is "victim.bin.part", the partial-data name of the download added next.
        const qint64 hostile = engine.addTask(
            server.url(QStringLiteral(
                "/get?size=%1&seed=51&rate=300000&cd=attachment%3B%20filename%3D%22victim.bin.part%22")
                           .arg(hostileSize)),
            QString(), dir, true);
        // The second download is added only once the first is transferring.
        QTRY_VERIFY_WITH_TIMEOUT(engine.task(hostile)->status == DownloadTask::Downloading, 10000);
        const qint64 honest = engine.addTask(
            server.url(QStringLiteral("/victim.bin?size=%1&seed=52&rate=60000").arg(honestSize)),
            QStringLiteral("victim.bin"), dir, true);
        QVERIFY(rec.waitFinished(hostile, 30000));
        QVERIFY(rec.waitFinished(honest, 60000));
        QCOMPARE(rec.finishedResult(hostile), 1);
        QCOMPARE(rec.finishedResult(honest), 1);
        const DownloadTask *h = engine.task(hostile);
        const DownloadTask *v = engine.task(honest);
        QCOMPARE(TestHttpServer::fileSha256Hex(v->fullPath()), TestHttpServer::sha256Hex(honestSize, 52));
        QCOMPARE(TestHttpServer::fileSha256Hex(h->fullPath()), TestHttpServer::sha256Hex(hostileSize, 51));
        // The two names differ, and the first download never took a ".part" ending.
        QVERIFY(h->fileName != v->fileName);
        QVERIFY(!h->fileName.endsWith(QLatin1String(".part")));
        // Exactly two files remain, so neither download left partial data behind.
        QCOMPARE(QDir(dir).entryList(QDir::Files).size(), 2);
    }

    // A fresh download's name is taken when it and another task, live or stored, would share
    // a file: the other's file, partial data or side file. The task's own stored row does not count.
    void namesOfOtherTasksFilesAreTaken_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<qint64>("otherId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("chosen");
        // Rows cover both directions: this download's files landing on the other's name, and the
        // other's files landing on this one's. For example, "a.zip.part" as this download's final
        // file would be a live "a.zip"'s partial data, so it becomes "a.zip (1).part".
        QTest::newRow("live task's partial data") << "a.zip.part" << false << qint64(70) << "a.zip"
                                                  << "a (1).zip";
        QTest::newRow("live task's side file") << "a.zip.part.meta" << false << qint64(70) << "a.zip"
                                               << "a (1).zip";
        QTest::newRow("partial data would be a live task's file")
            << "a.zip" << false << qint64(70) << "a.zip.part"
            << "a.zip (1).part";
        QTest::newRow("side file would be a live task's file")
            << "a.zip" << false << qint64(70) << "a.zip.part.meta"
            << "a.zip.part (1).meta";
        QTest::newRow("stored task's partial data") << "a.zip.part" << true << qint64(70) << "a.zip"
                                                    << "a (1).zip";
        QTest::newRow("stored task of that name") << "a.zip" << true << qint64(70) << "a.zip"
                                                  << "a (1).zip";
        // The other row has id 71, the same as this download, so its name does not count against
        // it.
        QTest::newRow("own stored row") << "a.zip" << true << qint64(71) << "a.zip"
                                        << "a.zip";
    }
    void namesOfOtherTasksFilesAreTaken()
    {
        QFETCH(QString, other);
        QFETCH(bool, stored);
        QFETCH(qint64, otherId);
        QFETCH(QString, name);
        QFETCH(QString, chosen);
        auto db = freshStore();
        const QString dir = freshDir(kDirGroup, QStringLiteral("task-names"));
        DownloadEngine engine;
        engine.setDatabase(db.get());
        EngineRecorder rec(&engine);
        // Placed as Paused, so a live other task transfers nothing.
        placeOtherTask(engine, *db, stored, otherId, other, dir, DownloadTask::Paused);
        // The download is a stored row itself, as the intake keeps it, started by id.
        DownloadTask mine;
        mine.id = 71;
        mine.url = server.url(QStringLiteral("/n?size=100"));
        mine.fileName = name;
        mine.savePath = dir;
        db->saveTask(&mine);
        // Not live: the engine loads row 71 from the store and starts it.
        engine.startTask(71);
        QVERIFY(rec.waitFinished(71));
        QCOMPARE(engine.task(71)->fileName, chosen);
        // None of the other task's files were written by this download.
        if (otherId != 71)
            QVERIFY(!QFile::exists(QDir(dir).filePath(other)));
    }

    // Finishing moves the data onto its final name only when that name is no other task's file:
    // not another download's partial data or side file, nor a file another task finished.
    void finishingNeverReplacesAnotherTasksFile_data()
    {
        QTest::addColumn<QString>("other"); // the other task's name; empty: none
        QTest::addColumn<bool>("stored"); // only in the store, else live
        QTest::addColumn<int>("otherStatus");
        QTest::addColumn<QString>("present"); // a file already in the folder
        QTest::addColumn<QString>("name"); // of the finishing task
        QTest::addColumn<QString>("chosen");
        // Each row puts another task's file, or a plain file, on the finishing task's name.
        QTest::newRow("live download's partial data")
            << "v.bin" << false << int(DownloadTask::Downloading) << "v.bin.part"
            << "v.bin.part"
            << "v.bin (1).part";
        QTest::newRow("stored download's side file")
            << "v.bin" << true << int(DownloadTask::Paused) << "v.bin.part.meta"
            << "v.bin.part.meta"
            << "v.bin.part (1).meta";
        // A Preparing task reserves its ".part" name before writing anything to it.
        QTest::newRow("partial data not written yet")
            << "v.bin" << false << int(DownloadTask::Preparing) << ""
            << "v.bin.part"
            << "v.bin (1).part";
        QTest::newRow("file a stored task finished")
            << "w.bin" << true << int(DownloadTask::Completed) << "w.bin"
            << "w.bin"
            << "w (1).bin";
        // A file that belongs to no task is replaced.
        QTest::newRow("older file of no task") << "" << false << 0 << "u.bin"
                                               << "u.bin"
                                               << "u.bin";
    }
    void finishingNeverReplacesAnotherTasksFile()
    {
        QFETCH(QString, other);
        QFETCH(bool, stored);
        QFETCH(int, otherStatus);
        QFETCH(QString, present);
        QFETCH(QString, name);
        QFETCH(QString, chosen);
        auto db = freshStore();
        const QString dir = freshDir(kDirGroup, QStringLiteral("finish-names"));
        DownloadEngine engine;
        engine.setDatabase(db.get());
        EngineRecorder rec(&engine);
        if (!other.isEmpty())
            placeOtherTask(engine, *db, stored, 80, other, dir, otherStatus);
        if (!present.isEmpty())
            QVERIFY(writeAll(QDir(dir).filePath(present), "not the finishing task's"));

        auto *t = new DownloadTask;
        t->id = 81;
        t->fileName = name;
        t->savePath = dir;
        t->totalBytes = 4000;
        t->segments = DownloadEngine::planSegments(4000, true, false);
        for (DownloadTask::Segment *seg : std::as_const(t->segments))
            seg->downloaded = seg->end - seg->start + 1;
        EngineTestAccess::register_(engine, t);
        QVERIFY(writeAll(t->fullPath() + QStringLiteral(".part"), TestHttpServer::content(81, 0, 4000)));
        // A side file is present too, as for a resumed download.
        QVERIFY(writeAll(t->fullPath() + QStringLiteral(".part.meta"), "{}"));
        // The warning is expected only when a new name is needed.
        if (chosen != name)
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(QStringLiteral("belongs to another download; finishing as")));
        engine.finalizeTask(t);
        QCOMPARE(rec.finishedResult(81), 1);
        QCOMPARE(t->fileName, chosen);
        QCOMPARE(readAll(t->fullPath()), TestHttpServer::content(81, 0, 4000));
        // Whatever held the name keeps its content. Where nothing was there, the name is expected
        // to read back empty.
        if (chosen != name)
            QCOMPARE(readAll(QDir(dir).filePath(present.isEmpty() ? name : present)),
                present.isEmpty() ? QByteArray() : QByteArray("not the finishing task's"));
        // Neither the finishing task's own partial data nor its side file is left behind.
        QCOMPARE(QDir(dir).entryList(
                     { QStringLiteral("*.part.part*"), QStringLiteral("*.meta.part*") }, QDir::Files),
            QStringList());
    }
};

QV_TEST_MAIN(TestEngineDownload)
#include "tst_engine_download.moc"
