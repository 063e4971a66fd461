/*
 * Drives download workers on a real DownloadMultiThread and records what they report, so tests can
 * check timing and outcomes. Workers built by makeWorker send progress and disk-full reports, and
 * the thread sends finish reports, to slots that fill per (task, segment) traces stamped with the
 * harness clock. The wait methods process events until enough reports arrive, and rate reads
 * throughput from the recorded traces. WarningCapture swaps in a process-wide message handler that
 * keeps warnings in a mutex-guarded list.
 */
#include "transferharness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace qv::test {

TransferHarness::TransferHarness(bool startThread)
    : m_thread(std::make_unique<DownloadMultiThread>())
{
    // Connected before the thread starts, so no finish report is missed; the clock starts here, so
    // every trace time is measured from construction.
    connect(m_thread.get(), &DownloadMultiThread::workerFinished, this, &TransferHarness::onWorkerFinished);
    m_clock.start();
    if (startThread)
        m_thread->start();
}

TransferHarness::~TransferHarness()
{
    // Stop the transfers before the workers (children of this object) go away.
    m_thread.reset();
}

DownloadWorker *TransferHarness::makeWorker(DownloadTask &task, int segment, const QString &url,
    const QString &file, qint64 start, qint64 end, qint64 baseBytes)
{
    // The counter is raised before the worker exists, and the worker gets a pointer to it, so it
    // counts as live even if it is never launched.
    task.activeWorkers.fetch_add(1);
    auto *worker = new DownloadWorker(task.id, segment, url, file, start, end, task.cookies, task.headersJson,
        &globalLimit, &task.activeWorkers, &task.speedLimitBps, this, baseBytes, &task.fileMutex);
    // The connections are queued, so these reports reach the slots through this object's event
    // loop and are handled on its thread.
    connect(worker, &DownloadWorker::progress, this, &TransferHarness::onProgress, Qt::QueuedConnection);
    connect(worker, &DownloadWorker::diskFull, this, &TransferHarness::onDiskFull, Qt::QueuedConnection);
    return worker;
}

DownloadWorker *TransferHarness::launch(DownloadTask &task, int segment, const QString &url,
    const QString &file, qint64 start, qint64 end, qint64 baseBytes)
{
    DownloadWorker *worker = makeWorker(task, segment, url, file, start, end, baseBytes);
    m_thread->addWorker(worker);
    return worker;
}

bool TransferHarness::waitForEndReports(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Counts end reports over all workers, not per worker. Processing events in slices of at most
    // 20 ms lets queued reports be delivered.
    while (m_endReports < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return m_endReports >= count;
}

bool TransferHarness::waitForProgress(const QList<QPair<qint64, int>> &keys, qint64 bytes, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    const auto reached = [&] {
        for (const auto &key : keys) {
            // The check is strict, and a transfer with no report has lastBytes -1, so it never
            // passes. An empty key list passes at once.
            if (m_traces.value(key).lastBytes() <= bytes)
                return false;
        }
        return true;
    };
    while (!reached() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return reached();
}

double TransferHarness::rate(const QList<QPair<qint64, int>> &keys, qint64 fromMs, qint64 toMs) const
{
    double total = 0;
    for (const auto &key : keys) {
        const auto &reports = m_traces.value(key).progress;
        const QPair<qint64, qint64> *first = nullptr;
        const QPair<qint64, qint64> *last = nullptr;
        for (const auto &report : reports) {
            if (report.first < fromMs || report.first > toMs)
                continue;
            if (!first)
                first = &report;
            last = &report;
        }
        // Reports at 100 ms with 0 bytes and 600 ms with 500000 bytes give 500000 * 1000 / 500 =
        // 1,000,000 bytes per second. A key with fewer than two distinct report times inside the
        // window adds nothing.
        if (first && last && last->first > first->first)
            total += double(last->second - first->second) * 1000.0 / double(last->first - first->first);
    }
    return total;
}

void TransferHarness::onProgress(qlonglong taskId, int segment, qlonglong bytes, double bps)
{
    // operator[] creates the trace on its first report.
    WorkerTrace &trace = m_traces[{ taskId, segment }];
    trace.progress.append({ m_clock.elapsed(), bytes });
    trace.lastRate = bps;
}

void TransferHarness::onDiskFull(qlonglong taskId)
{
    ++m_diskFullByTask[taskId];
}

void TransferHarness::onWorkerFinished(qlonglong taskId, int segment, bool ok, const QString &error)
{
    WorkerTrace &trace = m_traces[{ taskId, segment }];
    ++trace.endReports;
    trace.ok = ok;
    trace.error = error;
    // lastRate starts at -1, so the flag is set only when the last report before the end carried
    // rate 0.0.
    trace.endFollowedFinalProgress = !trace.progress.isEmpty() && trace.lastRate == 0.0;
    ++m_endReports;
}

bool preallocate(const QString &path, qint64 size, char fill)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (fill == 0)
        return file.resize(size);
    const QByteArray block(1024 * 1024, fill);
    // A 1.5 MiB file is written as 1 MiB then 0.5 MiB; size 0 leaves an empty file.
    for (qint64 left = size; left > 0; left -= block.size()) {
        if (file.write(block.constData(), qMin<qint64>(left, block.size())) < 0)
            return false;
    }
    return true;
}

namespace {

// Shared by every WarningCapture, since Qt has one message handler per process.
QMutex g_captureMutex;
QStringList g_captured;
QtMessageHandler g_previousHandler = nullptr;

void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Warnings are kept under the mutex whatever thread logs them; every other message type goes
    // to the handler that was active before.
    if (type == QtWarningMsg) {
        QMutexLocker lock(&g_captureMutex);
        g_captured.append(message);
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

WarningCapture::WarningCapture()
{
    QMutexLocker lock(&g_captureMutex);
    // Each new capture starts from an empty list.
    g_captured.clear();
    g_previousHandler = qInstallMessageHandler(captureHandler);
}

WarningCapture::~WarningCapture()
{
    qInstallMessageHandler(g_previousHandler);
}

QStringList WarningCapture::messages() const
{
    QMutexLocker lock(&g_captureMutex);
    return g_captured;
}

bool WarningCapture::contains(const QString &text) const
{
    // Scans a copy, so the mutex is not held during the search.
    const QStringList all = messages();
    for (const QString &message : all) {
        if (message.contains(text))
            return true;
    }
    return false;
}

} // namespace qv::test
