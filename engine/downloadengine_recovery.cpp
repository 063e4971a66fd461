// What a failed transfer calls for beyond a plain retry: a server that refuses parallel ranges,
// a source that changed, an expired or missing link, a video source that keeps failing, or a
// full disk. Every outcome keeps what the user already downloaded.

#include "downloadengine.h"

#include "downloadmultithread.h"
#include "downloadworker.h"

#include "enginehost.h"
#include "tasks/downloadtask.h"
#include "tasks/taskflags.h"

#include <QFile>

#include <utility>

namespace {

bool isLinkClass(int code)
{
    return code == 401 || code == 403 || code == 410;
}

} // namespace

void DownloadEngine::requestUrlRefresh(DownloadTask *task)
{
    if (m_host)
        m_host->askForFreshLink(task->id, task->url, task->errorText);
}

// Pauses a task whose source no longer matches its partial data, keeping the data, and asks
// the user for a fresh link.
void DownloadEngine::pauseForChangedSource(DownloadTask *task)
{
    task->setProperty(qv::taskflag::kResumingPartial, QVariant());
    stopWorkers(task->id);
    task->status = DownloadTask::Paused;
    task->speed = 0;
    task->errorText = tr("The download link may have changed. Refresh it to continue from where it stopped.");
    announceState(task);
    requestUrlRefresh(task);
}

// Stops the task's transfers after an outcome was decided.
void DownloadEngine::stopAndSettle(DownloadTask *task)
{
    stopWorkers(task->id);
    settleIfIdle(task);
}

bool DownloadEngine::handleTransferFailure(DownloadTask *task, int segIdx, const QString &err)
{
    Q_UNUSED(err);
    const qint64 id = task->id;
    DownloadWorker *worker = nullptr;
    const QList<DownloadWorker *> list = peek(id).workers;
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        if ((*it)->segmentIndex() == segIdx) {
            worker = *it;
            break;
        }
    }
    if (!worker)
        return false;

    // No retry mends a link that is not http or https, a malformed address, a redirect loop or
    // an untrusted certificate: the task fails at once with the cause, keeping its data.
    const QString permanent = worker->permanentFailure();
    if (!permanent.isEmpty()) {
        qWarning().noquote() << "[DownloadEngine] task" << id << "seg" << segIdx
                             << "cannot succeed:" << permanent;
        task->setProperty(qv::taskflag::kHardFail, true);
        task->errorText = permanent;
        announceState(task);
        stopAndSettle(task);
        return true;
    }

    // An answer about another file than the planned one: the source changed under the download.
    if (worker->refusal() == DownloadWorker::Refusal::SourceChanged && !task->isTorrent) {
        qWarning().noquote() << "[DownloadEngine] task" << id << "seg" << segIdx << worker->refusalText()
                             << "— source changed; preserving partial and requesting URL refresh.";
        pauseForChangedSource(task);
        settleIfIdle(task);
        return true;
    }

    if (worker->rangeNotHonored() && !task->isTorrent) {
        const int segCount = int(task->segments.size());
        const int cap = peek(id).connectionCap.value_or(segCount);
        const int overflow = ++record(id).rangeOverflowCount;
        if (segCount > 1 && task->supportsRanges && cap > 1 && overflow <= 4 * segCount + 8) {
            const int running = outstandingCount(id) - int(peek(id).pendingSegments.size());
            const int newCap = qMax(1, qMin(qMax(1, running), cap));
            record(id).connectionCap = newCap;
            qWarning().noquote() << "[DownloadEngine] task" << id << "seg" << segIdx
                                 << "HTTP 200 on a concurrent ranged request — host caps range connections;"
                                 << "throttling to" << newCap << "and re-queuing (progress kept). overflow#"
                                 << overflow;
            QList<DownloadWorker *> &mine = record(id).workers;
            QList<DownloadWorker *> dropped;
            for (qsizetype i = mine.size() - 1; i >= 0; --i) {
                if (mine.at(i)->segmentIndex() == segIdx)
                    dropped.append(mine.takeAt(i));
            }
            multiThread->disposeWorkers(dropped);
            record(id).outstanding = outstandingCount(id) + 1;
            record(id).pendingSegments.append(segIdx);
            if (task->status != DownloadTask::Downloading) {
                task->status = DownloadTask::Downloading;
                emit taskStateChanged(id);
            }
            emit taskUpdated(id);
            launchPendingSegments(id);
            return true;
        }
        if (task->property(qv::taskflag::kResumingPartial).toBool() && task->downloaded > 0
            && !taskIsYoutube(task)) {
            qWarning().noquote()
                << "[DownloadEngine] task" << id
                << "got HTTP 200 while resuming a partial — source changed; preserving partial and "
                   "requesting URL refresh.";
            pauseForChangedSource(task);
            settleIfIdle(task);
            return true;
        }
        qWarning().noquote()
            << "[DownloadEngine] task" << id
            << "HTTP 200 on a ranged request at concurrency<=1 — server does not honor ranges; "
               "restarting single-stream from zero.";
        stopWorkers(id);
        RunningTask &r = record(id);
        r.restartFromZero = true;
        task->setProperty(qv::taskflag::kForceNoRanges, true);
        r.connectionCap.reset();
        r.rangeOverflowCount = 0;
        // The dropped queue no longer counts as outstanding.
        const int queued = int(std::exchange(r.pendingSegments, {}).size());
        r.outstanding = qMax(0, r.outstanding.value_or(0) - queued);
        task->clearSegments();
        removeTaskFiles(task, true);
        task->totalBytes = 0;
        task->downloaded = 0;
        task->httpValidator.clear();
        task->status = DownloadTask::Reconnecting;
        announceState(task);
        settleIfIdle(task);
        return true;
    }

    const int code = worker->responseCode();
    // A resumed range the server calls unsatisfiable means the file behind the link is no
    // longer the one the partial data came from; retrying cannot mend that.
    if (code == 416 && !task->isTorrent) {
        qWarning().noquote() << "[DownloadEngine] task" << id
                             << "got HTTP 416 for a resumed range — source changed; preserving partial and "
                                "requesting URL refresh.";
        pauseForChangedSource(task);
        settleIfIdle(task);
        return true;
    }

    if ((isLinkClass(code) || code == 404) && !peek(id).reextracting
        && !task->property(qv::taskflag::kHardFail).toBool()) {
        const int reextracts = task->property(qv::taskflag::kReextractCount).toInt();
        if (isLinkClass(code) && isYoutubeReextractable(task) && reextracts <= 2) {
            startReextraction(task, QStringLiteral("Source link expired — refreshing…"));
            return true;
        }
        if (tryQualityFallback(task)) {
            stopAndSettle(task);
            return true;
        }
        task->setProperty(qv::taskflag::kHardFail, true);
        task->errorText = code == 404
            ? QStringLiteral("Source not found (HTTP 404).")
            : QStringLiteral("Download link is no longer valid (HTTP %1) — it may have expired. Re-add the "
                             "download to refresh it.")
                  .arg(code);
        announceState(task);
        if (isLinkClass(code))
            requestUrlRefresh(task);
        stopAndSettle(task);
        return true;
    }
    return false;
}

// Stops the task's transfers so that, once they have ended, its media URL is extracted again.
void DownloadEngine::startReextraction(DownloadTask *task, const QString &notice)
{
    task->setProperty(
        qv::taskflag::kReextractCount, task->property(qv::taskflag::kReextractCount).toInt() + 1);
    record(task->id).reextracting = true;
    task->status = DownloadTask::Reconnecting;
    task->errorText = notice;
    announceState(task);
    stopAndSettle(task);
}

bool DownloadEngine::handleRepeatedFailure(DownloadTask *task)
{
    if (task->property(qv::taskflag::kReextractCount).toInt() <= 2 && !peek(task->id).reextracting) {
        startReextraction(task, QStringLiteral("Connection lost — refreshing source…"));
        return true;
    }
    if (tryQualityFallback(task)) {
        stopAndSettle(task);
        return true;
    }
    return false;
}

void DownloadEngine::onWorkerDiskFull(qlonglong taskId)
{
    DownloadTask *task = peek(taskId).task;
    if (!task || task->status == DownloadTask::Paused || task->status == DownloadTask::Cancelled
        || task->property(qv::taskflag::kDiskFull).toBool())
        return;
    task->setProperty(qv::taskflag::kDiskFull, true);
    task->errorText = tr("Not enough disk space");
    task->setProperty(qv::taskflag::kHardFail, true);
    stopWorkers(task->id);
    task->status = DownloadTask::Reconnecting;
    announceState(task);
}

// A failure that retries cannot mend. The partial data and its side file stay, so that a fresh
// link or freed disk space lets the download continue where it stopped.
void DownloadEngine::finishHardFailure(DownloadTask *task)
{
    task->setProperty(qv::taskflag::kHardFail, false);
    task->setProperty(qv::taskflag::kDiskFull, false);
    task->status = DownloadTask::Failed;
    saveSessionMeta(task);
    announceState(task);
    emit taskFinished(task->id, false);
}

// Runs the completion steps at once when the report just handled was the task's last running
// transfer (only queued segments, or none, are left).
void DownloadEngine::settleIfIdle(DownloadTask *task)
{
    const qint64 id = task->id;
    const int queued = int(peek(id).pendingSegments.size());
    if (outstandingCount(id) - queued > 0)
        return;
    RunningTask &r = record(id);
    r.pendingSegments.clear();
    r.outstanding = 0;
    completeTask(task, false, QString());
}
