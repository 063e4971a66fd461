/*
 * Exercises DownloadEngine's recovery paths against a local TestHttpServer whose query parameters
 * shape each answer: size, seed, throttling rate, forced status codes and range behaviour. Several
 * tests pause a download part way with partialDownload, edit the stored row through StoredEngine
 * and then resume, so the engine must bring the task back from the store and from the ".part" and
 * ".part.meta" pair on disk. Finished files are checked by SHA-256 against the server's digest for
 * the same size and seed. EngineRecorder's events and finish results show which signals fired.
 * EngineTestAccess drives the tick, the watchdog, retry timers and outstanding counts directly,
 * where timing alone would not reach a case reliably.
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
#include <QProcess>
#include <QScopeGuard>

#include <cerrno>
#include <memory>
#include <sys/mount.h>

using namespace qv::test;

namespace {

// One mebibyte, 1024 × 1024 bytes; every size in this file is a multiple of it.
constexpr qint64 MiB = 1048576;

// Group name passed to freshDir for every folder this file creates.
const QString kDirGroup = QStringLiteral("rec");

// Returns only the plain file names in dir, without subdirectories, sorted so they can be compared
// with the literal lists the tests expect whatever order the directory lists them in.
QStringList filesIn(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files);
    names.sort();
    return names;
}

// An engine with a store that keeps every status change, as the controller does.
struct StoredEngine
{
    // db is declared before engine, so it is built first and destroyed last; the raw pointer the
    // engine gets from setDatabase stays valid for the engine's whole life.
    std::unique_ptr<Database> db = freshStore();
    DownloadEngine engine;
    StoredEngine()
    {
        engine.setDatabase(db.get());
        // The engine is the connection's context object, so the saving stops when the engine goes;
        // a task already gone from memory is skipped because engine.task returns null for it.
        QObject::connect(&engine, &DownloadEngine::taskStateChanged, &engine, [this](qint64 id) {
            if (DownloadTask *t = engine.task(id))
                db->saveTask(t);
        });
    }
    // Rewrites only the stored row's URL and leaves any copy in memory alone, so callers use it
    // while the task is out of the engine and the next resume reads the new address from the
    // store.
    void setStoredUrl(qint64 id, const QString &url)
    {
        std::unique_ptr<DownloadTask> t(db->loadTask(id));
        t->url = url;
        db->saveTask(t.get());
    }
};

// Downloads part of a file and pauses, leaving ".part" and ".part.meta" behind. The paused task
// leaves memory; its row stays in the store.
qint64 partialDownload(StoredEngine &s, TestHttpServer &server, const QString &dir, qint64 size, quint64 seed)
{
    DownloadEngine &engine = s.engine;
    // The rate parameter slows the server so the pause below lands mid-transfer; false as the last
    // argument leaves the task unstarted until the startTask call.
    const qint64 id
        = engine.addTask(server.url(QStringLiteral("/p.bin?size=%1&seed=%2&rate=400000").arg(size).arg(seed)),
            QStringLiteral("p.bin"), dir, false);
    // The row is written before the first state change, so the store holds the task even before
    // StoredEngine saves any status.
    s.db->saveTask(engine.task(id));
    engine.startTask(id);
    // Waits for more than a quarter of the file, over 2 MiB of an 8 MiB file for example, so real
    // data sits in the .part file; on timeout it returns -1, which the callers' id > 0 checks
    // reject.
    if (!QTest::qWaitFor([&] { return engine.task(id) && engine.task(id)->downloaded > size / 4; }, 20000))
        return -1;
    engine.pauseTask(id);
    // The pause has settled only when the engine has dropped the task from memory; the files and
    // the stored row are final from then on.
    if (!QTest::qWaitFor([&] { return !engine.task(id); }, 10000))
        return -1;
    return id;
}

// A small tmpfs mounted in the sandbox, so a download can really fill its disk.
struct SmallDisk
{
    QString path;
    bool mounted = false;
    explicit SmallDisk(const QString &where, int mib)
        : path(where)
    {
        // The mount point must exist before mount is called on it.
        QDir().mkpath(path);
        const QByteArray opts = QByteArray("size=") + QByteArray::number(mib) + "m";
        // Mounting needs privileges; when it fails, mounted stays false and the test skips that
        // row instead of failing it.
        mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, opts.constData()) == 0;
    }
    ~SmallDisk()
    {
        // A detached unmount lets the tmpfs go even while a file on it is still open.
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
};

} // namespace

class TestEngineRecovery : public QObject
{
    Q_OBJECT
    TestHttpServer server;

private slots:
    // Every test talks to this one server, so it must be listening before the first test runs.
    void initTestCase() { QVERIFY(server.start()); }

    void hostThatCapsRangesCompletesAtItsCap()
    {
        DownloadEngine engine;
        // A 5 ms retry unit keeps back-offs short enough for the test to wait them out.
        engine.setRetryUnitMs(5);
        EngineRecorder rec(&engine);
        const QString dir = freshDir(kDirGroup, QStringLiteral("cap"));
        const qint64 size = 16 * MiB;
        // Added with true and never passed to startTask, so the task must run at once; the empty
        // name is left for the engine to choose, and maxranged=3 sets the host limit that the
        // expected warning throttles down to.
        const qint64 id = engine.addTask(
            server.url(QStringLiteral("/c.bin?size=%1&seed=2&maxranged=3&rate=8000000").arg(size)), QString(),
            dir, true);
        // The throttle comes down to the host's limit. (On a loaded machine a freed slot can still
        // look taken for a moment, so a further step down is tolerated; the download completes.)
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("throttling to 3 and re-queuing")));
        // Result 1 means success, and the digest for size and seed 2 shows that no range was lost
        // or written twice while transfers were re-queued.
        QVERIFY(rec.waitFinished(id, 60000));
        QCOMPARE(rec.finishedResult(id), 1);
        QCOMPARE(TestHttpServer::fileSha256Hex(dir + QStringLiteral("/c.bin")),
            TestHttpServer::sha256Hex(size, 2));
    }

    void changedSourceWhileResumingPausesAndKeepsData_data()
    {
        QTest::addColumn<QString>("answer");
        // Each row's answer is appended to the query of the changed URL below; this row makes the
        // server ignore the requested range.
        QTest::newRow("200 to a resumed range") << "ranges=ignore";
        // Another version at the same address: the stored validator sent as If-Range no longer
        // matches, so the server answers the whole new file instead of a range of it.
        QTest::newRow("file changed on the server") << "";
        // This row answers the ranged request with status 416.
        QTest::newRow("416 to a resumed range") << "status=416";
    }
    void changedSourceWhileResumingPausesAndKeepsData()
    {
        QFETCH(QString, answer);
        StoredEngine s;
        DownloadEngine &engine = s.engine;
        const QString dir = freshDir(kDirGroup, QStringLiteral("changed"));
        // An 8 MiB file with seed 4, paused past a quarter; the .part contents are kept next so
        // the test can prove later that the new source wrote nothing into them.
        const qint64 id = partialDownload(s, server, dir, 8 * MiB, 4);
        QVERIFY(id > 0);
        const QByteArray partBefore = readAll(dir + QStringLiteral("/p.bin.part"));
        // The new URL serves a different file of the same size (seed 99) with the row's answer
        // appended; it goes into the store because the paused task is not in memory.
        s.setStoredUrl(id, server.url(QStringLiteral("/changed.bin?size=%1&seed=99&").arg(8 * MiB) + answer));
        EngineRecorder rec(&engine);
        // Resuming reloads the task from the store, so it must exist at once with its kept
        // progress and status Resuming, before any reply arrives.
        engine.resumeTask(id);
        DownloadTask *t = engine.task(id);
        QVERIFY(t);
        const qint64 kept = t->downloaded;
        QVERIFY(kept > 0);
        QCOMPARE(t->status, int(DownloadTask::Resuming));
        // Paused with no outstanding transfers means every transfer has reported, so the file
        // check below cannot run before a late transfer writes.
        QVERIFY(QTest::qWaitFor(
            [&] { return t->status == DownloadTask::Paused && engine.outstandingCount(id) == 0; }, 20000));
        QCOMPARE(t->errorText,
            QStringLiteral(
                "The download link may have changed. Refresh it to continue from where it stopped."));
        QVERIFY(QFile::exists(dir + QStringLiteral("/p.bin.part.meta")));
        // Nothing the changed source sent was written over the kept data.
        QCOMPARE(readAll(dir + QStringLiteral("/p.bin.part")), partBefore);
        // Progress may not fall below what was kept, because that data still serves a refreshed
        // link.
        QVERIFY(t->downloaded >= kept);
        // No finish is recorded, since the task paused instead of ending; the expected -1 differs
        // from the 1 and 0 that finished tasks give in this file.
        QCOMPARE(rec.finishedResult(id), -1);
    }

    void linkErrorsStopAndKeepPartialData_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // 401, 403 and 410 share this message; only 404 has a text of its own.
        const QString expired = QStringLiteral("Download link is no longer valid (HTTP %1) — it may have "
                                               "expired. Re-add the download to refresh it.");
        QTest::newRow("401") << 401 << expired.arg(401);
        QTest::newRow("403") << 403 << expired.arg(403);
        QTest::newRow("410") << 410 << expired.arg(410);
        QTest::newRow("404") << 404 << QStringLiteral("Source not found (HTTP 404).");
    }
    void linkErrorsStopAndKeepPartialData()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        StoredEngine s;
        DownloadEngine &engine = s.engine;
        engine.setRetryUnitMs(5);
        const QString dir = freshDir(kDirGroup, QStringLiteral("link%1").arg(code));
        const qint64 size = 4 * MiB;
        const qint64 id = partialDownload(s, server, dir, size, 6);
        QVERIFY(id > 0);
        // Every request to the new URL is answered with the row's status code.
        s.setStoredUrl(id, server.url(QStringLiteral("/gone.bin?status=%1").arg(code)));
        EngineRecorder rec(&engine);
        engine.resumeTask(id);
        DownloadTask *t = engine.task(id);
        QVERIFY(t);
        // Unlike a changed source, a link error ends the task: result 0 and status Failed.
        QVERIFY(rec.waitFinished(id));
        QCOMPARE(rec.finishedResult(id), 0);
        QCOMPARE(t->status, int(DownloadTask::Failed));
        QCOMPARE(t->errorText, text);
        // Only the partial data and its side file remain; the error answer produced no final file.
        QCOMPARE(
            filesIn(dir), (QStringList { QStringLiteral("p.bin.part"), QStringLiteral("p.bin.part.meta") }));

        // A fresh link (the same file, served at full speed) continues where the download stopped.
        t->url = server.url(QStringLiteral("/p.bin?size=%1&seed=6").arg(size));
        // The log is cleared so the Range check below sees only the requests made for this resume.
        server.clearLog();
        // The failed task stayed in memory, so the URL set on it directly is the one the resume
        // uses.
        engine.resumeTask(id);
        QVERIFY(QTest::qWaitFor([&] { return rec.finishedResult(id) == 1; }, 30000));
        QCOMPARE(TestHttpServer::fileSha256Hex(dir + QStringLiteral("/p.bin")),
            TestHttpServer::sha256Hex(size, 6));
        // A range starting at byte 0 would mean the download restarted; every logged request must
        // begin later in the file, and a failing header is printed with the failure.
        for (const TestHttpRequest &r : server.requests())
            QVERIFY2(!r.header("Range").startsWith("bytes=0-"), r.header("Range").constData());
    }

    void linkErrorOnTheOnlyTransferStillEndsTheTask()
    {
        // One transfer, and it is the one that fails: no other report will come to end the task.
        DownloadEngine engine;
        EngineRecorder rec(&engine);
        const qint64 id = engine.addTask(server.url(QStringLiteral("/solo.bin?status=403")),
            QStringLiteral("solo.bin"), freshDir(kDirGroup, QStringLiteral("solo")), true);
        // A finish must still be reported although the only transfer failed.
        QVERIFY(rec.waitFinished(id));
        QCOMPARE(engine.task(id)->status, int(DownloadTask::Failed));
        // No transfer is left counted for the task, so nothing waits for a report that will never
        // come.
        QCOMPARE(engine.outstandingCount(id), 0);
    }

    // A real volume filled by another program where mounting one works (root), and an injected
    // write failure everywhere.
    void fullDiskStopsOnceAndResumesAfterSpaceIsFreed_data()
    {
        QTest::addColumn<bool>("injected");
        QTest::newRow("small volume filled") << false;
        QTest::newRow("write failure injected") << true;
    }
    void fullDiskStopsOnceAndResumesAfterSpaceIsFreed()
    {
        QFETCH(bool, injected);
        // Held here so the tmpfs is unmounted when the test ends, however it ends.
        std::unique_ptr<SmallDisk> disk;
        QString folder;
        if (injected) {
            folder = freshDir(kDirGroup, QStringLiteral("fulldisk"));
        } else {
            disk = std::make_unique<SmallDisk>(appDataDir() + QStringLiteral("/smalldisk"), 12);
            if (!disk->mounted)
                QSKIP("cannot mount a tmpfs here (needs root)");
            folder = disk->path;
        }
        // Clears the injected failure on every exit, including a failed QVERIFY that returns
        // early, so later tests write normally.
        const auto writesWork = qScopeGuard([] { qv::platform::setWriteFailure(0); });
        DownloadEngine engine;
        engine.setRetryUnitMs(5);
        EngineRecorder rec(&engine);
        const qint64 size = 4 * MiB;
        // 4 MiB at rate 250000 runs long enough for the disk to fill mid-download.
        const qint64 id
            = engine.addTask(server.url(QStringLiteral("/full.bin?size=%1&seed=8&rate=250000").arg(size)),
                QString(), folder, true);
        // Data must already be arriving, so the failure hits a running transfer and not its start.
        QVERIFY(QTest::qWaitFor([&] { return engine.task(id)->downloaded > 0; }, 10000));
        // Another program fills the disk while the download runs.
        const QString filler = folder + QStringLiteral("/other-program.dat");
        if (injected) {
            // From now on every write reports ENOSPC, as on a full disk.
            qv::platform::setWriteFailure(ENOSPC);
        } else {
            QFile other(filler);
            // Unbuffered, so each write goes straight to the volume and a short write shows the
            // moment it is full.
            QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(256 * 1024, 'x');
            // Up to 64 blocks of 256 KiB, 16 MiB in all, more than the 12 MiB volume holds; the
            // loop stops at the first short write.
            for (int i = 0; i < 64 && other.write(block) == block.size(); ++i) { }
        }
        QVERIFY(rec.waitFinished(id, 30000));
        DownloadTask *t = engine.task(id);
        QCOMPARE(t->status, int(DownloadTask::Failed));
        QCOMPARE(t->errorText, QStringLiteral("Not enough disk space"));
        // Exactly one failure finish, however many transfers met the full disk.
        QCOMPARE(rec.events.count(QStringLiteral("finished:%1:0").arg(id)), 1);
        // The partial data and its side file stay so the resume can continue from them.
        QVERIFY(QFile::exists(folder + QStringLiteral("/full.bin.part")));
        QVERIFY(QFile::exists(folder + QStringLiteral("/full.bin.part.meta")));

        // Space comes back before the resume: the injection is cleared or the filler removed.
        if (injected)
            qv::platform::setWriteFailure(0);
        else
            QVERIFY(QFile::remove(filler));
        // The resumed download must finish and match the digest for seed 8, so no bytes were lost
        // to the failed writes.
        engine.resumeTask(id);
        QVERIFY(QTest::qWaitFor([&] { return rec.finishedResult(id) == 1; }, 30000));
        QCOMPARE(TestHttpServer::fileSha256Hex(folder + QStringLiteral("/full.bin")),
            TestHttpServer::sha256Hex(size, 8));
    }

    void controlOperationsAndTheirFiles_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("files");
        const QStringList partial
            = { QStringLiteral("p.bin"), QStringLiteral("p.bin.part"), QStringLiteral("p.bin.part.meta") };
        const QStringList finalOnly = { QStringLiteral("p.bin") };
        // A stale final file of the same name sits beside the partial data in every row.
        QTest::newRow("pause, running") << "pause" << true << partial;
        QTest::newRow("cancel, running") << "cancel" << true << partial;
        QTest::newRow("cancel, idle") << "cancel" << false << partial;
        QTest::newRow("release, running") << "release" << true << finalOnly;
        QTest::newRow("release, idle") << "release" << false << partial;
        QTest::newRow("remove, running") << "remove" << true << finalOnly;
        QTest::newRow("remove and delete, running") << "remove+delete" << true << finalOnly;
        QTest::newRow("remove, idle") << "remove" << false << finalOnly;
        QTest::newRow("remove and delete, idle") << "remove+delete" << false << QStringList();
    }
    void controlOperationsAndTheirFiles()
    {
        QFETCH(QString, op);
        QFETCH(bool, running);
        QFETCH(QStringList, files);
        StoredEngine s;
        DownloadEngine &engine = s.engine;
        const QString dir = freshDir(kDirGroup, QStringLiteral("ctl"));
        qint64 id = 0;
        if (running) {
            // The stale p.bin is written before addTask so it is already there when the name is
            // chosen.
            QVERIFY(writeAll(dir + QStringLiteral("/p.bin"), "older file"));
            id = engine.addTask(server.url(QStringLiteral("/p.bin?size=%1&rate=300000").arg(8 * MiB)),
                QStringLiteral("p.bin"), dir, false);
            // The older file is in the way of a fresh download's name; keep it for the table.
            engine.task(id)->segments = DownloadEngine::planSegments(8 * MiB, true, false);
            // Size, segments, status, a preallocated .part and the side file are set up by hand
            // and launchSegments is called directly, taking the task into Downloading without
            // startTask.
            engine.task(id)->totalBytes = 8 * MiB;
            engine.task(id)->status = DownloadTask::Preparing;
            QVERIFY(engine.preallocateFile(dir + QStringLiteral("/p.bin.part"), 8 * MiB));
            engine.saveSessionMeta(engine.task(id));
            engine.launchSegments(engine.task(id));
            // Waiting for Downloading makes the operation meet live transfers.
            QVERIFY(
                QTest::qWaitFor([&] { return engine.task(id)->status == DownloadTask::Downloading; }, 10000));
        } else {
            // For idle rows the task is paused and out of memory; the stale p.bin is written
            // afterwards, so the partial download never sees it.
            id = partialDownload(s, server, dir, 8 * MiB, 1);
            QVERIFY(id > 0);
            QVERIFY(writeAll(dir + QStringLiteral("/p.bin"), "older file"));
            // adoptTask brings the stored Paused row back into memory with its segments, so the
            // operation acts on an idle task held by the engine.
            engine.adoptTask(s.db->loadTask(id));
            QCOMPARE(engine.task(id)->status, int(DownloadTask::Paused));
            QVERIFY(!engine.task(id)->segments.isEmpty());
        }
        // Attached after setup, so rec.events holds only what the operation caused.
        EngineRecorder rec(&engine);
        if (op == QLatin1String("pause"))
            engine.pauseTask(id);
        else if (op == QLatin1String("cancel"))
            engine.cancelTask(id);
        else if (op == QLatin1String("release"))
            engine.releaseTask(id);
        else
            engine.removeTask(id, op.endsWith(QLatin1String("delete")));
        // Removal reports removed:id at once, before any transfer has wound down.
        if (op.startsWith(QLatin1String("remove")))
            QVERIFY(rec.events.contains(QStringLiteral("removed:%1").arg(id)));
        // The folder is looked at only after every transfer has reported and the task has stopped
        // retiring; before that a transfer could still write or delete.
        QVERIFY(QTest::qWaitFor(
            [&] { return engine.outstandingCount(id) == 0 && !EngineTestAccess::isRetiring(engine, id); },
            10000));
        // Every transfer has reported; what the reports left queued is handled before the look.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(filesIn(dir), files);
        // Release and remove take the task out of memory; pause and cancel leave it there.
        if (op.startsWith(QLatin1String("remove")) || op == QLatin1String("release"))
            QVERIFY(!engine.task(id));
    }

    // A segment waiting for its back-off retry is cancelled and counted down with its task: the
    // task does not retire for ever, and its side files go at once.
    void removingATaskWhileItsRetriesWait_data()
    {
        QTest::addColumn<bool>("deleteFiles");
        QTest::newRow("keep files") << false;
        QTest::newRow("delete files") << true;
    }
    void removingATaskWhileItsRetriesWait()
    {
        QFETCH(bool, deleteFiles);
        DownloadEngine engine;
        engine.setRetryUnitMs(600000); // the retries wait far longer than the test
        EngineRecorder rec(&engine);
        const QString dir = freshDir(kDirGroup, QStringLiteral("retry-wait"));
        auto *t = new DownloadTask;
        t->id = 7;
        // Status 503 makes every transfer fail in a way that is retried, so each segment ends up
        // waiting on a back-off timer.
        t->url = server.url(QStringLiteral("/busy.bin?size=4000&status=503"));
        t->fileName = QStringLiteral("busy.bin");
        t->savePath = dir;
        t->totalBytes = 4000;
        t->status = DownloadTask::Preparing;
        t->segments = DownloadEngine::planSegments(4000, true, false);
        EngineTestAccess::register_(engine, t);
        QVERIFY(engine.preallocateFile(t->fullPath() + QStringLiteral(".part"), 4000));
        engine.saveSessionMeta(t);
        engine.launchSegments(t);
        // The test goes on once four retry timers wait for task 7; with the 600000 ms unit none of
        // them fires during the test.
        QVERIFY(QTest::qWaitFor([&] { return EngineTestAccess::retryTimerCount(engine, 7) == 4; }, 10000));
        QCOMPARE(t->status, int(DownloadTask::Reconnecting));

        // No transfer report will come while all of them wait, so the removal itself must cancel
        // the timers and count the transfers down.
        engine.removeTask(7, deleteFiles);
        QVERIFY(rec.events.contains(QStringLiteral("removed:7")));
        QVERIFY(!engine.task(7));
        QVERIFY(!EngineTestAccess::isRetiring(engine, 7));
        QCOMPARE(engine.outstandingCount(7), 0);
        QCOMPARE(EngineTestAccess::retryTimerCount(engine, 7), 0);
        // Both rows expect an empty folder: the side files go whatever the delete flag, and the
        // 503 answers produced no final file.
        QCOMPARE(filesIn(dir), QStringList());

        // The name is free again for a later download.
        const qint64 again
            = engine.addTask(server.url(QStringLiteral("/busy.bin?size=4000&seed=5")), QString(), dir, true);
        // The engine chose the name itself; getting busy.bin back shows that nothing left by the
        // removed task still claims it.
        QVERIFY(rec.waitFinished(again));
        QCOMPARE(engine.task(again)->fileName, QStringLiteral("busy.bin"));
    }

    // Paused, then resumed before the release the pause posted has run: the resumed run goes on
    // and finishes with its data.
    void resumeRightAfterThePauseSettledKeepsTheRun()
    {
        DownloadEngine engine;
        EngineRecorder rec(&engine);
        const QString dir = freshDir(kDirGroup, QStringLiteral("pause-resume"));
        const qint64 size = 4 * MiB;
        const qint64 id
            = engine.addTask(server.url(QStringLiteral("/pr.bin?size=%1&seed=12&rate=1000000").arg(size)),
                QStringLiteral("pr.bin"), dir, true);
        // Past an eighth of the file, 512 KiB of 4 MiB, so the resume has data to keep.
        QVERIFY(QTest::qWaitFor(
            [&] { return engine.task(id) && engine.task(id)->downloaded > size / 8; }, 20000));
        bool resumed = false;
        // The moment the last transfer has reported and the task is at rest: the user resumes.
        connect(&engine, &DownloadEngine::taskStateChanged, &rec, [&](qint64 changed) {
            // Runs on each state change and passes the guard only the first time the task is
            // Paused with no transfers outstanding and no workers left.
            DownloadTask *t = engine.task(changed);
            if (resumed || changed != id || !t || t->status != DownloadTask::Paused
                || engine.outstandingCount(id) > 0 || !engine.workersOf(id).isEmpty())
                return;
            // The flag is set before posting, so later signals cannot post a second resume.
            resumed = true;
            // Queued, so the resume runs from the event loop after the current signal handlers
            // return, in the window the test aims at.
            QMetaObject::invokeMethod(
                &engine, [&engine, id] { engine.resumeTask(id); }, Qt::QueuedConnection);
        });
        engine.pauseTask(id);
        QVERIFY(QTest::qWaitFor([&] { return resumed; }, 10000));
        // The resumed run must end in success with the right digest, so the late release did not
        // end it.
        QVERIFY(rec.waitFinished(id, 30000));
        QCOMPARE(rec.finishedResult(id), 1);
        QCOMPARE(TestHttpServer::fileSha256Hex(dir + QStringLiteral("/pr.bin")),
            TestHttpServer::sha256Hex(size, 12));
    }

    void pausingAStoredTaskOnlyRewritesActiveRows_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("after");
        QTest::newRow("downloading") << int(DownloadTask::Downloading) << int(DownloadTask::Paused);
        QTest::newRow("reconnecting") << int(DownloadTask::Reconnecting) << int(DownloadTask::Paused);
        QTest::newRow("completed stays") << int(DownloadTask::Completed) << int(DownloadTask::Completed);
        QTest::newRow("failed stays") << int(DownloadTask::Failed) << int(DownloadTask::Failed);
        QTest::newRow("queued stays") << int(DownloadTask::Queued) << int(DownloadTask::Queued);
    }
    void pausingAStoredTaskOnlyRewritesActiveRows()
    {
        QFETCH(int, stored);
        QFETCH(int, after);
        // The task exists only in the store; the engine never adopts it.
        auto db = freshStore();
        DownloadTask row;
        row.id = 3;
        row.url = QStringLiteral("u");
        row.fileName = QStringLiteral("f");
        row.savePath = QStringLiteral("/d");
        row.status = stored;
        db->saveTask(&row);
        DownloadEngine engine;
        engine.setDatabase(db.get());
        EngineRecorder rec(&engine);
        // Id 3 is not in memory, so the pause can act only on the stored row.
        engine.pauseTask(3);
        std::unique_ptr<DownloadTask> back(db->loadTask(3));
        QCOMPARE(back->status, after);
        // A state:3 event is expected only where the row changed, the Downloading and Reconnecting
        // rows.
        QCOMPARE(rec.events, after != stored ? QStringList { QStringLiteral("state:3") } : QStringList());
    }

    void tickSmoothsSpeedAndSavesOncePerSecond()
    {
        DownloadEngine engine;
        const QString dir = freshDir(kDirGroup, QStringLiteral("tick"));
        // Registered directly, with nothing downloading; progress comes only from
        // EngineTestAccess::progress.
        auto *t = new DownloadTask;
        t->id = 9;
        t->fileName = QStringLiteral("t.bin");
        t->savePath = dir;
        t->totalBytes = 100 * MiB;
        t->status = DownloadTask::Downloading;
        t->segments = DownloadEngine::planSegments(100 * MiB, true, false);
        EngineTestAccess::register_(engine, t);
        // A paused task beside it must get no events from the ticks.
        auto *idle = new DownloadTask;
        idle->id = 10;
        idle->status = DownloadTask::Paused;
        EngineTestAccess::register_(engine, idle);
        EngineRecorder rec(&engine);

        EngineTestAccess::tick(engine); // first sight: no rate yet
        QCOMPARE(t->speed, 0.0);
        QCOMPARE(t->etaSeconds, qint64(-1));
        // Bytes added per tick and the speed expected after it: 4 MiB at the first measured tick,
        // then three quarters of the previous value plus a quarter of the new rate:
        // 0.75×4+0.25×4=4, 0.75×4+0=3, 0.75×3+0=2.25.
        const QList<qint64> perTick = { MiB, MiB, 0, 0 };
        const QList<double> speeds = { 4.0 * MiB, 4.0 * MiB, 3.0 * MiB, 2.25 * MiB };
        qint64 done = 0;
        for (int i = 0; i < perTick.size(); ++i) {
            done += perTick.at(i);
            // Reports the running total for segment 0 of task 9.
            EngineTestAccess::progress(engine, 9, 0, done);
            EngineTestAccess::tick(engine);
            QCOMPARE(t->speed, speeds.at(i));
            QCOMPARE(t->downloaded, done);
            // Time left is the bytes left over the speed, cut to whole seconds: after the first
            // tick (100−1) MiB ÷ 4 MiB gives 24.75, checked as 24.
            QCOMPARE(t->etaSeconds, qint64(double(100 * MiB - done) / speeds.at(i)));
        }
        // Five ticks so far in this engine: the side file was written on the fourth, in the
        // background.
        EngineTestAccess::flushSideFiles(engine);
        QVERIFY(QFile::exists(t->fullPath() + QStringLiteral(".part.meta")));
        QCOMPARE(rec.eventsFor(10), QStringList());
        // One event per tick for task 9 so far, and none for the paused task.
        QCOMPARE(rec.eventsFor(9).size(), 5);

        // Unknown size: never a time left.
        t->totalBytes = -1;
        EngineTestAccess::tick(engine);
        QCOMPARE(t->etaSeconds, qint64(-1));
        // A paused task stops showing a speed, once.
        t->status = DownloadTask::Paused;
        EngineTestAccess::tick(engine);
        EngineTestAccess::tick(engine);
        QCOMPARE(t->speed, 0.0);
        // Two more events over three ticks: the unknown-size tick and only the first paused tick
        // report.
        QCOMPARE(rec.eventsFor(9).size(), 7);
    }

    void watchdogFailsOnlyStalledTasks()
    {
        DownloadEngine engine;
        // Registers a task with 3 MiB done and, when asked, a count of transfers still
        // outstanding.
        const auto add = [&](qint64 id, int status, int outstanding) {
            auto *t = new DownloadTask;
            t->id = id;
            t->status = status;
            t->downloaded = 3 * MiB;
            EngineTestAccess::register_(engine, t);
            if (outstanding)
                EngineTestAccess::setOutstanding(engine, id, outstanding);
            return t;
        };
        DownloadTask *stalled = add(1, DownloadTask::Resuming, 0);
        DownloadTask *waiting = add(2, DownloadTask::Reconnecting, 1);
        DownloadTask *downloading = add(3, DownloadTask::Downloading, 0);
        DownloadTask *moving = add(4, DownloadTask::Preparing, 0);
        EngineRecorder rec(&engine);
        // The first pass fails nothing; it only sees each task's progress.
        EngineTestAccess::watchdog(engine);
        QCOMPARE(rec.events, QStringList());
        // Task 4 moves before the second pass, so that pass sees progress and spares it.
        moving->downloaded += 1;
        QTest::ignoreMessage(QtWarningMsg,
            "[DownloadEngine] Watchdog: task 1 wedged in transient state with no progress — failing it.");
        // The second quiet pass fails task 1, Resuming with nothing outstanding and no progress;
        // task 2 survives with a transfer outstanding, and task 3 is not failed in Downloading.
        EngineTestAccess::watchdog(engine);
        QCOMPARE(stalled->status, int(DownloadTask::Failed));
        QCOMPARE(stalled->errorText,
            QStringLiteral("Download stalled and was stopped automatically. Resume to retry."));
        // Only task 1 reports, in this order.
        QCOMPARE(rec.events,
            (QStringList {
                QStringLiteral("state:1"), QStringLiteral("updated:1"), QStringLiteral("finished:1:0") }));
        QCOMPARE(waiting->status, int(DownloadTask::Reconnecting));
        QCOMPARE(downloading->status, int(DownloadTask::Downloading));
        QCOMPARE(moving->status, int(DownloadTask::Preparing));
        EngineTestAccess::watchdog(engine); // the moving task needs two more quiet passes
        QCOMPARE(moving->status, int(DownloadTask::Failed));
    }

    // A task adopted again under the id of one that left the engine inherits nothing of it: like
    // any task, it is failed by the watchdog only after two quiet passes.
    void taskAdoptedAgainStartsAfresh_data()
    {
        QTest::addColumn<bool>("refreshing");
        QTest::newRow("seen by the watchdog, then released") << false;
        QTest::newRow("removed while its source link was being refreshed") << true;
    }
    void taskAdoptedAgainStartsAfresh()
    {
        QFETCH(bool, refreshing);
        DownloadEngine engine;
        engine.setVideoSiteRules(&qv::media::engineRules()); // the refreshed link is a video page
        const QString dir = freshDir(kDirGroup, QStringLiteral("again"));
        const auto add = [&] {
            auto *t = new DownloadTask;
            t->id = 5;
            t->status = DownloadTask::Preparing;
            t->downloaded = 3 * MiB;
            t->fileName = QStringLiteral("again.bin");
            t->savePath = dir;
            EngineTestAccess::register_(engine, t);
            return t;
        };
        DownloadTask *first = add();
        if (refreshing) {
            first->url = server.url(QStringLiteral("/again.bin?status=403"));
            first->originalUrl = QStringLiteral("https://www.youtube.com/watch?v=abc");
            first->totalBytes = 4000;
            first->segments = DownloadEngine::planSegments(4000, true, false);
            // The transfers need a .part file of the planned size to write into.
            QVERIFY(engine.preallocateFile(first->fullPath() + QStringLiteral(".part"), 4000));
            // The first expired link starts a refresh of the source; the other transfers are
            // still to report when the task is removed.
            bool removed = false;
            QObject watcher; // ends the connection with this block
            // The handler removes the task from inside the state-change signal, the first time it
            // shows Reconnecting, while transfers are still outstanding.
            connect(&engine, &DownloadEngine::taskStateChanged, &watcher, [&](qint64 id) {
                const DownloadTask *t = engine.task(id);
                if (removed || !t || t->status != DownloadTask::Reconnecting)
                    return;
                removed = true;
                QCOMPARE(t->errorText, QStringLiteral("Source link expired — refreshing…"));
                QVERIFY(engine.outstandingCount(id) > 0);
                engine.removeTask(id, true);
            });
            engine.launchSegments(first);
            // Waits until the removal has run and the task has stopped retiring, so id 5 is free
            // again.
            QVERIFY(
                QTest::qWaitFor([&] { return removed && !EngineTestAccess::isRetiring(engine, 5); }, 10000));
        } else {
            // One watchdog pass sees the old task's progress under id 5 before it is released.
            EngineTestAccess::watchdog(engine);
            engine.releaseTask(5);
        }
        QVERIFY(!engine.task(5));

        DownloadTask *again = add();
        // Had anything of the old task's watchdog record survived, this pass would fail the new
        // task; it must still be Preparing.
        EngineTestAccess::watchdog(engine);
        QCOMPARE(again->status, int(DownloadTask::Preparing));
        QTest::ignoreMessage(QtWarningMsg,
            "[DownloadEngine] Watchdog: task 5 wedged in transient state with no progress — failing it.");
        EngineTestAccess::watchdog(engine);
        // The second quiet pass fails it, as for any task.
        QCOMPARE(again->status, int(DownloadTask::Failed));
    }
};

QV_TEST_MAIN(TestEngineRecovery)
#include "tst_engine_recovery.moc"
