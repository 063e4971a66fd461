#include "storage.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/aio_abi.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv::platform {

namespace {
std::atomic<AvailableBytesFunction> g_availableBytesOverride { nullptr };
std::atomic<int> g_writeFailure { 0 };
}

WriteResult writeAt(int fd, qint64 offset, const char *data, qint64 size)
{
    WriteResult result;
    if (offset < 0) {
        result.osError = EINVAL;
        return result;
    }
    if (const int injected = g_writeFailure.load(std::memory_order_relaxed)) {
        result.seekOk = true;
        result.written = 0;
        result.osError = injected;
        return result;
    }
    // Positioned writes: one system call per block, and the descriptor's own offset is left alone.
    result.seekOk = true;
    result.written = 0;
    while (result.written < size) {
        const ssize_t n = ::pwrite(
            fd, data + result.written, size_t(size - result.written), off_t(offset + result.written));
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

BackgroundSync::BackgroundSync()
{
    aio_context_t context = 0;
    if (::syscall(SYS_io_setup, 1, &context) == 0)
        m_context = context;
}

BackgroundSync::~BackgroundSync()
{
    if (m_running)
        finish(true);
    if (m_context)
        ::syscall(SYS_io_destroy, aio_context_t(m_context));
}

bool BackgroundSync::start(int fd)
{
    if (!m_context || m_running || fd < 0)
        return false;
    iocb request;
    std::memset(&request, 0, sizeof request);
    request.aio_fildes = __u32(fd);
    request.aio_lio_opcode = IOCB_CMD_FDSYNC;
    iocb *requests[1] = { &request }; // the kernel copies the request; it need not outlive the call
    long rc = 0;
    do {
        rc = ::syscall(SYS_io_submit, aio_context_t(m_context), 1L, requests);
    } while (rc < 0 && errno == EINTR);
    m_running = rc == 1;
    return m_running;
}

BackgroundSync::Result BackgroundSync::finish(bool wait)
{
    if (!m_running)
        return Result::Done;
    io_event event;
    std::memset(&event, 0, sizeof event);
    timespec none { 0, 0 };
    long got = 0;
    do {
        got = ::syscall(SYS_io_getevents, aio_context_t(m_context), 1L, 1L, &event, wait ? nullptr : &none);
    } while (got < 0 && errno == EINTR);
    if (got == 0)
        return Result::Running;
    m_running = false;
    if (got < 0) {
        m_osError = errno;
        return Result::Failed;
    }
    // As for a direct sync: files that cannot be synced have their data nowhere else to go.
    const int error = event.res < 0 ? int(-event.res) : 0;
    if (error != 0 && error != EINVAL && error != EROFS) {
        m_osError = error;
        return Result::Failed;
    }
    return Result::Done;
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

void setWriteFailure(int osError)
{
    g_writeFailure.store(osError);
}

void setAvailableBytesFunction(AvailableBytesFunction function)
{
    g_availableBytesOverride.store(function);
}

} // namespace qv::platform
