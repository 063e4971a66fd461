#pragma once

#include "downloadengine.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

// What a probe thread shares with the engine. The thread holds its own reference, so the abort
// flag stays valid even when the engine is gone before the probe ends; results are posted to
// the engine only while it is attached, under the same lock the destructor takes to detach it.
struct ProbeLink
{
    explicit ProbeLink(DownloadEngine *e)
        : engine(e)
    {
    }

    // Aborts every probe transfer at its next progress callback and stops results from being posted.
    void detach()
    {
        QMutexLocker lock(&mutex);
        shuttingDown = 1;
        engine = nullptr;
    }

    // Queues `fn` on the engine's thread, unless the engine is being destroyed.
    template <typename Fn> bool post(Fn &&fn)
    {
        QMutexLocker lock(&mutex);
        if (!engine)
            return false;
        QMetaObject::invokeMethod(engine, std::forward<Fn>(fn), Qt::QueuedConnection);
        return true;
    }

    std::atomic<int> shuttingDown { 0 };
    QMutex mutex;
    DownloadEngine *engine;
};
