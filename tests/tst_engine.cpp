/*
 * Checks how DownloadEngine handles a task's life against a local TestHttpServer: id allocation,
 * naming when a task is added, launching segments under a connection cap, resuming partly filled
 * segments, status changes driven by progress, retry-count resets, the pending queue, and deleting
 * the engine mid-transfer. Tests reach engine internals through EngineTestAccess. They watch
 * signals through EngineRecorder, whose events read as "added:<id>", "state:<id>", "updated:<id>"
 * and "finished:<id>:<result>". Most transfer tests build a task by hand with plannedTask and call
 * launchSegments directly, so no probe request is made. Each test works in its own folder from
 * freshDir.
 */
#include "enginerecorder.h"
#include "enginetestaccess.h"
#include "storefixture.h"
#include "testenv.h"
#include "testhttpserver.h"

#include "engine/downloadengine.h"
#include "engine/downloadworker.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QFile>

using namespace qv::test;

namespace {

// One mebibyte. Sizes built from it land on the segment-count thresholds the tests rely on: 5 MiB
// plans four parts and 16 MiB plans eight.
constexpr qint64 MiB = 1048576;

// Group name handed to freshDir, so the folders of this file's tests stay apart from those of
// other test files.
const QString kDirGroup = QStringLiteral("engine");

// A task registered by hand with a plan and a preallocated data file, as the download start
// leaves it right before launching.
DownloadTask *plannedTask(
    DownloadEngine &engine, qint64 id, const QString &url, const QString &dir, qint64 size)
{
    // The task is built as the engine would hold it just before launching: status Preparing, a
    // known size, a full segment plan and a preallocated ".part" file. Tests can then call
    // launchSegments with no probe.
    auto *t = new DownloadTask;
    t->id = id;
    t->url = url;
    t->fileName = QStringLiteral("file-%1.bin").arg(id);
    t->savePath = dir;
    t->totalBytes = size;
    t->status = DownloadTask::Preparing;
    // With ranges on and the third flag off, the size is split by the same thresholds that
    // segmentPlan checks. For example, 4000 bytes gives four parts of 1000.
    t->segments = DownloadEngine::planSegments(size, true, false);
    EngineTestAccess::register_(engine, t);
    // The partial file gets its full size up front. Workers can then write each range at its own
    // offset, and finishing can rename the file to the final name.
    engine.preallocateFile(t->fullPath() + QStringLiteral(".part"), size);
    return t;
}

} // namespace

// One TestHttpServer serves every slot and keeps a single request log for all of them. Tests that
// count requests either clear the log first or filter by path.
class TestEngine : public QObject
{
    Q_OBJECT
    TestHttpServer server;

private slots:
    void initTestCase() { QVERIFY(server.start()); }

    // addTask hands out consecutive ids. With a store attached, allocateTaskId returns the larger
    // of the engine's counter and the store's highest id plus one, then moves the counter past
    // what it returned.
    void idsFollowEngineAndStore()
    {
        DownloadEngine engine;
        const qint64 a = engine.addTask(QStringLiteral("http://127.0.0.1/a"), QString(),
            freshDir(kDirGroup, QStringLiteral("ids")), false);
        const qint64 b = engine.addTask(QStringLiteral("http://127.0.0.1/b"), QString(),
            freshDir(kDirGroup, QStringLiteral("ids")), false);
        QCOMPARE(b, a + 1);

        auto db = freshStore();
        DownloadTask stored;
        stored.id = 39;
        stored.url = QStringLiteral("u");
        stored.fileName = QStringLiteral("f");
        stored.savePath = QStringLiteral("/d");
        db->saveTask(&stored);
        // The counter is 3 and the store holds id 39. The store wins, so the call returns 40 and
        // the counter becomes 41.
        EngineTestAccess::setNextId(engine, 3);
        engine.setDatabase(db.get());
        QCOMPARE(engine.allocateTaskId(), qint64(40));
        QCOMPARE(EngineTestAccess::nextId(engine), qint64(41));
        // The store is detached, so the adoptions below move only the counter.
        engine.setDatabase(nullptr);

        // Adopting a stored task moves the counter past it, never back.
        EngineTestAccess::setNextId(engine, 12);
        auto *high = new DownloadTask;
        high->id = 57;
        // With the counter at 12, adopting id 57 moves it to 58.
        engine.adoptTask(high);
        QCOMPARE(EngineTestAccess::nextId(engine), qint64(58));
        auto *low = new DownloadTask;
        low->id = 5;
        // Id 5 is already below the counter, so the counter stays at 58, but the task is still
        // reparented to the engine.
        engine.adoptTask(low);
        QCOMPARE(EngineTestAccess::nextId(engine), qint64(58));
        QCOMPARE(low->parent(), &engine);
    }

    void addTaskNamesAndAnnounces_data()
    {
        // A URL ending in a slash falls back to "download.bin". Otherwise the last path part is
        // percent-decoded and the query dropped. A given name has characters such as ':' and '?'
        // replaced by '_'.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("name");
        QTest::newRow("folder url") << "http://127.0.0.1/dir/"
                                    << ""
                                    << "download.bin";
        QTest::newRow("name from decoded path") << "http://127.0.0.1/dir/a%20b.zip?x=1"
                                                << ""
                                                << "a b.zip";
        QTest::newRow("given name is sanitised") << "http://127.0.0.1/x"
                                                 << "re:port?.pdf"
                                                 << "re_port_.pdf";
    }
    void addTaskNamesAndAnnounces()
    {
        QFETCH(QString, url);
        QFETCH(QString, given);
        QFETCH(QString, name);
        DownloadEngine engine;
        EngineRecorder rec(&engine);
        const QString dir = appDataDir() + QStringLiteral("/new/sub/folder");
        // The top of the three-level folder is removed first. Its existence afterwards then shows
        // that addTask creates missing folders.
        QDir(appDataDir() + QStringLiteral("/new")).removeRecursively();
        // The fourth argument is false, so the task is not started: it stays Queued and the add is
        // its only signal.
        const qint64 id = engine.addTask(url, given, dir, false, QStringLiteral("c=1"), QStringLiteral("{}"));
        DownloadTask *t = engine.task(id);
        QCOMPARE(t->fileName, name);
        QCOMPARE(t->originalUrl, url);
        QCOMPARE(t->cookies, QStringLiteral("c=1"));
        QCOMPARE(t->status, int(DownloadTask::Queued));
        QVERIFY(QDir(dir).exists());
        // Exactly one event: adding alone emits no state or update signal.
        QCOMPARE(rec.events, QStringList { QStringLiteral("added:%1").arg(id) });
    }

    void downloadEndToEndWithSignalOrder()
    {
        DownloadEngine engine;
        EngineRecorder rec(&engine);
        const QString dir = freshDir(kDirGroup, QStringLiteral("e2e"));
        // 5 MiB plans four parts, which the range count at the end depends on.
        const qint64 size = 5 * MiB;
        const qint64 id = engine.addTask(
            server.url(QStringLiteral("/pkg.zip?size=%1&seed=3").arg(size)), QString(), dir, true);
        QVERIFY(rec.waitFinished(id));
        QCOMPARE(rec.finishedResult(id), 1);
        DownloadTask *t = engine.task(id);
        QCOMPARE(t->status, int(DownloadTask::Completed));
        QCOMPARE(t->totalBytes, size);
        QCOMPARE(t->downloaded, size);
        // A completed task keeps no segment plan.
        QVERIFY(t->segments.isEmpty());
        const QString final = QDir(dir).filePath(QStringLiteral("pkg.zip"));
        QCOMPARE(TestHttpServer::fileSha256Hex(final), TestHttpServer::sha256Hex(size, 3));
        // Both the partial data and its side file are gone once the final name exists.
        QVERIFY(!QFile::exists(final + QStringLiteral(".part")));
        QVERIFY(!QFile::exists(final + QStringLiteral(".part.meta")));

        // Every status change is announced as "state" then "updated"; "finished" ends the story.
        const QStringList ev = rec.eventsFor(id);
        QCOMPARE(ev.first(), QStringLiteral("added:%1").arg(id));
        QCOMPARE(ev.last(), QStringLiteral("finished:%1:1").arg(id));
        for (int i = 0; i < ev.size(); ++i) {
            // ev.value past the end returns an empty string, so a "state" as the very last event
            // also fails this check.
            if (ev.at(i).startsWith(QLatin1String("state:")))
                QCOMPARE(ev.value(i + 1), QStringLiteral("updated:%1").arg(id));
        }
        // The last three events are therefore state, updated and finished, in that order.
        QCOMPARE(ev.at(ev.size() - 3), QStringLiteral("state:%1").arg(id));
        // Four ranges, each asked for once.
        int ranged = 0;
        for (const TestHttpRequest &r : server.requests())
            if (r.target.startsWith("/pkg.zip") && r.hasHeader("Range") && r.header("Range") != "bytes=0-0")
                ++ranged;
        QCOMPARE(ranged, 4);
    }

    void launchRespectsConnectionCap()
    {
        DownloadEngine engine;
        const QString dir = freshDir(kDirGroup, QStringLiteral("cap"));
        const qint64 size = 16 * MiB; // 8 segments
        DownloadTask *t = plannedTask(
            engine, 1, server.url(QStringLiteral("/cap.bin?size=%1&seed=5").arg(size)), dir, size);
        QCOMPARE(t->segments.size(), 8);
        // Task 1 may use at most 3 range connections.
        EngineTestAccess::setConnectionCap(engine, 1, 3);
        EngineRecorder rec(&engine);
        // The info line must appear word for word. QTest fails the test if an ignored message
        // never arrives.
        QTest::ignoreMessage(
            QtInfoMsg, "[DownloadEngine] task 1 launching 3 of 8 segments (range-connection cap 3 )");
        engine.launchSegments(t);
        QCOMPARE(engine.workersOf(1).size(), 3);
        // Segments launch in index order, so indexes 3 to 7 wait in the queue.
        QCOMPARE(engine.pendingQueue(1), (QList<int> { 3, 4, 5, 6, 7 }));
        // Running and queued segments both count as outstanding: 3 + 5 = 8.
        QCOMPARE(engine.outstandingCount(1), 8);
        QCOMPARE(t->activeWorkers.load(), 3);
        QVERIFY(rec.waitFinished(1));
        QCOMPARE(rec.finishedResult(1), 1);
        QCOMPARE(TestHttpServer::fileSha256Hex(t->fullPath()), TestHttpServer::sha256Hex(size, 5));
    }

    void launchWithoutCapStartsEverySegment()
    {
        DownloadEngine engine;
        const QString dir = freshDir(kDirGroup, QStringLiteral("nocap"));
        DownloadTask *t = plannedTask(
            engine, 1, server.url(QStringLiteral("/nocap.bin?size=%1").arg(16 * MiB)), dir, 16 * MiB);
        // Any warning matching "launching" fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("launching")));
        engine.launchSegments(t);
        QCOMPARE(engine.workersOf(1).size(), 8);
        QVERIFY(engine.pendingQueue(1).isEmpty());
        QCOMPARE(engine.outstandingCount(1), 8);
        QCOMPARE(t->activeWorkers.load(), 8);
        // The recorder is attached after the launch and is used only to wait for the end.
        EngineRecorder rec(&engine);
        QVERIFY(rec.waitFinished(1));
    }

    void resumedSegmentsFetchOnlyWhatIsMissing()
    {
        DownloadEngine engine;
        const QString dir = freshDir(kDirGroup, QStringLiteral("resume"));
        // 4000 bytes plans four parts: 0-999, 1000-1999, 2000-2999 and 3000-3999.
        const qint64 size = 4000;
        const QString url = server.url(QStringLiteral("/res.bin?size=4000&seed=9"));
        DownloadTask *t = plannedTask(engine, 1, url, dir, size);
        // Segment 0 already holds its first 300 bytes; segment 1 is complete.
        QFile part(t->fullPath() + QStringLiteral(".part"));
        QVERIFY(part.open(QIODevice::ReadWrite));
        // The right bytes go at the right offsets. The whole-file hash can then match while the
        // range log shows those bytes were not fetched again.
        part.write(TestHttpServer::content(9, 0, 300));
        part.seek(1000);
        part.write(TestHttpServer::content(9, 1000, 1000));
        part.close();
        t->segments.at(0)->downloaded = 300;
        t->segments.at(1)->downloaded = 1000;
        // The log is cleared so that only requests from this launch are compared.
        server.clearLog();
        EngineRecorder rec(&engine);
        engine.launchSegments(t);
        // Three workers: one for the rest of segment 0 and one each for segments 2 and 3. Segment
        // 1 is full and needs none.
        QCOMPARE(engine.workersOf(1).size(), 3);
        QVERIFY(rec.waitFinished(1));
        QStringList ranges;
        for (const TestHttpRequest &r : server.requests())
            ranges << QString::fromLatin1(r.header("Range"));
        // Sorted as strings, "bytes=2000-2999" comes before "bytes=300-999".
        ranges.sort();
        QCOMPARE(ranges,
            (QStringList { QStringLiteral("bytes=2000-2999"), QStringLiteral("bytes=300-999"),
                QStringLiteral("bytes=3000-3999") }));
        QCOMPARE(TestHttpServer::fileSha256Hex(t->fullPath()), TestHttpServer::sha256Hex(size, 9));
    }

    void nothingLeftGoesStraightToFinishing()
    {
        DownloadEngine engine;
        const QString dir = freshDir(kDirGroup, QStringLiteral("done"));
        DownloadTask *t = plannedTask(engine, 1, server.url(QStringLiteral("/d.bin?size=4000")), dir, 4000);
        for (DownloadTask::Segment *s : std::as_const(t->segments))
            s->downloaded = s->end - s->start + 1;
        server.clearLog();
        EngineRecorder rec(&engine);
        engine.launchSegments(t);
        // This is checked without waiting: with nothing left to fetch, the task is finished by the
        // time launchSegments returns.
        QCOMPARE(rec.finishedResult(1), 1);
        QVERIFY(engine.workersOf(1).isEmpty());
        QCOMPARE(server.requests().size(), 0);
        QVERIFY(QFile::exists(t->fullPath()));
    }

    void audioSegmentsWriteTheAudioFile()
    {
        DownloadEngine engine;
        const QString dir = freshDir(kDirGroup, QStringLiteral("audio"));
        auto *t = new DownloadTask;
        t->id = 1;
        t->url = server.url(QStringLiteral("/v.bin?size=100"));
        t->audioUrl = server.url(QStringLiteral("/a.bin?size=3000&seed=4"));
        t->fileName = QStringLiteral("clip.mp4");
        t->savePath = dir;
        t->tempAudioPath = t->fullPath() + QStringLiteral(".audio");
        // The third flag is set, marking the plan as one for the audio stream.
        t->segments = DownloadEngine::planSegments(3000, true, true);
        EngineTestAccess::register_(engine, t);
        // The audio temp file is preallocated instead of a ".part".
        engine.preallocateFile(t->tempAudioPath, 3000);
        // Not a video download: finishing fails on the missing data file, but the audio bytes
        // went where audio goes.
        engine.launchSegments(t);
        // The recorder is attached after the launch and is used only to wait for the end.
        EngineRecorder rec(&engine);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not completing")));
        QVERIFY(rec.waitFinished(1));
        QCOMPARE(TestHttpServer::fileSha256Hex(t->tempAudioPath), TestHttpServer::sha256Hex(3000, 4));
        QVERIFY(!QFile::exists(t->fullPath()));
    }

    void progressMovesStatus_data()
    {
        // Bytes above zero move Preparing and Resuming to Downloading. Reconnecting moves only
        // when the count rises past its previous value: 10 to 11 moves it, 10 to 10 does not.
        // Paused never moves.
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("after");
        QTest::newRow("nothing yet while preparing")
            << int(DownloadTask::Preparing) << qint64(0) << qint64(0) << int(DownloadTask::Preparing);
        QTest::newRow("bytes while preparing")
            << int(DownloadTask::Preparing) << qint64(0) << qint64(10) << int(DownloadTask::Downloading);
        QTest::newRow("bytes while resuming")
            << int(DownloadTask::Resuming) << qint64(5) << qint64(10) << int(DownloadTask::Downloading);
        QTest::newRow("no new bytes while reconnecting")
            << int(DownloadTask::Reconnecting) << qint64(10) << qint64(10) << int(DownloadTask::Reconnecting);
        QTest::newRow("new bytes while reconnecting")
            << int(DownloadTask::Reconnecting) << qint64(10) << qint64(11) << int(DownloadTask::Downloading);
        QTest::newRow("paused stays paused")
            << int(DownloadTask::Paused) << qint64(10) << qint64(20) << int(DownloadTask::Paused);
    }
    void progressMovesStatus()
    {
        QFETCH(int, status);
        QFETCH(qint64, before);
        QFETCH(qint64, bytes);
        QFETCH(int, after);
        DownloadEngine engine;
        auto *t = new DownloadTask;
        t->id = 3;
        t->status = status;
        t->segments = DownloadEngine::planSegments(4000, true, false);
        t->segments.at(1)->downloaded = before;
        EngineTestAccess::register_(engine, t);
        EngineRecorder rec(&engine);
        // Reports segment 1's absolute byte count, not an increase: the segment takes exactly the
        // given value.
        EngineTestAccess::progress(engine, 3, 1, bytes);
        QCOMPARE(t->segments.at(1)->downloaded, bytes);
        QCOMPARE(t->status, after);
        // A status change emits "state" then "updated". Without a change, the recorder sees
        // nothing.
        QCOMPARE(rec.events.size(), after != status ? 2 : 0);
        // Index 9 is past the four-part plan, so the call must return without effect.
        EngineTestAccess::progress(engine, 3, 9, 5); // out of range: ignored
    }

    void retryCountResetsAfterTwoMiB()
    {
        DownloadEngine engine;
        auto *t = new DownloadTask;
        t->id = 3;
        t->status = DownloadTask::Downloading;
        // 40 MiB plans eight parts of 5 MiB, so 3 MiB stays inside segment 0.
        t->segments = DownloadEngine::planSegments(40 * MiB, true, false);
        t->segments.at(0)->retryCount = 3;
        t->segments.at(0)->downloadedAtLastRetry = MiB;
        EngineTestAccess::register_(engine, t);
        // 3 MiB - 1 is one byte short of 2 MiB past the 1 MiB recorded at the last retry, so the
        // count stays.
        EngineTestAccess::progress(engine, 3, 0, 3 * MiB - 1);
        QCOMPARE(t->segments.at(0)->retryCount, 3);
        // Exactly 2 MiB past the last retry resets the count to 0.
        EngineTestAccess::progress(engine, 3, 0, 3 * MiB);
        QCOMPARE(t->segments.at(0)->retryCount, 0);
    }

    void queueDropsCompletedIndexesAndWaitsWhileStopped()
    {
        DownloadEngine engine;
        const QString dir = freshDir(kDirGroup, QStringLiteral("queue"));
        DownloadTask *t
            = plannedTask(engine, 1, server.url(QStringLiteral("/q.bin?size=4000&rate=2000")), dir, 4000);
        // With a cap of 1, only segment 0 launches and indexes 1 to 3 queue.
        EngineTestAccess::setConnectionCap(engine, 1, 1);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("launching 1 of 4")));
        engine.launchSegments(t);
        QCOMPARE(engine.pendingQueue(1), (QList<int> { 1, 2, 3 }));
        // Segment 2 completes meanwhile (say, by an earlier transfer): it is dropped, not launched.
        t->segments.at(2)->downloaded = 1000;
        t->status = DownloadTask::Paused;
        // While the task is paused, the queue is left as it is, including the now full index 2.
        engine.launchPendingSegments(1);
        QCOMPARE(engine.pendingQueue(1), (QList<int> { 1, 2, 3 })); // paused: nothing moves
        t->status = DownloadTask::Downloading;
        EngineTestAccess::setConnectionCap(engine, 1, 3);
        // With a cap of 3 and status Downloading, index 2 is dropped as complete while 1 and 3
        // launch. Together with segment 0 that makes three workers.
        engine.launchPendingSegments(1);
        QVERIFY(engine.pendingQueue(1).isEmpty());
        QCOMPARE(engine.outstandingCount(1), 3);
        QCOMPARE(engine.workersOf(1).size(), 3);
        // Ends the slowed transfers before the engine goes out of scope.
        engine.cancelTask(1);
    }

    void destroyingEngineWithDownloadsRunning()
    {
        auto *engine = new DownloadEngine;
        EngineRecorder rec(engine);
        const QString dir = freshDir(kDirGroup, QStringLiteral("teardown"));
        QList<qint64> ids;
        for (int i = 0; i < 3; ++i)
            ids << engine->addTask(
                server.url(QStringLiteral("/slow%1.bin?size=%2&rate=200000").arg(i).arg(8 * MiB)), QString(),
                dir, true);
        // Waits for the last added task, so all three have started.
        QTRY_VERIFY_WITH_TIMEOUT(engine->task(ids.last())->status == DownloadTask::Downloading, 10000);
        // Deleting the engine must return while transfers are under way. The recorder outlives it
        // and keeps what it recorded.
        delete engine;
        for (qint64 id : ids)
            QVERIFY(rec.events.contains(QStringLiteral("state:%1").arg(id)));
        // Partial data stays for a later run.
        QVERIFY(QFile::exists(dir + QStringLiteral("/slow0.bin.part")));
    }
};

QV_TEST_MAIN(TestEngine)
#include "tst_engine.moc"
