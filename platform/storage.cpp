#include "storage.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qv::platform {

namespace {
std::atomic<AvailableBytesFunction> g_availableBytesOverride { nullptr };
}

WriteResult writeAt(int fd, qint64 offset, const char *data, qint64 size)
{
    WriteResult result;
    if (offset < 0) {
        result.osError = EINVAL;
        return result;
    }
    // Positioned writes: one system call per block, and the descriptor's own offset is left alone.
    result.seekOk = true;
    result.written = 0;
    while (result.written < size) {
        const ssize_t n = ::pwrite(fd, data + result.written, size_t(size - result.written),
            off_t(offset + result.written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.osError = errno;
            // Nothing could be placed at all: not a file one can write at an offset.
            if (result.written == 0 && (errno == ESPIPE || errno == EBADF)) {
                result.seekOk = false;
                result.written = -1;
            }
            break;
        }
        if (n == 0) {
            result.osError = EIO;
            break;
        }
        result.written += n;
    }
    return result;
}

bool syncData(int fd)
{
    int rc = 0;
    do {
        rc = ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    // Character devices and some pseudo file systems cannot sync; their data has nowhere to go.
    return rc == 0 || errno == EINVAL || errno == EROFS;
}

void startWriteback(int fd, qint64 offset, qint64 length)
{
    if (fd >= 0 && length > 0)
        ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

bool isDiskFullError(int osError)
{
    return osError == ENOSPC || osError == EDQUOT;
}

qint64 availableBytes(const QString &path)
{
    if (const AvailableBytesFunction override = g_availableBytesOverride.load())
        return override(path);
    // The volume of a file that does not exist yet is the volume of its folder.
    const QFileInfo info(path);
    QStorageInfo storage(info.exists() ? path : info.absolutePath());
    if (!storage.isValid() || !storage.isReady())
        return -1;
    return storage.bytesAvailable();
}

void setAvailableBytesFunction(AvailableBytesFunction function)
{
    g_availableBytesOverride.store(function);
}

} // namespace qv::platform
