// The 250 ms progress tick (speeds, time left, side-file saves) and the five-minute watchdog
// that fails tasks stuck in a status that promises activity.

#include "downloadengine.h"

#include "enginehost.h"
#include "platform/memory.h"
#include "tasks/downloadtask.h"

#include <QProcess>

namespace {

qint64 segmentSum(const DownloadTask *task)
{
    qint64 sum = 0;
    for (const DownloadTask::Segment *seg : task->segments)
        sum += seg->downloaded;
    return sum;
}

template <typename Hash> void shrink(Hash &hash)
{
    if (hash.capacity() > hash.size())
        hash.squeeze();
}

} // namespace

void DownloadEngine::onTickProgress()
{
    tickTorrentAlerts();
    ++m_saveCounter;
    const bool every4 = m_saveCounter % 4 == 0;

    QList<qint64> completedTorrents;
    const QList<qint64> ids = tasks.keys();
    for (qint64 id : ids) {
        DownloadTask *task = tasks.value(id);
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
            const auto last = lastTickDownloaded.constFind(id);
            const double inst
                = last != lastTickDownloaded.constEnd() ? double(sum - last.value()) * 4.0 : 0.0;
            lastTickDownloaded.insert(id, sum);
            task->speed = task->speed > 0 ? 0.25 * inst + 0.75 * task->speed : inst;
            task->etaSeconds = (task->totalBytes >= 1 && task->speed > 0)
                ? qint64(double(task->totalBytes - sum) / task->speed)
                : -1;
            emit taskUpdated(id);
            if (every4)
                saveSessionMeta(task);
            continue;
        }
        const bool changed = task->speed != 0 || task->etaSeconds != -1;
        task->speed = 0;
        task->etaSeconds = -1;
        lastTickDownloaded.insert(id, task->downloaded);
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

    for (auto it = lastTickDownloaded.begin(); it != lastTickDownloaded.end();) {
        if (tasks.contains(it.key()))
            ++it;
        else
            it = lastTickDownloaded.erase(it);
    }
    for (auto it = magnetWaitStart.begin(); it != magnetWaitStart.end();) {
        if (tasks.contains(it.key()))
            ++it;
        else
            it = magnetWaitStart.erase(it);
    }
}

bool DownloadEngine::isBusy(qint64 id) const
{
    if (outstandingSegments.value(id) > 0 || probeThreads.contains(id) || reextractingTasks.contains(id))
        return true;
    return m_host && m_host->isResolving(id);
}

void DownloadEngine::onGcTick()
{
    // The walk is over a snapshot: receivers of taskFinished may release tasks at once.
    const QList<qint64> ids = tasks.keys();
    for (qint64 id : ids) {
        DownloadTask *task = tasks.value(id);
        if (!task)
            continue;
        const int s = task->status;
        const bool transient
            = s == DownloadTask::Preparing || s == DownloadTask::Reconnecting || s == DownloadTask::Resuming;
        if (task->isTorrent || !transient || isBusy(id)) {
            watchdogLastDownloaded.remove(id);
            continue;
        }
        const auto seen = watchdogLastDownloaded.constFind(id);
        if (seen != watchdogLastDownloaded.constEnd() && seen.value() >= 0
            && seen.value() == task->downloaded) {
            qWarning().noquote() << "[DownloadEngine] Watchdog: task" << id
                                 << "wedged in transient state with no progress — failing it.";
            watchdogLastDownloaded.remove(id);
            failTask(
                task, QStringLiteral("Download stalled and was stopped automatically. Resume to retry."));
            continue;
        }
        watchdogLastDownloaded.insert(id, task->downloaded);
    }
    shrink(watchdogLastDownloaded);
    shrink(workers);
    shrink(outstandingSegments);
    shrink(stoppingTasks);
    shrink(rebeginAfterStop);
    shrink(probeThreads);
    qv::platform::trimHeap();
}

void DownloadEngine::setWatchdogInterval(int ms)
{
    watchdogTimer.setInterval(ms);
}
