#pragma once

#include <QString>

#include <atomic>
#include <memory>

// What the transfers writing into one file know about its durability. Forcing a file to disk
// flushes every transfer's data in it, not just the caller's, so the transfers of one file share
// one sync a second instead of each forcing the whole file on its own: with many connections per
// download that is the difference between one and dozens of disk flushes a second.
struct FileSyncState {
    std::atomic<quint64> writeEpoch{0};  // raised by every completed write into the file
    std::atomic<quint64> syncedEpoch{0}; // every write up to this epoch is on the disk
    std::atomic<qint64> lastSyncMs{0};   // when the file was last forced to disk

    // The state shared by every transfer of the file at `path` (created on first use).
    static std::shared_ptr<FileSyncState> forPath(const QString &path);
};
