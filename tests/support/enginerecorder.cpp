/*
 * Turns each engine signal into a string appended to events, then answers queries by parsing those
 * strings back. Every connection uses the recorder as its context object, so all of them are
 * dropped when it is destroyed. finishedResult scans the log from the end, and waitFinished polls
 * it while letting the event loop run.
 */
#include "enginerecorder.h"

#include <QDeadlineTimer>
#include <QTest>

EngineRecorder::EngineRecorder(DownloadEngine *engine)
{
    const auto add
        = [this](const QString &name, qint64 id) { events << QStringLiteral("%1:%2").arg(name).arg(id); };
    connect(engine, &DownloadEngine::taskAdded, this, [add](qint64 id) { add(QStringLiteral("added"), id); });
    connect(
        engine, &DownloadEngine::taskUpdated, this, [add](qint64 id) { add(QStringLiteral("updated"), id); });
    connect(engine, &DownloadEngine::taskStateChanged, this,
        [add](qint64 id) { add(QStringLiteral("state"), id); });
    connect(
        engine, &DownloadEngine::taskRemoved, this, [add](qint64 id) { add(QStringLiteral("removed"), id); });
    connect(engine, &DownloadEngine::requestResolveYoutubeTask, this,
        [add](qint64 id) { add(QStringLiteral("resolve"), id); });
    connect(engine, &DownloadEngine::downloadWarning, this,
        [add](qint64 id, const QString &) { add(QStringLiteral("warning"), id); });
    // This is the only event with a third field, the success flag as 1 or 0.
    connect(engine, &DownloadEngine::taskFinished, this,
        [this](qint64 id, bool ok) { events << QStringLiteral("finished:%1:%2").arg(id).arg(ok ? 1 : 0); });
}

QStringList EngineRecorder::eventsFor(qint64 id) const
{
    QStringList out;
    const QString key = QStringLiteral(":%1").arg(id);
    for (const QString &e : events) {
        // section returns the text between the first and second colons, which is the id. The whole
        // field must match, so id 7 does not match "finished:17:1".
        const QString rest = e.section(QLatin1Char(':'), 1, 1);
        if (QStringLiteral(":") + rest == key)
            out << e;
    }
    return out;
}

int EngineRecorder::finishedResult(qint64 id) const
{
    const QString prefix = QStringLiteral("finished:%1:").arg(id);
    // The search runs backwards, so when a task finishes more than once the latest result is
    // reported.
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        if (it->startsWith(prefix))
            return it->endsWith(QLatin1Char('1')) ? 1 : 0;
    }
    return -1;
}

bool EngineRecorder::waitFinished(qint64 id, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The log is checked before the deadline, so a finish already recorded returns true even with
    // a time-out of 0. qWait runs the event loop, so queued signals arrive between checks.
    while (finishedResult(id) < 0) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}
