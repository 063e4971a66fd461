// What happens when a task has finished forwards to the task completion, whose signals are the
// window's and whose requests (queues to run, drained queues, the armed global action, the
// torrent import) the controller answers (wired in the constructor).

#include "appcontroller.h"

#include "app/taskcompletion.h"

void AppController::onTaskFinished(qlonglong id, bool ok)
{
    completion->onTaskFinished(id, ok);
}

bool AppController::hasRemainingWork(qint64 queueId) const
{
    return completion->hasRemainingWork(queueId);
}

void AppController::fetchSubtitles(
    const QString &pageUrl, const QString &langs, const QString &outBase, const QString &cookies)
{
    completion->fetchSubtitles(pageUrl, langs, outBase, cookies);
}

void AppController::autoImportTorrent(
    const QString &path, const QString &originalUrl, const QString &finalUrl)
{
    completion->autoImportTorrent(path, originalUrl, finalUrl);
}
