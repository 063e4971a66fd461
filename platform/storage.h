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

// Forces the written data of `fd` to the storage device; false when the device reported an error.
bool syncData(int fd);

// Starts writing a range of `fd` back to the device without waiting for it, so a later
// syncData finds little left to do. Only a hint: failures are ignored.
void startWriteback(int fd, qint64 offset, qint64 length);

// Whether a failed write's OS error means the volume (or the user's quota) is full.
bool isDiskFullError(int osError);

// Bytes available to this user on the volume holding `path`; -1 when unknown.
qint64 availableBytes(const QString &path);

// Tests replace the free-space answer to reach the low-space paths; null restores the real query.
using AvailableBytesFunction = qint64 (*)(const QString &path);
void setAvailableBytesFunction(AvailableBytesFunction function);

} // namespace qv::platform
