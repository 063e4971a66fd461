#include "filesync.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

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
