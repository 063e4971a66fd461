#include "httptestcase.h"
#include "testenv.h"
#include "transferharness.h"

#include "engine/downloadworker.h"
#include "platform/storage.h"
#include "tasks/downloadtask.h"

#include <csignal>
#include <sys/resource.h>

using namespace qv::test;

namespace {

constexpr quint64 kSeed = 7;
constexpr int kTimeoutMs = 20000;

qint64 g_fakeAvailable = -1;
qint64 fakeAvailable(const QString &)
{
    return g_fakeAvailable;
}

// Caps the size any file of this process may grow to, so writes beyond it fail (EFBIG) like
// writes to a failing disk; restored on destruction.
class FileSizeCap
{
public:
    explicit FileSizeCap(qint64 bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit capped = m_saved;
        capped.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeCap() { setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved {};
};

} // namespace

class TestDownloadWorker : public qv::test::HttpTestCase
{
    Q_OBJECT
    qint64 m_nextTaskId = 1;

    QString url(const QString &query) const
    {
        return server.url(QStringLiteral("/file.bin?seed=%1&%2").arg(kSeed).arg(query));
    }

private slots:
    void cleanup() { qv::platform::setAvailableBytesFunction(nullptr); }

    // One transfer into a preallocated file: exactly the bytes of its range land at their
    // offsets, whatever the server does with the Range header, and the reports say how it ended.
    void writesItsRange_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("reachedEnd");
        QTest::addColumn<bool>("notHonored");
        QTest::addColumn<qint64>("written");

        QTest::newRow("second MiB of four")
            << QString() << 4 * MiB << MiB << 2 * MiB - 1 << QByteArray("bytes=1048576-2097151") << true
            << true << false << MiB;
        QTest::newRow("bounded range, server sends the whole file")
            << QStringLiteral("ranges=ignore") << 4 * MiB << qint64(0) << qint64(999)
            << QByteArray("bytes=0-999") << true << true << false << qint64(1000);
        QTest::newRow("resumed range answered 200")
            << QStringLiteral("ranges=ignore") << 4 * MiB << qint64(500) << qint64(999)
            << QByteArray("bytes=500-999") << false << false << true << qint64(0);
        QTest::newRow("open range") << QString() << 64 * KiB << qint64(4096) << qint64(0)
                                    << QByteArray("bytes=4096-") << true << false << false << 60 * KiB;
        QTest::newRow("whole stream, no range")
            << QStringLiteral("chunked=1") << 300 * KiB << qint64(0) << qint64(0) << QByteArray() << true
            << false << false << 300 * KiB;
    }
    void writesItsRange()
    {
        QFETCH(QString, query);
        QFETCH(qint64, size);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(QByteArray, range);
        QFETCH(bool, ok);
        QFETCH(bool, reachedEnd);
        QFETCH(bool, notHonored);
        QFETCH(qint64, written);

        const QString file = dir.filePath(QStringLiteral("range.part"));
        QVERIFY(qv::test::preallocate(file, size, '\xEE'));
        DownloadTask task;
        task.id = m_nextTaskId++;
        task.cookies = QStringLiteral("session=abc");
        WarningCapture warnings;
        TransferHarness harness;
        const qint64 base = start; // as if the segment began at 0 and `start` bytes were done
        DownloadWorker *worker = harness.launch(
            task, 0, url(QStringLiteral("size=%1&%2").arg(size).arg(query)), file, start, end, base);
        QVERIFY(harness.waitForEndReports(1, kTimeoutMs));

        const auto trace = harness.trace(task.id, 0);
        QCOMPARE(trace.ok, ok);
        QCOMPARE(trace.error.isEmpty(), ok);
        QCOMPARE(worker->reachedEnd(), reachedEnd);
        QCOMPARE(worker->rangeNotHonored(), notHonored);
        // The last progress (rate 0) precedes the end report and counts exactly what was written.
        QVERIFY(trace.endFollowedFinalProgress);
        QCOMPARE(trace.lastBytes(), base + written);
        QCOMPARE(task.activeWorkers.load(), 0);

        QByteArray expected(size, '\xEE');
        expected.replace(start, written, TestHttpServer::content(kSeed, start, written));
        QVERIFY(qv::test::readAll(file) == expected);

        const auto log = server.requests();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().header("Range"), range);
        QCOMPARE(log.first().header("Cookie"), QByteArray("session=abc"));
    }

    // Every answer is checked before a byte of it is written: a partial answer must hold exactly
    // the requested start, end within the request and be about the planned size; any answer must
    // name the planned version. A refused answer leaves the file untouched and says why.
    void checksEveryAnswerBeforeWriting_data()
    {
        using Refusal = DownloadWorker::Refusal;
        QTest::addColumn<QString>("query");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<qint64>("planned");
        QTest::addColumn<QString>("validator");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<qint64>("written");

        const qint64 size = 4 * MiB;
        const QString date = QStringLiteral("Wed, 21 Oct 2015 07:28:00 GMT");
        const QString tag = QStringLiteral("\"%1-%2\"").arg(kSeed).arg(size);
        QTest::newRow("the planned range and version")
            << QString() << MiB << 2 * MiB - 1 << size << tag << int(Refusal::None) << MiB;
        QTest::newRow("the planned date")
            << QString() << MiB << 2 * MiB - 1 << size << date << int(Refusal::None) << MiB;
        QTest::newRow("partial answer from another start")
            << QStringLiteral("lie=start") << MiB << 2 * MiB - 1 << size << QString()
            << int(Refusal::Misplaced) << qint64(0);
        QTest::newRow("partial answer without Content-Range")
            << QStringLiteral("lie=nocr") << MiB << 2 * MiB - 1 << size << QString()
            << int(Refusal::Misplaced) << qint64(0);
        QTest::newRow("partial answer past the requested end")
            << QStringLiteral("lie=long") << MiB << 2 * MiB - 1 << size << QString()
            << int(Refusal::Misplaced) << qint64(0);
        QTest::newRow("partial answer to a request without a range")
            << QStringLiteral("lie=unsolicited") << qint64(0) << qint64(0) << qint64(-1) << QString()
            << int(Refusal::Misplaced) << qint64(0);
        QTest::newRow("partial answer about another size")
            << QString() << MiB << 2 * MiB - 1 << size + 1 << QString() << int(Refusal::SourceChanged)
            << qint64(0);
        QTest::newRow("whole answer of another length")
            << QStringLiteral("ranges=ignore") << qint64(0) << qint64(999) << size + 1 << QString()
            << int(Refusal::SourceChanged) << qint64(0);
        QTest::newRow("another version's tag")
            << QStringLiteral("etag=changing") << qint64(0) << MiB - 1 << size << QStringLiteral("\"v0\"")
            << int(Refusal::SourceChanged) << qint64(0);
        QTest::newRow("another version's date")
            << QStringLiteral("etag=weak") << qint64(0) << MiB - 1 << size
            << QStringLiteral("Thu, 22 Oct 2015 07:28:00 GMT") << int(Refusal::SourceChanged) << qint64(0);
    }
    void checksEveryAnswerBeforeWriting()
    {
        QFETCH(QString, query);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(qint64, planned);
        QFETCH(QString, validator);
        QFETCH(int, refusal);
        QFETCH(qint64, written);

        const qint64 size = 4 * MiB;
        const QString file = dir.filePath(QStringLiteral("checked.part"));
        QVERIFY(qv::test::preallocate(file, size, '\xEE'));
        DownloadTask task;
        task.id = m_nextTaskId++;
        WarningCapture warnings;
        TransferHarness harness;
        DownloadWorker *worker = harness.makeWorker(
            task, 0, url(QStringLiteral("size=%1&%2").arg(size).arg(query)), file, start, end);
        worker->setPlannedSize(planned);
        worker->setValidator(validator);
        harness.thread().addWorker(worker);
        QVERIFY(harness.waitForEndReports(1, kTimeoutMs));

        const auto trace = harness.trace(task.id, 0);
        QCOMPARE(int(worker->refusal()), refusal);
        QCOMPARE(trace.ok, refusal == int(DownloadWorker::Refusal::None));
        if (refusal != int(DownloadWorker::Refusal::None))
            QCOMPARE(trace.error, worker->refusalText());
        QCOMPARE(trace.lastBytes(), written);
        QByteArray expected(size, '\xEE');
        expected.replace(start, written, TestHttpServer::content(kSeed, start, written));
        QVERIFY(qv::test::readAll(file) == expected);
    }

    // The receive limit of one transfer: the program's global limit is split among all live
    // transfers of the program, the task's own limit among the task's transfers.
    void limitShare_data()
    {
        QTest::addColumn<qint64>("global");
        QTest::addColumn<int>("programTransfers");
        QTest::addColumn<qint64>("task");
        QTest::addColumn<int>("taskWorkers");
        QTest::addColumn<qint64>("share");
        QTest::newRow("global over 4") << qint64(800) << 4 << qint64(0) << 4 << qint64(200);
        QTest::newRow("task limit never rounds to unlimited")
            << qint64(0) << 4 << qint64(3) << 4 << qint64(1);
        QTest::newRow("no limits") << qint64(0) << 4 << qint64(0) << 4 << qint64(0);
        QTest::newRow("task limit tighter") << qint64(900) << 2 << qint64(400) << 2 << qint64(200);
        QTest::newRow("global shared with another task") << qint64(800) << 8 << qint64(0) << 4 << qint64(100);
        QTest::newRow("task limit within a shared global")
            << qint64(800) << 8 << qint64(300) << 4 << qint64(75);
        QTest::newRow("no live worker counted") << qint64(500) << 0 << qint64(0) << 0 << qint64(500);
    }
    void limitShare()
    {
        QFETCH(qint64, global);
        QFETCH(int, programTransfers);
        QFETCH(qint64, task);
        QFETCH(int, taskWorkers);
        QFETCH(qint64, share);
        QCOMPARE(DownloadWorker::perWorkerLimit(global, programTransfers, task, taskWorkers), share);
    }

    // A running transfer follows limit changes and the number of live workers at its next
    // progress callback; the very first cap comes from the global limit alone.
    void limitFollowsChanges()
    {
        const QString file = dir.filePath(QStringLiteral("limits.part"));
        QVERIFY(qv::test::preallocate(file, 1000));
        DownloadTask task;
        task.speedLimitBps = 400;
        task.activeWorkers = 2;
        std::atomic<qint64> global { 900 };
        DownloadWorker worker(9, 0, url(QStringLiteral("size=1000")), file, 0, 999, QString(), QString(),
            &global, &task.activeWorkers, &task.speedLimitBps, nullptr, 0, &task.fileMutex);
        worker.setupCurl(nullptr);
        QVERIFY(worker.easyHandle());
        QCOMPARE(worker.appliedRecvLimit(), qint64(450));
        QCOMPARE(DownloadWorker::progressCallback(&worker, 0, 0, 0, 0), 0);
        QCOMPARE(worker.appliedRecvLimit(), qint64(200));
        task.activeWorkers = 4;
        DownloadWorker::progressCallback(&worker, 0, 0, 0, 0);
        QCOMPARE(worker.appliedRecvLimit(), qint64(100));
        task.speedLimitBps = 0;
        global = 0;
        DownloadWorker::progressCallback(&worker, 0, 0, 0, 0);
        QCOMPARE(worker.appliedRecvLimit(), qint64(0));
        worker.requestPause();
        QCOMPARE(DownloadWorker::progressCallback(&worker, 0, 0, 0, 0), 2);
        worker.requestStop();
        QCOMPARE(DownloadWorker::progressCallback(&worker, 0, 0, 0, 0), 1);
        WarningCapture quiet;
        worker.onFinished(false, QStringLiteral("cancelled"));
        QCOMPARE(task.activeWorkers.load(), 3);
    }

    // The measured receive rate of capped transfers stays within 15% of the limit over a few
    // seconds; a global limit holds for all tasks together, not for each task.
    void measuredRate_data()
    {
        QTest::addColumn<qint64>("globalLimit");
        QTest::addColumn<qint64>("taskLimit");
        QTest::addColumn<int>("tasks");
        QTest::addColumn<int>("workersPerTask");
        QTest::newRow("task limit over 4 workers") << qint64(0) << 2 * MiB << 1 << 4;
        QTest::newRow("global limit over two tasks") << 2 * MiB << qint64(0) << 2 << 2;
    }
    void measuredRate()
    {
        QFETCH(qint64, globalLimit);
        QFETCH(qint64, taskLimit);
        QFETCH(int, tasks);
        QFETCH(int, workersPerTask);

        const qint64 segment = 64 * MiB; // far more than the measurement needs
        // A disk busy with other work can hold up the transfer thread's checkpoints, and time lost
        // that way is not made up under a cap: the files go to memory when possible.
        QTemporaryDir memoryDir(QStringLiteral("/dev/shm/qv-rate-XXXXXX"));
        const QDir files(memoryDir.isValid() ? memoryDir.path() : dir.path());
        std::vector<std::unique_ptr<DownloadTask>> owned; // outlives the transfers
        TransferHarness harness;
        harness.globalLimit = globalLimit;
        QList<QPair<qint64, int>> keys;
        QList<DownloadWorker *> workers;
        for (int t = 0; t < tasks; ++t) {
            owned.push_back(std::make_unique<DownloadTask>());
            DownloadTask &task = *owned.back();
            task.id = m_nextTaskId++;
            task.speedLimitBps = taskLimit;
            const QString file = files.filePath(QStringLiteral("rate%1.part").arg(t));
            QVERIFY(qv::test::preallocate(file, segment * workersPerTask));
            const QString source = url(QStringLiteral("size=%1").arg(segment * workersPerTask));
            for (int s = 0; s < workersPerTask; ++s) {
                workers.append(harness.launch(task, s, source, file, s * segment, (s + 1) * segment - 1));
                keys.append({ task.id, s });
            }
        }
        const qint64 limit = globalLimit > 0 ? globalLimit : taskLimit * tasks;
        // After a second of warm-up, three seconds of measurement.
        QVERIFY(harness.waitForProgress(keys, 0, kTimeoutMs));
        const qint64 from = harness.elapsedMs() + 1000;
        const qint64 to = from + 3000;
        QTest::qWait(int(to - harness.elapsedMs() + 300));
        const double measured = harness.rate(keys, from, to);
        qInfo("limit %lld B/s, measured %.0f B/s", limit, measured);
        QCOMPARE(harness.endReports(), 0);
        QVERIFY2(qAbs(measured - double(limit)) <= 0.15 * double(limit),
            qPrintable(QStringLiteral("measured %1 B/s against a limit of %2").arg(measured).arg(limit)));

        WarningCapture quiet;
        for (DownloadWorker *worker : std::as_const(workers)) {
            worker->requestStop();
            harness.thread().removeWorker(worker);
        }
        QVERIFY(harness.waitForEndReports(int(workers.size()), kTimeoutMs));
        for (const auto &key : std::as_const(keys))
            QCOMPARE(harness.trace(key.first, key.second).error, QStringLiteral("paused"));
    }

    // A limit set on a running transfer holds within a couple of seconds and lifting it brings the
    // speed back, without a byte lost or fetched twice: a transfer whose server answered with a
    // range is asked again from where it stands (with a receive buffer that suits the limit), one
    // whose server ignores ranges keeps its request and is paced.
    void limitChangedMidTransfer_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("requests"); // the first, and one for setting and one for lifting the limit
        QTest::newRow("server with ranges") << QString() << 3;
        QTest::newRow("server without ranges") << QStringLiteral("&ranges=none") << 1;
    }
    void limitChangedMidTransfer()
    {
        QFETCH(QString, query);
        QFETCH(int, requests);
        constexpr qint64 limit = 256 * KiB;
        const qint64 size = 8 * MiB;
        const QString file = dir.filePath(QStringLiteral("changed.part"));
        QVERIFY(qv::test::preallocate(file, size));
        DownloadTask task;
        task.id = m_nextTaskId++;
        TransferHarness harness;
        harness.launch(
            task, 0, url(QStringLiteral("size=%1&rate=2000000").arg(size) + query), file, 0, size - 1);
        const QList<QPair<qint64, int>> key { { task.id, 0 } };
        QVERIFY(harness.waitForProgress(key, 512 * KiB, kTimeoutMs));

        task.speedLimitBps = limit;
        const qint64 capped = harness.elapsedMs();
        QTest::qWait(5000);
        const double measured = harness.rate(key, capped + 2000, capped + 5000);
        qInfo("limit %lld B/s, measured %.0f B/s", limit, measured);
        QCOMPARE(harness.endReports(), 0);
        QVERIFY2(measured >= 0.3 * double(limit) && measured <= 3.0 * double(limit),
            qPrintable(QStringLiteral("measured %1 B/s against a limit of %2").arg(measured).arg(limit)));

        task.speedLimitBps = 0;
        QVERIFY(harness.waitForEndReports(1, kTimeoutMs));
        const auto trace = harness.trace(task.id, 0);
        QVERIFY2(trace.ok, qPrintable(trace.error));
        QCOMPARE(trace.lastBytes(), size);
        QCOMPARE(task.activeWorkers.load(), 0);
        QVERIFY(qv::test::readAll(file) == TestHttpServer::content(kSeed, 0, size));

        // Each later request asks for the rest, from no earlier than the one before it.
        const auto log = server.requests();
        QStringList ranges;
        for (const TestHttpRequest &r : log)
            ranges << QString::fromLatin1(r.header("Range"));
        QVERIFY2(
            requests > 1 ? log.size() >= requests : log.size() == requests, qPrintable(ranges.join(u' ')));
        QCOMPARE(ranges.first(), QStringLiteral("bytes=0-%1").arg(size - 1));
        qint64 previousStart = 0;
        for (const QString &range : std::as_const(ranges)) {
            const qint64 from = range.mid(6).section(u'-', 0, 0).toLongLong();
            QVERIFY2(from >= previousStart && range.endsWith(QStringLiteral("-%1").arg(size - 1)),
                qPrintable(ranges.join(u' ')));
            previousStart = from;
        }
    }

    // libcurl gives up on a transfer that stays below the low-speed floor for the stall time
    // (shortened here), but never because our own cap holds it there.
    void stallDetection_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<qint64>("taskLimit");
        QTest::addColumn<bool>("aborted");
        // Each receive buffer taken in puts the transfer over its allowance for longer than the
        // stall time. Four of them at the cap take about five seconds, longer than the stall time
        // with the pause a buffer over the allowance brings: the transfer completes unaborted.
        QTest::newRow("cap below the floor") << QStringLiteral("size=4096") << qint64(600) << false;
        QTest::newRow("uncapped, server below the floor")
            << QStringLiteral("size=1048576&rate=500") << qint64(0) << true;
        // So few bytes before the stall that the speed libcurl measures falls below the floor
        // within a second, not only once they leave its five-second window.
        QTest::newRow("capped, server stalls")
            << QStringLiteral("size=4194304&stall=1000") << 256 * KiB << true;
    }
    void stallDetection()
    {
        QFETCH(QString, query);
        QFETCH(qint64, taskLimit);
        QFETCH(bool, aborted);

        const QString file = dir.filePath(QStringLiteral("stall.part"));
        QVERIFY(qv::test::preallocate(file, 4 * MiB));
        DownloadTask task;
        task.id = m_nextTaskId++;
        task.speedLimitBps = taskLimit;
        WarningCapture warnings;
        TransferHarness harness;
        DownloadWorker *worker = harness.makeWorker(task, 0, url(query), file, 0, 0);
        worker->setStallTimeout(1);
        harness.thread().addWorker(worker);
        QVERIFY(harness.waitForEndReports(1, kTimeoutMs));
        const WorkerTrace trace = harness.trace(task.id, 0);
        if (aborted) {
            QCOMPARE(trace.error, QString::fromLatin1(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)));
            QVERIFY(warnings.contains(QStringLiteral("[DL-DIAG] task %1 seg 0 FAIL err='").arg(task.id)));
        } else {
            QVERIFY2(trace.ok, qPrintable(trace.error));
            QCOMPARE(worker->durableBytes(), qint64(4096)); // received to the end under the cap
        }
    }

    // A write that fails ends the transfer as a failure; its reports count only bytes known to
    // be in the file, so a retry resumes before anything that was lost; a full volume (ENOSPC,
    // or under 1 MiB left) is reported once.
    void failedWrite_data()
    {
        QTest::addColumn<bool>("devFull");
        QTest::addColumn<qint64>("fileSizeCap");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("no space left (ENOSPC)") << true << qint64(0) << MiB << MiB - 1 << 1024 * MiB << true;
        QTest::newRow("write error, 2 MiB free")
            << false << MiB << 4 * MiB << 4 * MiB - 1 << 2 * MiB << false;
        QTest::newRow("write error, 512 KiB free")
            << false << MiB << 4 * MiB << 4 * MiB - 1 << 512 * KiB << true;
        // The stream ends before the buffer is due for writing: the last write happens at the end.
        QTest::newRow("open range, last bytes not written")
            << false << 16 * KiB << 100 * KiB << qint64(0) << 2 * MiB << false;
    }
    void failedWrite()
    {
        QFETCH(bool, devFull);
        QFETCH(qint64, fileSizeCap);
        QFETCH(qint64, size);
        QFETCH(qint64, end);
        QFETCH(qint64, available);
        QFETCH(bool, diskFull);

        const QString file
            = devFull ? QStringLiteral("/dev/full") : dir.filePath(QStringLiteral("fail.part"));
        if (!devFull)
            QVERIFY(qv::test::preallocate(file, size, '\xEE'));
        if (available >= 0) {
            g_fakeAvailable = available;
            qv::platform::setAvailableBytesFunction(&fakeAvailable);
        }
        DownloadTask task;
        task.id = m_nextTaskId++;
        WarningCapture warnings;
        TransferHarness harness;
        {
            std::unique_ptr<FileSizeCap> cap(fileSizeCap > 0 ? new FileSizeCap(fileSizeCap) : nullptr);
            harness.launch(task, 0, url(QStringLiteral("size=%1").arg(size)), file, 0, end);
            QVERIFY(harness.waitForEndReports(1, kTimeoutMs));
        }
        const auto trace = harness.trace(task.id, 0);
        QVERIFY(!trace.ok);
        QCOMPARE(trace.error, QString::fromLatin1(curl_easy_strerror(CURLE_WRITE_ERROR)));
        QCOMPARE(harness.diskFullSignals(task.id), diskFull ? 1 : 0);
        QVERIFY(warnings.contains(
            QStringLiteral("[DL-DIAG] task %1 seg 0 WRITE-FAIL seekOk= true").arg(task.id)));
        if (devFull) {
            QCOMPARE(trace.lastBytes(), qint64(0));
            return;
        }
        const qint64 reported = trace.lastBytes();
        QVERIFY(reported >= 0 && reported <= fileSizeCap);
        QCOMPARE(qv::test::readAll(file).left(reported), TestHttpServer::content(kSeed, 0, reported));
    }
};

QV_TEST_MAIN(TestDownloadWorker)
#include "tst_downloadworker.moc"
