#include "filesync.h"

#include "platform/storage.h"

#include <QHash>
#include <QMutexLocker>

void FileSyncState::attach(Writer *writer)
{
    QMutexLocker lock(&m_mutex);
    if (!m_writers.contains(writer))
        m_writers.append(writer);
}

void FileSyncState::detach(Writer *writer)
{
    QMutexLocker lock(&m_mutex);
    m_writers.removeAll(writer);
    // A background sync that ends later must not touch a writer that may be gone by then.
    m_backgroundCovered.removeIf(
        [writer](const QPair<Writer *, qint64> &entry) { return entry.first == writer; });
}

bool FileSyncState::sync(int fd, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    collectLocked(true);
    lastSyncMs.store(nowMs);
    // A writer publishes its count only after the write returned, so every byte counted here
    // is in the page cache before the sync starts and is covered by it.
    for (Writer *w : std::as_const(m_writers))
        w->covered = w->written.load(std::memory_order_acquire);
    if (!qv::platform::syncData(fd))
        return false;
    for (Writer *w : std::as_const(m_writers)) {
        if (w->covered > w->durable.load(std::memory_order_relaxed))
            w->durable.store(w->covered);
    }
    return true;
}

bool FileSyncState::startSync(int fd, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    if (m_background.running())
        return false;
    // As in sync(): every byte counted here was written before the sync starts.
    QList<QPair<Writer *, qint64>> covered;
    covered.reserve(m_writers.size());
    for (Writer *w : std::as_const(m_writers))
        covered.append({ w, w->written.load(std::memory_order_acquire) });
    if (!m_background.start(fd))
        return false;
    lastSyncMs.store(nowMs);
    m_backgroundCovered = std::move(covered);
    m_running.store(true, std::memory_order_relaxed);
    return true;
}

void FileSyncState::collect(bool wait)
{
    if (!m_running.load(std::memory_order_relaxed))
        return;
    QMutexLocker lock(&m_mutex);
    collectLocked(wait);
}

void FileSyncState::collectLocked(bool wait)
{
    const qv::platform::BackgroundSync::Result result = m_background.finish(wait);
    if (result == qv::platform::BackgroundSync::Result::Running)
        return;
    const bool done = result == qv::platform::BackgroundSync::Result::Done;
    for (const QPair<Writer *, qint64> &entry : std::as_const(m_backgroundCovered)) {
        Writer *w = entry.first;
        if (done && entry.second > w->durable.load(std::memory_order_relaxed))
            w->durable.store(entry.second);
        w->backgroundOutcome.store(done ? Writer::Outcome::Done : Writer::Outcome::Failed);
    }
    m_backgroundCovered.clear();
    m_running.store(false, std::memory_order_relaxed);
}

int FileSyncState::backgroundOsError()
{
    QMutexLocker lock(&m_mutex);
    return m_background.osError();
}

std::shared_ptr<FileSyncState> FileSyncState::forPath(const QString &path)
{
    static QMutex mutex;
    static QHash<QString, std::weak_ptr<FileSyncState>> states;
    QMutexLocker lock(&mutex);
    if (std::shared_ptr<FileSyncState> existing = states.value(path).lock())
        return existing;
    auto created = std::make_shared<FileSyncState>();
    states.insert(path, created);
    // Forget files nobody writes any more, so the table does not grow with every download.
    for (auto it = states.begin(); it != states.end();) {
        if (it.value().expired())
            it = states.erase(it);
        else
            ++it;
    }
    return created;
}
