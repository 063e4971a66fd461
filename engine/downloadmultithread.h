#pragma once

#include "engine/curlhandles.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

class DownloadWorker;

// The one thread on which every HTTP segment transfer of the program runs: one libcurl multi
// handle drives all workers, and one share handle lets them reuse DNS answers, TLS sessions and
// connections. The GUI thread queues workers to add or remove; the end of every transfer comes
// back through workerFinished (queued to the GUI thread, after the worker's last progress).
// Workers are owned by the engine, not by the thread.
class DownloadMultiThread : public QThread
{
    Q_OBJECT
public:
    explicit DownloadMultiThread(QObject *parent = nullptr);
    ~DownloadMultiThread() override;

    // GUI thread: each queues the request and wakes the loop.
    void addWorker(DownloadWorker *worker);
    void removeWorker(DownloadWorker *worker);
    // Hands back workers whose end was reported. They are deleted (on their own thread) only
    // after every request already queued for them here has been handled, so a removal queued
    // a moment earlier never touches a deleted worker.
    void disposeWorkers(const QList<DownloadWorker *> &workers);
    void requestStop();

    // Lock functions of the share handle: one exclusive mutex per kind of shared data.
    static void share_lock(CURL *handle, curl_lock_data data, curl_lock_access access, void *userptr);
    static void share_unlock(CURL *handle, curl_lock_data data, void *userptr);

signals:
    void workerFinished(qlonglong taskId, int segmentIndex, bool success, QString error);

protected:
    void run() override;

private:
    void processPending();
    void checkCompleted();

    // The share handle outlives the multi handle and every easy handle that uses it.
    CurlSharePtr shareHandle;
    CurlMultiPtr multiHandle;
    QMutex mutex; // guards pendingAdd, pendingRemove, pendingDispose and stopRequested
    QList<DownloadWorker *> pendingAdd;
    QList<DownloadWorker *> pendingRemove;
    QList<DownloadWorker *> pendingDispose;
    bool stopRequested = false;
    // Transfer thread only.
    QHash<CURL *, DownloadWorker *> activeHandles;
    int liveTransfers
        = 0; // transfers on the multi handle plus those being set up: the global limit's sharers
};
