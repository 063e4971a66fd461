#pragma once

#include <QString>

// Thin layer over the file services whose details differ between operating systems: positioned
// writes with their OS error, forcing written data to disk, and the free space of a volume.
namespace qv::platform {

struct WriteResult
{
    bool seekOk = false;
    qint64 written = -1; // bytes written; -1 when the offset could not be used
    int osError = 0; // errno of the failed call; 0 on success
};

// Writes all `size` bytes at `offset` of `fd`, retrying interrupted and partial writes; the
// descriptor's file position does not move. `seekOk` is false when `fd` cannot be written at an
// offset at all (a bad descriptor, a pipe, a negative offset).
WriteResult writeAt(int fd, qint64 offset, const char *data, qint64 size);

// Tests only: every writeAt from now on fails with `osError` as a full volume would (0: writes
// work again), so the full-disk path can be tried without a small volume to fill.
void setWriteFailure(int osError);

// Forces the written data of `fd` to the storage device; false when the device reported an error.
bool syncData(int fd);

// Starts writing a range of `fd` back to the device without waiting for it, so a later
// syncData finds little left to do. Only a hint: failures are ignored.
void startWriteback(int fd, qint64 offset, qint64 length);

// Forces files to disk in the background: start() hands the sync to the kernel and returns at
// once, so the caller goes on with its work while the device writes; finish() collects the result.
// One sync at a time. Where the system cannot do it, start() says so and the caller syncs itself.
class BackgroundSync
{
public:
    BackgroundSync();
    ~BackgroundSync(); // waits for a running sync
    BackgroundSync(const BackgroundSync &) = delete;
    BackgroundSync &operator=(const BackgroundSync &) = delete;

    // False when no background sync could be started (none available, or one still running).
    bool start(int fd);
    bool running() const { return m_running; }
    enum class Result { Running, Done, Failed };
    // The running sync's outcome; `wait`: blocks until it ends. Done when none was running.
    Result finish(bool wait);
    int osError() const { return m_osError; } // of the last failed sync

private:
    unsigned long m_context = 0; // kernel asynchronous I/O context; 0: not available
    bool m_running = false;
    int m_osError = 0;
};

// Whether a failed write's OS error means the volume (or the user's quota) is full.
bool isDiskFullError(int osError);

// Bytes available to this user on the volume holding `path`; -1 when unknown.
qint64 availableBytes(const QString &path);

// Tests replace the free-space answer to reach the low-space paths; null restores the real query.
using AvailableBytesFunction = qint64 (*)(const QString &path);
void setAvailableBytesFunction(AvailableBytesFunction function);

} // namespace qv::platform
