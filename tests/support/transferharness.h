#pragma once

#include "engine/downloadmultithread.h"
#include "engine/downloadworker.h"
#include "tasks/downloadtask.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

namespace qv::test {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * 1024;

// What a test sees of one segment transfer on the GUI thread.
struct WorkerTrace
{
    QList<QPair<qint64, qint64>> progress; // (ms since the harness started, bytes) of each report
    double lastRate = -1;
    int endReports = 0;
    bool ok = false;
    QString error;
    bool endFollowedFinalProgress = false; // the last progress before the end report had rate 0.0

    qint64 lastBytes() const { return progress.isEmpty() ? -1 : progress.last().second; }
};

// Runs workers on a real transfer thread the way the engine does and records every report.
class TransferHarness : public QObject
{
    Q_OBJECT
public:
    explicit TransferHarness(bool startThread = true);
    ~TransferHarness() override;

    DownloadMultiThread &thread() { return *m_thread; }
    std::atomic<qint64> globalLimit { 0 };

    // A worker for a segment of `task`, built as the engine builds it (the task's cookies,
    // headers, limit, live-worker counter and file mutex), counted among the task's live workers.
    DownloadWorker *makeWorker(DownloadTask &task, int segment, const QString &url, const QString &file,
        qint64 start, qint64 end, qint64 baseBytes = 0);
    DownloadWorker *launch(DownloadTask &task, int segment, const QString &url, const QString &file,
        qint64 start, qint64 end, qint64 baseBytes = 0);

    WorkerTrace trace(qint64 taskId, int segment) const { return m_traces.value({ taskId, segment }); }
    int endReports() const { return m_endReports; }
    int diskFullSignals(qint64 taskId) const { return m_diskFullByTask.value(taskId); }
    bool waitForEndReports(int count, int timeoutMs);
    // Waits until every listed transfer has reported progress past `bytes`.
    bool waitForProgress(const QList<QPair<qint64, int>> &keys, qint64 bytes, int timeoutMs);
    qint64 elapsedMs() const { return m_clock.elapsed(); }
    // Summed receive rate of the listed transfers between two moments, each taken from its own
    // reports nearest inside that window, so report timing does not skew it.
    double rate(const QList<QPair<qint64, int>> &keys, qint64 fromMs, qint64 toMs) const;

private slots:
    void onProgress(qlonglong taskId, int segment, qlonglong bytes, double bps);
    void onDiskFull(qlonglong taskId);
    void onWorkerFinished(qlonglong taskId, int segment, bool ok, const QString &error);

private:
    std::unique_ptr<DownloadMultiThread> m_thread;
    QHash<QPair<qint64, int>, WorkerTrace> m_traces;
    QHash<qint64, int> m_diskFullByTask;
    int m_endReports = 0;
    QElapsedTimer m_clock;
};

// A file of `size` bytes filled with `fill` (0: sparse, as the engine preallocates).
bool preallocate(const QString &path, qint64 size, char fill = 0);

// Collects the warnings logged from any thread while it lives, instead of printing them.
class WarningCapture
{
public:
    WarningCapture();
    ~WarningCapture();
    WarningCapture(const WarningCapture &) = delete;
    WarningCapture &operator=(const WarningCapture &) = delete;

    QStringList messages() const;
    bool contains(const QString &text) const;
};

} // namespace qv::test
