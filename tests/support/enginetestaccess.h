/*
 * Static helpers that read and set fields of a DownloadEngine's per-task records and counters, and
 * call its private handlers directly. Writes go through record(id); reads go through peek(id) on a
 * const engine. Tests use these helpers to set up states and trigger handler paths without running
 * real transfers.
 */
#pragma once

#include "engine/downloadengine.h"

// Reaches the engine's per-task records from tests without widening its interface.
class EngineTestAccess
{
public:
    static void setConnectionCap(DownloadEngine &e, qint64 id, int cap) { e.record(id).connectionCap = cap; }
    static int connectionCap(const DownloadEngine &e, qint64 id)
    {
        // Returns -1 when the record holds no cap.
        return e.peek(id).connectionCap.value_or(-1);
    }
    static qint64 nextId(const DownloadEngine &e) { return e.nextTaskId; }
    static void setNextId(DownloadEngine &e, qint64 id) { e.nextTaskId = id; }
    static qint64 globalLimit(const DownloadEngine &e) { return e.globalSpeedLimit.load(); }
    static QList<int> retryIntervals(const DownloadEngine &e, qint64 id)
    {
        QList<int> out;
        // Yields one entry per timer in the record's retryTimers, each its interval in
        // milliseconds.
        for (const QTimer *t : e.peek(id).retryTimers)
            out << t->interval();
        return out;
    }
    static void reportFinished(DownloadEngine &e, qint64 id, int seg, bool ok, const QString &err)
    {
        // Drives the engine's finish handling for segment seg directly, with the given outcome and
        // error text.
        e.onWorkerFinished(id, seg, ok, err);
    }
    static void setOutstanding(DownloadEngine &e, qint64 id, int n) { e.record(id).outstanding = n; }
    static int retryTimerCount(const DownloadEngine &e, qint64 id)
    {
        return int(e.peek(id).retryTimers.size());
    }
    static bool isRetiring(const DownloadEngine &e, qint64 id) { return e.peek(id).retiring != nullptr; }
    static bool hasProbe(const DownloadEngine &e, qint64 id) { return e.peek(id).probeThread != nullptr; }
    static void tick(DownloadEngine &e) { e.onTickProgress(); }
    // Waits until the side files the tick handed to the background writer are on disk.
    static void flushSideFiles(DownloadEngine &e) { e.m_sideFiles->flush(); }
    static void watchdog(DownloadEngine &e) { e.onGcTick(); }
    static void progress(DownloadEngine &e, qint64 id, int seg, qint64 bytes)
    {
        // The fourth argument is always passed as 0 here.
        e.onWorkerProgress(id, seg, bytes, 0);
    }
    static void listWorker(DownloadEngine &e, qint64 id, DownloadWorker *w)
    {
        e.record(id).workers.append(w);
    }
    static void register_(DownloadEngine &e, DownloadTask *t)
    {
        // Parenting the task to the engine makes the engine its QObject owner, so the task is
        // deleted with the engine. The name ends in an underscore because register is a C++
        // keyword.
        t->setParent(&e);
        e.record(t->id).task = t;
    }
};
