#include "httptestcase.h"
#include "testenv.h"
#include "transferharness.h"

#include "engine/downloadmultithread.h"
#include "engine/downloadworker.h"
#include "tasks/downloadtask.h"

using namespace qv::test;

namespace {

constexpr quint64 kSeed = 11;
constexpr int kTimeoutMs = 60000;

} // namespace

class TestDownloadMultiThread : public qv::test::HttpTestCase
{
    Q_OBJECT

    QString url(const QString &query) const
    {
        return server.url(QStringLiteral("/data.bin?seed=%1&%2").arg(kSeed).arg(query));
    }

private slots:
    // 64 transfers of one task fetch a 256 MiB resource in ranges into one file together.
    void manyWorkersOneFile()
    {
        const int workers = 64;
        const qint64 size = 256 * MiB;
        const qint64 part = size / workers;
        const QString file = dir.filePath(QStringLiteral("big.part"));
        QVERIFY(qv::test::preallocate(file, size));
        DownloadTask task;
        task.id = 1;
        TransferHarness harness;
        const QString source = url(QStringLiteral("size=%1").arg(size));
        for (int i = 0; i < workers; ++i)
            harness.launch(task, i, source, file, i * part, (i + 1) * part - 1);
        QVERIFY(harness.waitForEndReports(workers, kTimeoutMs));

        for (int i = 0; i < workers; ++i) {
            const auto trace = harness.trace(task.id, i);
            QVERIFY2(trace.ok, qPrintable(trace.error));
            QCOMPARE(trace.endReports, 1);
            QCOMPARE(trace.lastBytes(), part);
        }
        QCOMPARE(task.activeWorkers.load(), 0);
        QCOMPARE(server.requests().size(), workers);
        QCOMPARE(TestHttpServer::fileSha256Hex(file), TestHttpServer::sha256Hex(size, kSeed));
    }

    // Added and removed before the loop took either request: never set up, never fetched,
    // reported once as stopped, and no longer counted as a live worker.
    void addedAndRemovedBeforeSetup()
    {
        const QString file = dir.filePath(QStringLiteral("early.part"));
        QVERIFY(qv::test::preallocate(file, 64 * KiB));
        DownloadTask task;
        task.id = 2;
        TransferHarness harness(false);
        DownloadWorker *worker
            = harness.launch(task, 0, url(QStringLiteral("size=65536")), file, 0, 64 * KiB - 1);
        harness.thread().removeWorker(worker);
        QCOMPARE(task.activeWorkers.load(), 1);
        harness.thread().start();
        QVERIFY(harness.waitForEndReports(1, kTimeoutMs));

        const auto trace = harness.trace(task.id, 0);
        QVERIFY(!trace.ok);
        QCOMPARE(trace.error, QStringLiteral("paused"));
        QVERIFY(trace.endFollowedFinalProgress);
        QCOMPARE(task.activeWorkers.load(), 0);
        QVERIFY(!worker->easyHandle());
        QCOMPARE(server.requests().size(), 0);
    }

    // Removing a running transfer ends it with one "paused" report, and so does a pause request
    // that ends the transfer before any removal; removing one whose end was already reported
    // reports nothing more.
    void removeWorkers()
    {
        const QString file = dir.filePath(QStringLiteral("remove.part"));
        QVERIFY(qv::test::preallocate(file, 4 * MiB));
        DownloadTask task;
        task.id = 3;
        DownloadTask later;
        later.id = 30;
        const QString laterFile = dir.filePath(QStringLiteral("later.part"));
        QVERIFY(qv::test::preallocate(laterFile, 1000));
        WarningCapture warnings;
        TransferHarness harness;
        const QString slowSource = url(QStringLiteral("size=4194304&rate=65536"));
        DownloadWorker *quick
            = harness.launch(task, 0, url(QStringLiteral("size=4194304")), file, 0, 64 * KiB - 1);
        DownloadWorker *removed = harness.launch(task, 1, slowSource, file, MiB, 2 * MiB - 1);
        DownloadWorker *paused = harness.launch(task, 2, slowSource, file, 2 * MiB, 3 * MiB - 1);
        QVERIFY(harness.waitForEndReports(1, kTimeoutMs));
        QVERIFY(harness.trace(task.id, 0).ok);
        QVERIFY(harness.waitForProgress({ { task.id, 1 }, { task.id, 2 } }, 0, kTimeoutMs));

        paused->requestPause();
        QVERIFY(harness.waitForEndReports(2, kTimeoutMs));
        quick->requestStop();
        harness.thread().removeWorker(quick);
        // No stop request for this one: a loaded machine could let its progress callback end the
        // transfer before the removal is handled, and this case is about the removal itself.
        harness.thread().removeWorker(removed);
        // Both removals are handled in one pass, so the running one's report means the ended
        // one's removal was handled too.
        QVERIFY(harness.waitForEndReports(3, kTimeoutMs));
        // A transfer added now is taken up by a later pass of the loop than the removals, and one
        // thread's reports arrive in order: once its report is in, a further report of the
        // removed transfers would be in as well.
        harness.launch(later, 0, url(QStringLiteral("size=1000")), laterFile, 0, 999);
        QVERIFY(harness.waitForEndReports(4, kTimeoutMs));
        QVERIFY(harness.trace(later.id, 0).ok);
        QCOMPARE(harness.endReports(), 4);
        QCOMPARE(harness.trace(task.id, 0).endReports, 1);
        for (int segment : { 1, 2 }) {
            const auto trace = harness.trace(task.id, segment);
            QVERIFY(!trace.ok);
            QCOMPARE(trace.error, QStringLiteral("paused"));
            QVERIFY(trace.endFollowedFinalProgress);
        }
        QVERIFY(warnings.contains(QStringLiteral("[DL-DIAG] task 3 seg 1 FAIL err=' cancelled '")));
        QCOMPARE(task.activeWorkers.load(), 0);
    }

    void unopenableFile()
    {
        DownloadTask task;
        task.id = 4;
        WarningCapture warnings;
        TransferHarness harness;
        harness.launch(task, 0, url(QStringLiteral("size=1000")),
            dir.filePath(QStringLiteral("missing/x.part")), 0, 999);
        QVERIFY(harness.waitForEndReports(1, kTimeoutMs));
        const auto trace = harness.trace(task.id, 0);
        QVERIFY(!trace.ok);
        QCOMPARE(trace.error, QStringLiteral("Failed to initialize CURL easy handle"));
        QVERIFY(warnings.contains(QStringLiteral("[DownloadWorker] Cannot open file:")));
        QCOMPARE(task.activeWorkers.load(), 0);
        QCOMPARE(server.requests().size(), 0);
    }

    // Stopping the thread (the engine is going away) ends running transfers locally: each worker
    // finishes and gives its last progress, but the thread reports no end.
    void stopWithTransfersRunning()
    {
        const QString file = dir.filePath(QStringLiteral("stop.part"));
        QVERIFY(qv::test::preallocate(file, 3 * MiB));
        DownloadTask task;
        task.id = 5;
        WarningCapture warnings;
        TransferHarness harness;
        const QString source = url(QStringLiteral("size=3145728&rate=65536"));
        QList<QPair<qint64, int>> keys;
        for (int i = 0; i < 3; ++i) {
            harness.launch(task, i, source, file, i * MiB, (i + 1) * MiB - 1);
            keys.append({ task.id, i });
        }
        QVERIFY(harness.waitForProgress(keys, 0, kTimeoutMs));
        harness.thread().requestStop();
        QVERIFY(harness.thread().wait(kTimeoutMs));
        // The thread has ended: all it posted is queued by now.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(harness.endReports(), 0);
        QCOMPARE(task.activeWorkers.load(), 0);
        for (const auto &key : std::as_const(keys))
            QCOMPARE(harness.trace(key.first, key.second).lastRate, 0.0);
        QVERIFY(warnings.contains(QStringLiteral("FAIL err=' thread stopped '")));
    }
};

QV_TEST_MAIN(TestDownloadMultiThread)
#include "tst_downloadmultithread.moc"
