#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <thread>

// Writes the resume side files of running downloads on a thread of its own. Each write is an
// atomic replace made durable before the rename, so a running download with many neighbours
// would otherwise hold the GUI thread for a disk flush per download every second. A file's
// newest contents replace older ones still waiting, and every other touch of a side file
// (a write that must land now, a read, a removal) first settles what waits for that path, so a
// late write never brings back a side file that was removed or overwrites a newer one.
class SideFileWriter
{
public:
    SideFileWriter() = default;
    ~SideFileWriter();
    SideFileWriter(const SideFileWriter &) = delete;
    SideFileWriter &operator=(const SideFileWriter &) = delete;

    // Queues `bytes` as the next contents of `path`; returns at once.
    void post(const QString &path, const QByteArray &bytes);
    // Replaces `path` with `bytes` before returning; what waited for it is dropped.
    bool writeNow(const QString &path, const QByteArray &bytes);
    // Writes what waits for `path` now, so a read sees the newest contents.
    void settle(const QString &path);
    // Drops what waits for `path` and waits out a write of it under way, so that the caller may
    // remove or rename the file.
    void forget(const QString &path);
    // Writes everything that waits; returns once done.
    void flush();

    // One atomic, durable replace of `path`.
    static bool replaceFile(const QString &path, const QByteArray &bytes);

private:
    void run();
    // Writes and reports a failure once per path until that path is written again.
    void write(const QString &path, const QByteArray &bytes);
    // With the lock held: waits until no write of `path` is under way.
    void waitForPath(std::unique_lock<std::mutex> &lock, const QString &path);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    QHash<QString, QByteArray> m_pending;
    QStringList m_order;
    QString m_writing;
    QSet<QString> m_failed;
    bool m_stopping = false;
    std::thread m_thread;
};
