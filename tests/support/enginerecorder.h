#pragma once

#include "engine/downloadengine.h"

#include <QObject>
#include <QStringList>

// Records every signal of an engine, in emission order, as "name:id" ("finished:id:1" with the
// success flag, "warning:id" for download warnings).
class EngineRecorder : public QObject
{
    Q_OBJECT
public:
    explicit EngineRecorder(DownloadEngine *engine);

    QStringList events;
    QStringList eventsFor(qint64 id) const;
    // Waits (processing events) until taskFinished arrived for `id`; false on time-out.
    bool waitFinished(qint64 id, int timeoutMs = 20000);
    // The success flag of the last taskFinished of `id`; -1 when none arrived.
    int finishedResult(qint64 id) const;
};
