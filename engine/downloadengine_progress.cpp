// The 250 ms progress tick (speeds, time left, side-file saves) and the five-minute watchdog
// that fails tasks stuck in a status that promises activity.

#include "downloadengine.h"

#include "enginehost.h"
#include "platform/memory.h"
#include "tasks/downloadtask.h"

#include <QProcess>

#include <optional>

namespace {

// The sum of the segments' own counters, which may differ from task->downloaded until a tick
// copies it over.
qint64 segmentSum(const DownloadTask *task)
{
    qint64 sum = 0;
    for (const DownloadTask::Segment *seg : task->segments)
        sum += seg->downloaded;
    return sum;
}

} // namespace

// Each call counts one tick, and every fourth one saves the side file. Instant speed is the bytes
// since the last tick times 4. For example, 100000 bytes gives 400000 B/s; blended 0.25/0.75 with
// an old 200000, that makes 250000. With 1000000 bytes left, the time left is 4 s.
void DownloadEngine::onTickProgress()
{
    tickTorrentAlerts();
    ++m_saveCounter;
    const bool every4 = m_saveCounter % 4 == 0;

    QList<qint64> completedTorrents;
    const QList<qint64> ids = liveTaskIds();
    for (qint64 id : ids) {
        RunningTask *r = findRecord(id);
        DownloadTask *task = r ? r->task : nullptr;
        if (!task)
            continue;
        if (task->isTorrent) {
            tickTorrent(task, &completedTorrents);
            continue;
        }
        const int s = task->status;
        if (s == DownloadTask::Downloading || s == DownloadTask::Reconnecting || s == DownloadTask::Resuming
            || s == DownloadTask::Merging) {
            const qint64 sum = segmentSum(task);
            task->downloaded = sum;
            const std::optional<qint64> last = r->lastTickDownloaded;
            // Without a previous tick there is nothing to measure against, so the first tick
            // counts zero.
            const double inst = last ? double(sum - *last) * 4.0 : 0.0;
            r->lastTickDownloaded = sum;
            task->speed = task->speed > 0 ? 0.25 * inst + 0.75 * task->speed : inst;
            task->etaSeconds = (task->totalBytes >= 1 && task->speed > 0)
                ? qint64(double(task->totalBytes - sum) / task->speed)
                : -1;
            emit taskUpdated(id);
            if (every4)
                saveSessionMeta(task, true);
            continue;
        }
        // Idle tasks show zero speed and no time left. An update is emitted only when something
        // changed. The baseline is moved to the current count so that a restart does not read
        // saved bytes as speed.
        const bool changed = task->speed != 0 || task->etaSeconds != -1;
        task->speed = 0;
        task->etaSeconds = -1;
        r->lastTickDownloaded = task->downloaded;
        // Segments may hold bytes from earlier work that the task total does not show yet.
        if (s == DownloadTask::Queued || s == DownloadTask::Preparing) {
            const qint64 sum = segmentSum(task);
            if (sum >= 1 && sum != task->downloaded) {
                task->downloaded = sum;
                emit taskUpdated(id);
                continue;
            }
        }
        if (changed)
            emit taskUpdated(id);
    }
    for (qint64 id : std::as_const(completedTorrents))
        emit taskFinished(id, true);
    updateTorrentUploadRate();

    // A task no longer live has no next tick to measure against.
    for (auto &[id, r] : m_records) {
        if (!r.task) {
            r.lastTickDownloaded.reset();
            r.magnetWaitStart.reset();
        }
    }
}

// Work is in flight when transfers are outstanding, a probe thread or re-extraction runs, or the
// host is resolving the task.
bool DownloadEngine::isBusy(qint64 id) const
{
    const RunningTask &r = peek(id);
    if (r.outstanding.value_or(0) > 0 || r.probeThread || r.reextracting)
        return true;
    return m_host && m_host->isResolving(id);
}

// A task is failed on the second consecutive tick on which it sits in a transient state, is not
// busy and has the same byte count. A busy or non-transient task drops its baseline, restarting
// the count.
void DownloadEngine::onGcTick()
{
    // The walk is over a snapshot: receivers of taskFinished may release tasks at once.
    const QList<qint64> ids = liveTaskIds();
    for (qint64 id : ids) {
        RunningTask *r = findRecord(id);
        DownloadTask *task = r ? r->task : nullptr;
        if (!task)
            continue;
        const int s = task->status;
        const bool transient
            = s == DownloadTask::Preparing || s == DownloadTask::Reconnecting || s == DownloadTask::Resuming;
        if (task->isTorrent || !transient || isBusy(id)) {
            r->watchdogLastDownloaded.reset();
            continue;
        }
        const std::optional<qint64> seen = r->watchdogLastDownloaded;
        if (seen && *seen >= 0 && *seen == task->downloaded) {
            qWarning().noquote() << "[DownloadEngine] Watchdog: task" << id
                                 << "wedged in transient state with no progress — failing it.";
            r->watchdogLastDownloaded.reset();
            failTask(
                task, QStringLiteral("Download stalled and was stopped automatically. Resume to retry."));
            continue;
        }
        r->watchdogLastDownloaded = task->downloaded;
    }
    // The heap is trimmed once per watchdog tick, after the walk.
    qv::platform::trimHeap();
}

void DownloadEngine::setWatchdogInterval(int ms)
{
    watchdogTimer.setInterval(ms);
}
