/*
 * Queues side-file contents and writes them on one worker thread, which the first post starts.
 * m_pending holds only the newest bytes per path, m_order keeps paths in order of first posting,
 * and m_writing names the path the worker is writing with the lock released. settle, forget and
 * writeNow run on the caller's thread: they take the path out of the queue, then wait on m_done
 * until the worker is not writing it. The destructor flushes, then stops the thread and joins it.
 */
#include "sidefilewriter.h"

#include <QDebug>
#include <QSaveFile>

SideFileWriter::~SideFileWriter()
{
    // Flushed before m_stopping is set, so every queued contents still reach disk.
    flush();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool SideFileWriter::replaceFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces `path` only on commit. If opening or
    // writing fails, the old file stays.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

void SideFileWriter::post(const QString &path, const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Re-posting a waiting path keeps its queue place but takes the new bytes: posting A, B, A
        // writes A's newest contents, then B.
        if (!m_pending.contains(path))
            m_order.append(path);
        m_pending.insert(path, bytes);
        // The thread is started under the lock, so two concurrent first posts cannot both start
        // it.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

bool SideFileWriter::writeNow(const QString &path, const QByteArray &bytes)
{
    forget(path);
    return replaceFile(path, bytes);
}

void SideFileWriter::write(const QString &path, const QByteArray &bytes)
{
    // Runs on the worker or on a caller's thread; the lock guards only m_failed.
    const bool written = replaceFile(path, bytes);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (written) {
        m_failed.remove(path);
    } else if (!m_failed.contains(path)) {
        // A folder that went away fails every second; once in the log is enough.
        m_failed.insert(path);
        qWarning().noquote() << "[DownloadEngine] could not write the side file" << path;
    }
}

void SideFileWriter::settle(const QString &path)
{
    QByteArray bytes;
    bool waiting = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        waiting = m_pending.contains(path);
        if (waiting) {
            // The bytes are taken out before waiting, so the worker cannot write them as well.
            bytes = m_pending.take(path);
            m_order.removeOne(path);
        }
        // A write of this path already under way holds older contents. Waiting for it makes this
        // write land after it.
        waitForPath(lock, path);
    }
    if (waiting)
        write(path, bytes);
}

void SideFileWriter::forget(const QString &path)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_pending.remove(path))
        m_order.removeOne(path);
    waitForPath(lock, path);
}

void SideFileWriter::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_order.isEmpty() && m_writing.isEmpty(); });
}

void SideFileWriter::waitForPath(std::unique_lock<std::mutex> &lock, const QString &path)
{
    m_done.wait(lock, [this, &path] { return m_writing != path; });
}

void SideFileWriter::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_order.isEmpty(); });
        // Returns only when stopping with an empty queue.
        if (m_order.isEmpty())
            return; // stopping, and nothing is left
        const QString path = m_order.takeFirst();
        const QByteArray bytes = m_pending.take(path);
        m_writing = path;
        // The lock is released for the disk write, so posts and other paths' settles are not
        // blocked by it.
        lock.unlock();
        write(path, bytes);
        lock.lock();
        m_writing.clear();
        m_done.notify_all();
    }
}
