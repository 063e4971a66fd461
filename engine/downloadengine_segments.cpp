// Running a task's segments: launching workers up to the connection cap, gathering their
// progress, retrying failed transfers with back-off, and the steps that run when the task's
// last outstanding segment has reported.

#include "downloadengine.h"

#include "downloadmultithread.h"
#include "downloadworker.h"

#include "tasks/downloadtask.h"
#include "tasks/taskflags.h"

#include <QFile>

#include <utility>

namespace {

// Drives one HTTP task's transfers from launch to end. launchSegments starts workers up to the
// connection cap and queues the rest. Each worker's progress lands in its segment, and each
// finished transfer is reported to onWorkerFinished. That method launches queued segments, retries
// failures after a back-off timer, or hands over to completeTask once the last outstanding report
// is in. The per-task record shared by these methods holds the outstanding count (running, queued
// and waiting retries alike), the pending queue, the workers and the stopping flag. completeTask
// resets that run state, then fails, restarts, finalizes, pauses or re-resolves the task.
const QString kPaused = QStringLiteral("paused");
// Error texts that mark a report as a stop rather than a failure; kAborted is not one of them, so
// an aborted report goes through the failure path unless the task is stopping.
const QString kStoppedWord = QStringLiteral("stopped");
const QString kAborted = QStringLiteral("aborted");

// The size of one stream of the task as planned: one past its furthest segment end, or -1 when
// a segment of it is open-ended (the size was unknown).
qint64 plannedStreamSize(const DownloadTask *task, bool audio)
{
    // Starting at -1 means a stream with no segments at all also reads as unknown.
    qint64 size = -1;
    for (const DownloadTask::Segment *seg : task->segments) {
        if (seg->isAudio != audio)
            continue;
        // planSegments gives an unknown size an end of 0, so such a segment counts as open-ended
        // as well.
        if (seg->end <= 0)
            return -1;
        // Example: segments of one stream ending at 499 and 999 give 1000.
        size = qMax(size, seg->end + 1);
    }
    return size;
}

} // namespace

void DownloadEngine::launchSegments(DownloadTask *task)
{
    const qint64 id = task->id;
    // Cleared first, because a stale stopping flag would make every report of this run be handled
    // as a stop.
    record(id).stopping = false;
    announceState(task);

    QList<int> incomplete;
    for (int i = 0; i < task->segments.size(); ++i) {
        if (!task->segments.at(i)->isComplete())
            incomplete.append(i);
    }
    // With every segment already complete there is nothing to transfer, so the task goes straight
    // to finalizing.
    if (incomplete.isEmpty()) {
        finalizeTask(task);
        return;
    }

    const int count = int(incomplete.size());
    // With no cap stored, every incomplete segment gets a worker; the floor of 1 keeps a cap of 0
    // from launching nothing. Example: 8 incomplete and cap 3 give 3 workers and 5 queued.
    const int cap = peek(id).connectionCap.value_or(count);
    const int n = qMax(1, qMin(count, cap));

    // Workers of an earlier launch have all reported by now; they are disposed of here so a
    // relaunch never leaks them.
    deleteWorkersOf(id);
    record(id).pendingSegments.clear();
    // outstanding also counts the queued segments, so the task cannot complete while they wait;
    // activeWorkers counts only those really running.
    record(id).outstanding = count;
    task->activeWorkers.store(n);

    if (n < count)
        qInfo().noquote() << "[DownloadEngine] task" << id << "launching" << n << "of" << count
                          << "segments (range-connection cap" << cap << ")";
    for (int i = 0; i < count; ++i) {
        if (i < n)
            launchOneSegment(task, incomplete.at(i));
        else
            record(id).pendingSegments.append(incomplete.at(i));
    }
}

// Builds a worker that continues its segment at start + downloaded and writes into the stream's
// data file: the temporary audio file, the temporary video file, or the final path plus .part. The
// worker is added to the task's record, so stopWorkers, saveSessionMeta and completeTask can reach
// it.
DownloadWorker *DownloadEngine::createWorker(DownloadTask *task, int index)
{
    const DownloadTask::Segment *seg = task->segments.at(index);
    QString url;
    QString file;
    if (seg->isAudio) {
        url = task->audioUrl;
        file = task->tempAudioPath;
    } else {
        url = task->url;
        file = task->isVideoDownload ? task->tempVideoPath : task->fullPath() + QStringLiteral(".part");
    }
    // onWorkerProgress stores reported bytes straight into seg->downloaded, so the worker is given
    // the segment's current count rather than starting from zero.
    auto *worker = new DownloadWorker(task->id, index, url, file, seg->start + seg->downloaded, seg->end,
        task->cookies, task->headersJson, &globalSpeedLimit, &task->activeWorkers, &task->speedLimitBps, this,
        seg->downloaded, &task->fileMutex);
    if (m_stallTimeoutSec > 0)
        worker->setStallTimeout(m_stallTimeoutSec);
    // The stored validator is the main stream's (the audio stream's only when the main one had
    // none), so an audio transfer is not held to it.
    if (!seg->isAudio)
        worker->setValidator(task->httpValidator);
    worker->setPlannedSize(plannedStreamSize(task, seg->isAudio));
    worker->setOriginUrl(forwardingOriginUrl(task));
    // Queued connections make the reports run in the engine's own thread, through its event loop.
    connect(worker, &DownloadWorker::progress, this, &DownloadEngine::onWorkerProgress, Qt::QueuedConnection);
    // Retried transfers report a full disk too: a retry after freeing nothing fills it again.
    connect(worker, &DownloadWorker::diskFull, this, &DownloadEngine::onWorkerDiskFull, Qt::QueuedConnection);
    record(task->id).workers.append(worker);
    return worker;
}

void DownloadEngine::launchOneSegment(DownloadTask *task, int index)
{
    // Counts are not touched here: every caller sets outstanding and activeWorkers itself.
    multiThread->addWorker(createWorker(task, index));
}

// Starts queued segments while the number running stays under the cap. It does nothing once the
// run is stopping, paused or cancelled, or when the task is gone.
void DownloadEngine::launchPendingSegments(qint64 taskId)
{
    DownloadTask *task = peek(taskId).task;
    if (peek(taskId).pendingSegments.isEmpty() || !task || peek(taskId).stopping
        || task->status == DownloadTask::Paused || task->status == DownloadTask::Cancelled)
        return;
    // Without a stored cap, the segment count serves as the cap, which holds nothing back.
    const int cap = peek(taskId).connectionCap.value_or(int(task->segments.size()));
    // Launching only adds workers to the record: the queue stays where it is.
    QList<int> &queue = record(taskId).pendingSegments;
    while (!queue.isEmpty()) {
        // outstanding includes the entries still queued, so subtracting them gives the number
        // running. Example: outstanding 7 after a report, 5 queued and cap 3 leave 2 running, so
        // one more starts.
        if (outstandingCount(taskId) - queue.size() >= cap)
            return;
        const int index = queue.takeFirst();
        if (index >= 0 && index < task->segments.size() && !task->segments.at(index)->isComplete()) {
            task->activeWorkers.fetch_add(1);
            launchOneSegment(task, index);
        } else {
            // A queued index that is out of range or already complete will never report, so its
            // share of outstanding is taken away.
            record(taskId).outstanding = qMax(0, outstandingCount(taskId) - 1);
        }
    }
}

// Stores a worker's byte count for its segment and moves the task to Downloading when data first
// flows; the speed argument is not used.
void DownloadEngine::onWorkerProgress(qlonglong taskId, int segIdx, qlonglong bytes, double)
{
    DownloadTask *task = peek(taskId).task;
    if (!task || segIdx < 0 || segIdx >= task->segments.size())
        return;
    DownloadTask::Segment *seg = task->segments.at(segIdx);
    const qint64 previous = seg->downloaded;
    seg->downloaded = bytes;
    // Once more than 2097151 bytes have arrived since the last retry, the retry count, which
    // drives the back-off and the re-extract limit, starts over.
    if (seg->retryCount > 0 && bytes - seg->downloadedAtLastRetry > 2097151)
        seg->retryCount = 0;
    const bool starting
        = bytes > 0 && (task->status == DownloadTask::Preparing || task->status == DownloadTask::Resuming);
    // While Reconnecting, only growth past the stored count counts, because a retried worker's
    // first report may only repeat what was already there.
    const bool reconnected = bytes > previous && task->status == DownloadTask::Reconnecting;
    if (starting || reconnected) {
        task->status = DownloadTask::Downloading;
        announceState(task);
    }
}

// Marks the run as stopping, asks each worker to stop and takes it off the multithread runner. The
// workers stay in the record until deleteWorkersOf or completeTask disposes of them, and their
// final reports arrive with stopping set.
void DownloadEngine::stopWorkers(qint64 id)
{
    record(id).stopping = true;
    // A copy, so the loop walks a fixed list.
    const QList<DownloadWorker *> running = peek(id).workers;
    for (DownloadWorker *w : running) {
        w->requestStop();
        multiThread->removeWorker(w);
    }
}

void DownloadEngine::deleteWorkersOf(qint64 id)
{
    RunningTask *r = findRecord(id);
    if (r)
        multiThread->disposeWorkers(std::exchange(r->workers, {}));
}

void DownloadEngine::onWorkerFinished(qlonglong taskId, int segIdx, bool ok, QString err)
{
    // Each report takes one off outstanding. When no count is set, the report still goes on as the
    // last one if the task or a retiring task exists; otherwise it is dropped.
    int remaining = 0;
    const RunningTask &seen = peek(taskId);
    if (seen.outstanding)
        remaining = *seen.outstanding - 1;
    else if (!seen.task && !seen.retiring)
        return;
    record(taskId).outstanding = remaining;

    // A retiring task only waits for its last report before its files and record are removed.
    if (peek(taskId).retiring) {
        if (remaining <= 0)
            cleanupRetiredTask(taskId);
        return;
    }
    DownloadTask *task = peek(taskId).task;
    if (!task)
        return;
    const bool stopping = peek(taskId).stopping;
    const bool stopWord = err == kPaused || err == kStoppedWord;

    // A transfer that ended cleanly before its range was complete (a server answering a range
    // with fewer bytes) has not done its work: it is retried from where it stopped rather than
    // counted as done and finished into a file with a hole.
    if (ok && !stopping && segIdx >= 0 && segIdx < task->segments.size()) {
        const DownloadTask::Segment *seg = task->segments.at(segIdx);
        // An end of 0 marks an open-ended segment, whose completeness cannot be judged from its
        // range.
        if (seg->end >= 1 && !seg->isComplete()) {
            ok = false;
            err = QStringLiteral("Transfer ended before its range was complete");
        }
    }

    // On a stop the queued segments will never run, so their share leaves outstanding. Example: 6
    // left after this report with 4 queued leaves 2.
    if (stopping || stopWord) {
        const int queued = int(peek(taskId).pendingSegments.size());
        if (queued > 0) {
            record(taskId).pendingSegments.clear();
            remaining = qMax(0, outstandingCount(taskId) - queued);
            record(taskId).outstanding = remaining;
        }
    }

    if (stopping || ok) {
        // A clean success pulls in queued work. The task completes only if nothing is outstanding
        // afterwards; otherwise a success or stop waits for the remaining reports.
        if (ok && err.isEmpty() && !peek(taskId).pendingSegments.isEmpty()) {
            launchPendingSegments(taskId);
            if (outstandingCount(taskId) > 0)
                return;
        } else if (remaining > 0) {
            return;
        }
        // Reached by the last report of a successful run, or by a stopped one once no reports
        // remain.
        completeTask(task, ok, err);
        return;
    }

    if (!stopWord) {
        // handleTransferFailure may take over the failure entirely, in which case nothing else
        // happens here.
        if (handleTransferFailure(task, segIdx, err))
            return;
        if (segIdx >= 0 && segIdx < task->segments.size()) {
            // This branch always retries a task that cannot be re-extracted. A re-extractable one
            // is retried while its retryCount is at most 4, after which handleRepeatedFailure
            // decides.
            if (!isYoutubeReextractable(task) || task->segments.at(segIdx)->retryCount <= 4) {
                scheduleRetry(task, segIdx);
                return;
            }
            if (handleRepeatedFailure(task))
                return;
        }
    }

    // A failure that is not retried stops the sibling transfers, and the task completes when the
    // last of them reports; after a stop word the siblings are already ending.
    if (outstandingCount(taskId) > 0) {
        if (!stopWord)
            stopWorkers(taskId);
        return;
    }
    completeTask(task, ok, err);
}

// Retries a failed segment after a delay that doubles with each retry. retryCount 1 to 5 gives 1,
// 2, 4, 8 and 16 units; from the sixth retry on it stays at 30 (2^5 = 32, capped). Each unit is
// m_retryUnitMs milliseconds.
void DownloadEngine::scheduleRetry(DownloadTask *task, int index)
{
    DownloadTask::Segment *seg = task->segments.at(index);
    seg->retryCount += 1;
    // onWorkerProgress measures new progress against this mark to decide when the count resets.
    seg->downloadedAtLastRetry = seg->downloaded;
    const int exponent = qMin(seg->retryCount - 1, 5);
    const int delaySec = qMin(1 << exponent, 30);

    task->status = DownloadTask::Reconnecting;
    announceState(task);
    const qint64 id = task->id;
    // The waiting retry counts as an outstanding report and an active worker, so the task cannot
    // complete while the timer runs; onRetryTimer takes both back.
    record(id).outstanding = outstandingCount(id) + 1;
    task->activeWorkers.fetch_add(1);

    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(delaySec * m_retryUnitMs);
    record(id).retryTimers.append(timer);
    connect(timer, &QTimer::timeout, this, [this, id, index, timer] { onRetryTimer(id, index, timer); });
    timer->start();
}

// Runs when a retry's delay ends: it drops the timer, then either reports the retry as ended or
// starts the new transfer.
void DownloadEngine::onRetryTimer(qint64 id, int index, QTimer *timer)
{
    if (RunningTask *r = findRecord(id))
        r->retryTimers.removeAll(timer);
    timer->deleteLater();

    DownloadTask *task = peek(id).task;
    if (!task) {
        // The task retired while this retry waited: the retry ends as one of its reports.
        if (peek(id).retiring)
            onWorkerFinished(id, index, false, kAborted);
        return;
    }
    // The placeholder counts added by scheduleRetry are undone before either path below adds its
    // own.
    record(id).outstanding = qMax(0, outstandingCount(id) - 1);
    task->activeWorkers.fetch_sub(1);
    if (peek(id).stopping || task->status == DownloadTask::Cancelled
        || task->status == DownloadTask::Paused) {
        // When the run was stopped meanwhile, the retry is dropped. Only if it was the last
        // outstanding report does it report as aborted, so the run can still complete.
        if (outstandingCount(id) > 0)
            return;
        onWorkerFinished(id, index, false, kAborted);
        return;
    }
    retrySegment(task, index);
}

void DownloadEngine::retrySegment(DownloadTask *task, int index)
{
    if (!task)
        return;
    const qint64 id = task->id;
    if (index < 0 || index >= task->segments.size()) {
        // outstanding is raised first because onWorkerFinished takes one off for each report.
        record(id).outstanding = outstandingCount(id) + 1;
        onWorkerFinished(id, index, false, kStoppedWord);
        return;
    }
    DownloadTask::Segment *seg = task->segments.at(index);
    // A segment already past its end is reported done instead of retried. Example: start 1000, end
    // 1999 and downloaded 1001 give 1999 < 2000.
    if (seg->end > 0 && seg->end < seg->start + seg->downloaded) {
        record(id).outstanding = outstandingCount(id) + 1;
        onWorkerFinished(id, index, true, QString());
        return;
    }
    task->status = DownloadTask::Reconnecting;
    announceState(task);
    // Without range support the server can only send from the start, so the bytes already kept
    // cannot be continued.
    if (!task->supportsRanges && seg->downloaded >= 1) {
        qWarning().noquote() << "[DownloadEngine] Retry without range support — restarting segment" << index
                             << "for task" << id << "from offset" << seg->start << "(discarding"
                             << seg->downloaded << "unresumable bytes)";
        seg->downloaded = 0;
    }
    qDebug().noquote() << "[DownloadEngine] Auto-retrying segment" << index << "for task" << id << "from byte"
                       << seg->start + seg->downloaded;
    record(id).outstanding = outstandingCount(id) + 1;
    task->activeWorkers.fetch_add(1);
    multiThread->addWorker(createWorker(task, index));
}

// The side file is always removed; the .part file and both temporary stream files go only when
// dataFiles is set.
void DownloadEngine::removeTaskFiles(const DownloadTask *task, bool dataFiles)
{
    removeSideFile(task->fullPath());
    if (!dataFiles)
        return;
    QFile::remove(task->fullPath() + QStringLiteral(".part"));
    if (!task->tempVideoPath.isEmpty())
        QFile::remove(task->tempVideoPath);
    if (!task->tempAudioPath.isEmpty())
        QFile::remove(task->tempAudioPath);
}

// Ends a run once all its reports are in: disposes of the workers, clears the run state, then acts
// on the outcome and on the flags set during the run.
void DownloadEngine::completeTask(DownloadTask *task, bool ok, const QString &err)
{
    const qint64 id = task->id;
    RunningTask &r = record(id);
    const QList<DownloadWorker *> list = std::exchange(r.workers, {});
    // With an unknown total and a single worker, the total comes from that worker's response.
    // Example: a base of 5000 bytes and a content length of 20000 give 25000.
    if (task->totalBytes <= 0 && list.size() == 1 && list.first()->contentLength() > 0)
        task->totalBytes = list.first()->contentLength() + list.first()->baseBytes();
    multiThread->disposeWorkers(list);
    // The run's transfers are over; a later launch starts these afresh.
    r.outstanding.reset();
    r.connectionCap.reset();
    r.pendingSegments.clear();
    r.rangeOverflowCount = 0;

    // A run counts as stopped when a stop was requested or the last report carried a stop word.
    const bool stopped = r.stopping || err == kPaused || err == kStoppedWord;
    if (!stopped) {
        if (!ok) {
            task->status = DownloadTask::Failed;
            task->errorText = err;
            saveSessionMeta(task);
            announceState(task);
            emit taskFinished(id, false);
        } else if (std::exchange(record(id).restartFromZero, false)
            || std::exchange(record(id).rebeginAfterStop, false)) {
            beginDownload(task);
        } else {
            finalizeTask(task);
        }
        return;
    }

    // A stop made for a fallback ends here with only its one-shot flag cleared. The checks run in
    // this order, so fallback and re-extraction come before a hard failure, and a hard failure
    // before a restart or a pause.
    if (task->property(qv::taskflag::kFallbackPending).toBool()) {
        task->setProperty(qv::taskflag::kFallbackPending, false);
        return;
    }
    // A stop for re-extraction resets the retry counts and their marks, so the new URLs start with
    // a fresh back-off. Progress is saved and the task goes back to the resolver with its page
    // URL.
    if (std::exchange(record(id).reextracting, false)) {
        for (DownloadTask::Segment *seg : std::as_const(task->segments)) {
            seg->retryCount = 0;
            seg->downloadedAtLastRetry = seg->downloaded;
        }
        saveSessionMeta(task);
        record(id).stopping = false;
        task->url = youtubeReextractUrl(task);
        // A stored quality header fills in the format id only when none was chosen.
        const QString quality = qvHeaderValue(task->headersJson, QStringLiteral("__qv_quality"));
        if (!quality.isEmpty() && task->videoFormatId.isEmpty())
            task->videoFormatId = quality;
        task->status = DownloadTask::Preparing;
        announceState(task);
        emit requestResolveYoutubeTask(id);
        return;
    }
    if (task->property(qv::taskflag::kHardFail).toBool()) {
        finishHardFailure(task);
        return;
    }
    if (std::exchange(record(id).restartFromZero, false)) {
        record(id).stopping = false;
        beginDownload(task);
        return;
    }
    // Every other stop ends paused, with progress saved before the state is announced.
    task->status = DownloadTask::Paused;
    saveSessionMeta(task);
    announceState(task);
    if (std::exchange(record(id).rebeginAfterStop, false)) {
        beginDownload(task);
        return;
    }
    // The paused task leaves memory after this report, unless it was started again meanwhile: a
    // release of a running task would cancel it and delete its data.
    QTimer::singleShot(0, this, [this, id, paused = QPointer<DownloadTask>(task)] {
        // The check runs one event-loop turn later; the QPointer turns null if the task was
        // deleted meanwhile.
        const DownloadTask *now = peek(id).task;
        if (paused && now == paused && now->status == DownloadTask::Paused && outstandingCount(id) == 0
            && !peek(id).probeThread)
            releaseTask(id);
    });
}

// Runs when a retiring task's last report is in. The exchange means a second call finds nothing to
// do.
void DownloadEngine::cleanupRetiredTask(qint64 id)
{
    RunningTask *r = findRecord(id);
    DownloadTask *task = r ? std::exchange(r->retiring, nullptr) : nullptr;
    if (!task)
        return;
    // An unfinished task loses its partial data; a completed one keeps its file and loses only the
    // side file.
    removeTaskFiles(task, task->status != DownloadTask::Completed);
    retireRecord(id);
    task->clearSegments();
    task->deleteLater();
}
