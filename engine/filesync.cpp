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
}

bool FileSyncState::sync(int fd, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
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
