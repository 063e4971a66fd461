#pragma once

#include "platform/storage.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

#include <atomic>
#include <memory>

// What the transfers writing into one file know about its durability. Forcing a file to disk
// flushes every transfer's data in it, not just the caller's, so the transfers of one file share
// one sync a second instead of each forcing the whole file on its own: with many connections per
// download that is the difference between one and dozens of disk flushes a second. Each sync
// makes durable, for every transfer of the file, whatever that transfer had written before it.
class FileSyncState
{
public:
    // One transfer's bytes in the file, counted from the start of its segment.
    struct Writer
    {
        explicit Writer(qint64 bytes)
            : written(bytes)
            , durable(bytes)
        {
        }
        std::atomic<qint64> written; // handed to the file (possibly only in the page cache)
        std::atomic<qint64> durable; // known to be on the disk; only ever raised
        qint64 covered = 0; // `written` as a running sync found it (guarded by the state's mutex)
        // How the last background sync that covered this writer ended, until the writer reads it.
        enum class Outcome { None, Done, Failed };
        std::atomic<Outcome> backgroundOutcome { Outcome::None };
    };

    std::atomic<qint64> lastSyncMs { 0 }; // when the file was last forced to disk

    // A transfer's writes count for the file's syncs from attach until detach.
    void attach(Writer *writer);
    void detach(Writer *writer);

    // Forces the file open as `fd` to disk. On success every attached transfer's durable count
    // rises to what it had written when the sync began; false when the device reported an error.
    // Waits for a background sync first.
    bool sync(int fd, qint64 nowMs);

    // Starts forcing the file to disk in the background (the transfer thread goes on receiving
    // meanwhile); once it ended, collect() raises the durable counts as sync() does. False when
    // no background sync is possible, or one is still running: the caller syncs itself or waits.
    bool startSync(int fd, qint64 nowMs);
    // Looks whether the background sync ended (`wait`: waits for it) and if so records its
    // outcome for the writers it covered. Cheap while none runs.
    void collect(bool wait);
    bool syncRunning() const { return m_running.load(std::memory_order_relaxed); }
    int backgroundOsError();

    // The state shared by every transfer of the file at `path` (created on first use).
    static std::shared_ptr<FileSyncState> forPath(const QString &path);

private:
    void collectLocked(bool wait);

    QMutex m_mutex; // guards m_writers and their `covered`; held across a sync, so syncs never overlap
    QList<Writer *> m_writers;
    qv::platform::BackgroundSync m_background; // guarded by m_mutex
    QList<QPair<Writer *, qint64>> m_backgroundCovered; // what the running background sync covers
    std::atomic<bool> m_running { false };
};
