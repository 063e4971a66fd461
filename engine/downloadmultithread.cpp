#include "downloadmultithread.h"

#include "engine/downloadworker.h"

#include <QDebug>
#include <QMutexLocker>

namespace {

constexpr int kPollTimeoutMs = 50;
constexpr unsigned long kPerformErrorPauseMs = 100;
constexpr int kShareLockKinds = 8;

QMutex g_shareMutex[kShareLockKinds];

const QString kStopped = QStringLiteral("paused");

} // namespace

DownloadMultiThread::DownloadMultiThread(QObject *parent)
    : QThread(parent)
    , shareHandle(curl_share_init())
    , multiHandle(curl_multi_init())
{
    if (shareHandle) {
        CURLSH *share = shareHandle.get();
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &DownloadMultiThread::share_lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &DownloadMultiThread::share_unlock);
    }
}

DownloadMultiThread::~DownloadMultiThread()
{
    requestStop();
    wait();
    // Pairs with the lock at the end of run(): the members the loop used are destroyed after it,
    // in an order that race checkers, which do not see inside QThread::wait, can follow too.
    QMutexLocker lock(&mutex);
}

void DownloadMultiThread::share_lock(CURL *, curl_lock_data data, curl_lock_access, void *)
{
    if (data >= 0 && data < kShareLockKinds)
        g_shareMutex[data].lock();
}

void DownloadMultiThread::share_unlock(CURL *, curl_lock_data data, void *)
{
    if (data >= 0 && data < kShareLockKinds)
        g_shareMutex[data].unlock();
}

void DownloadMultiThread::addWorker(DownloadWorker *worker)
{
    {
        QMutexLocker lock(&mutex);
        pendingAdd.append(worker);
    }
    curl_multi_wakeup(multiHandle.get());
}

void DownloadMultiThread::removeWorker(DownloadWorker *worker)
{
    {
        QMutexLocker lock(&mutex);
        pendingRemove.append(worker);
    }
    curl_multi_wakeup(multiHandle.get());
}

void DownloadMultiThread::disposeWorkers(const QList<DownloadWorker *> &workers)
{
    if (workers.isEmpty())
        return;
    {
        QMutexLocker lock(&mutex);
        pendingDispose += workers;
    }
    curl_multi_wakeup(multiHandle.get());
}

void DownloadMultiThread::requestStop()
{
    {
        QMutexLocker lock(&mutex);
        stopRequested = true;
    }
    curl_multi_wakeup(multiHandle.get());
}

void DownloadMultiThread::run()
{
    for (;;) {
        {
            QMutexLocker lock(&mutex);
            if (stopRequested)
                break;
        }
        processPending();
        int running = 0;
        const CURLMcode rc = curl_multi_perform(multiHandle.get(), &running);
        if (rc != CURLM_OK) {
            qWarning() << "[DownloadMultiThread] curl_multi_perform failed:" << int(rc);
            msleep(kPerformErrorPauseMs);
            continue;
        }
        checkCompleted();
        int numfds = 0;
        curl_multi_poll(multiHandle.get(), nullptr, 0, kPollTimeoutMs, &numfds);
    }
    // The engine is going away: end the running transfers locally, without reports.
    for (auto it = activeHandles.cbegin(); it != activeHandles.cend(); ++it) {
        curl_multi_remove_handle(multiHandle.get(), it.key());
        it.value()->onFinished(false, QStringLiteral("thread stopped"));
    }
    activeHandles.clear();
    liveTransfers = 0;
    QMutexLocker lock(&mutex);
}

void DownloadMultiThread::processPending()
{
    QList<DownloadWorker *> added;
    QList<DownloadWorker *> removed;
    QList<DownloadWorker *> disposed;
    {
        QMutexLocker lock(&mutex);
        added.swap(pendingAdd);
        removed.swap(pendingRemove);
        disposed.swap(pendingDispose);
    }

    // Added and removed before the loop reached them: never set up, reported once as stopped.
    const QList<DownloadWorker *> removedCopy = removed;
    for (DownloadWorker *worker : removedCopy) {
        if (!added.contains(worker))
            continue;
        added.removeAll(worker);
        removed.removeAll(worker);
        worker->onFinished(false, QStringLiteral("cancelled"));
        emit workerFinished(worker->taskId(), worker->segmentIndex(), false, kStopped);
    }

    for (DownloadWorker *worker : std::as_const(removed)) {
        CURL *handle = worker->easyHandle();
        // A worker whose transfer already ended was reported then.
        if (!handle || activeHandles.value(handle) != worker)
            continue;
        curl_multi_remove_handle(multiHandle.get(), handle);
        activeHandles.remove(handle);
        worker->onFinished(false, QStringLiteral("cancelled"));
        emit workerFinished(worker->taskId(), worker->segmentIndex(), false, kStopped);
    }

    // Requests queued before a disposal were handled above; nothing here refers to these any more.
    for (DownloadWorker *worker : std::as_const(disposed)) {
        CURL *handle = worker->easyHandle();
        if (handle && activeHandles.value(handle) == worker) {
            curl_multi_remove_handle(multiHandle.get(), handle);
            activeHandles.remove(handle);
            worker->onFinished(false, QStringLiteral("cancelled"));
        }
        worker->deleteLater();
    }

    // The whole batch counts among the sharers from the start, so the first of many new
    // transfers does not begin with the share of a lone one.
    liveTransfers = int(activeHandles.size() + added.size());
    for (DownloadWorker *worker : std::as_const(added)) {
        worker->setupCurl(shareHandle.get(), &liveTransfers);
        CURL *handle = worker->easyHandle();
        if (handle && curl_multi_add_handle(multiHandle.get(), handle) == CURLM_OK) {
            activeHandles.insert(handle, worker);
            continue;
        }
        --liveTransfers;
        const QString error = QStringLiteral("Failed to initialize CURL easy handle");
        worker->onFinished(false, error);
        emit workerFinished(worker->taskId(), worker->segmentIndex(), false, error);
    }
}

void DownloadMultiThread::checkCompleted()
{
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(multiHandle.get(), &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        CURL *handle = msg->easy_handle;
        const CURLcode result = msg->data.result;
        DownloadWorker *worker = activeHandles.value(handle);
        if (!worker)
            continue;
        curl_multi_remove_handle(multiHandle.get(), handle);
        activeHandles.remove(handle);
        liveTransfers = int(activeHandles.size());

        // A transfer that ended its request for a new speed limit goes on under a new handle,
        // unseen by the engine; one that cannot ends as a transfer that could not be set up.
        QString error;
        if (result == CURLE_ABORTED_BY_CALLBACK && worker->restartWanted()
            && !worker->stopOrPauseRequested()) {
            ++liveTransfers; // still among the sharers of the global limit while it is set up again
            if (worker->restartTransfer(shareHandle.get())
                && curl_multi_add_handle(multiHandle.get(), worker->easyHandle()) == CURLM_OK) {
                activeHandles.insert(worker->easyHandle(), worker);
                continue;
            }
            --liveTransfers;
            error = QStringLiteral("Failed to initialize CURL easy handle");
        }

        // A bounded segment ends itself at its last byte, which libcurl reports as a write error.
        bool success = error.isEmpty() && (result == CURLE_OK || worker->reachedEnd());
        // An answer the worker refused ends as a write error too; its reason says more.
        if (!success && error.isEmpty()) {
            error = worker->refusal() != DownloadWorker::Refusal::None
                ? worker->refusalText()
                : QString::fromLocal8Bit(curl_easy_strerror(result));
        }
        worker->setTransferResult(result);
        worker->onFinished(success, error);
        // A transfer that its own stop or pause request ended before its removal was handled
        // ends like a removed one.
        if (!success && result == CURLE_ABORTED_BY_CALLBACK && worker->stopOrPauseRequested())
            error = kStopped;
        // Received is not written: a transfer whose last bytes did not reach the file has not succeeded.
        if (success && worker->dataNotOnDisk()) {
            success = false;
            error = QString::fromLocal8Bit(curl_easy_strerror(CURLE_WRITE_ERROR));
        }
        emit workerFinished(worker->taskId(), worker->segmentIndex(), success, error);
    }
}
