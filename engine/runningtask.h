#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>

class DownloadTask;
class DownloadWorker;
class QProcess;
class QThread;
class QTimer;

// What the engine keeps about one task id while a task of that id is in its hands: the task
// object and the state of its transfers. DownloadEngine holds one record per id, makes records
// in one place (DownloadEngine::record) and erases them in one place
// (DownloadEngine::dropRecordIfUnused) once no task object and no probe of the id is left. Only
// the engine's thread touches a record: transfer and probe threads report through queued calls.
struct RunningTask
{
    // The live task; null once it was released or removed.
    DownloadTask *task = nullptr;
    // A task let go (released or removed) while transfers of it were still to report: it is
    // deleted, and its files with it, once the last of them has reported. A task of the same id
    // adopted meanwhile is `task` and shares every field below with it.
    DownloadTask *retiring = nullptr;

    // The transfers made by the current launch and its retries; disposed of at the next launch,
    // at completion and when the task leaves.
    QList<DownloadWorker *> workers;
    // How many transfers are still to report before the task can complete: running ones, queued
    // ones (pendingSegments) and retries waiting on a timer. Empty while no launch is under way;
    // a report that finds the count at zero takes it below zero until the task completes.
    std::optional<int> outstanding;
    // The task's transfers were told to stop (pause, cancel, an outcome decided on a failure);
    // cleared by the next launch.
    bool stopping = false;
    // The thread probing the task's URLs. It may outlive the task object; its record stays until
    // the result has arrived.
    QThread *probeThread = nullptr;
    // Begin the download again once the transfers or the probe of an earlier run have reported.
    bool rebeginAfterStop = false;
    // The server ignored ranges: once the transfers have stopped, the download begins again from
    // byte zero as a single stream.
    bool restartFromZero = false;
    // The downloaded count the watchdog saw at its last pass while the task sat in a status that
    // promises activity; empty: not seen there yet.
    std::optional<qint64> watchdogLastDownloaded;
    // When a magnet link began waiting for its metadata (the torrent side).
    std::optional<qint64> magnetWaitStart;
    // The downloaded count at the last progress tick; empty: no speed can be measured yet.
    std::optional<qint64> lastTickDownloaded;
    // The single-shot timers of segments waiting for their retry; each counts as outstanding.
    QList<QTimer *> retryTimers;
    // The most transfers the task may run at once (a host that limits parallel ranges, or a
    // tool's choice); empty: one per segment.
    std::optional<int> connectionCap;
    // Segments waiting for a free connection under the cap, in launch order; each counts as
    // outstanding. Empty: nothing waits.
    QList<int> pendingSegments;
    // Transfers the host answered with the whole file because it limits parallel ranges; past a
    // bound the download begins again as a single stream.
    int rangeOverflowCount = 0;
    // The ffmpeg child merging the task's streams.
    QProcess *mergeProcess = nullptr;
    // The task's transfers are stopping so that its media URL can be extracted again.
    bool reextracting = false;
};
