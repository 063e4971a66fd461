// The one-second tick: the queue passes and the daily start and stop times; the named scheduler
// actions, and the named schedules kept in the store.

#include "appcontroller.h"

#include "app/preferences.h"
#include "engine/downloadengine.h"
#include "platform/power.h"
#include "tasklist/dailyscheduler.h"
#include "tasklist/postqueuecountdown.h"
#include "tasklist/queuerunner.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QCoreApplication>

#include <utility>

void AppController::onSchedulerTick()
{
    processQueue();
    processTorrentQueue();
    dailyScheduler->tick();
}

void AppController::stopForTheDay()
{
    // Held first: each pause is reported at once and runs a pass, which would fill the freed
    // slot; and Queued tasks stay Queued (the engine pauses only what runs).
    queueRunner->hold();
    executeSchedulerAction(QStringLiteral("Pause Downloads"));
}

void AppController::executeSchedulerAction(const QString &label)
{
    qDebug() << "[Scheduler] Executing Rebuilt Action:" << label;
    const bool resume
        = label == QLatin1String("Start Downloads") || label == QLatin1String("Resume Downloads");
    const bool pause = label == QLatin1String("Pause Downloads") || label == QLatin1String("Stop Downloads");
    if (resume || pause) {
        // A snapshot first: each engine call reports synchronously and may change the registry.
        QList<qint64> ids;
        const QList<DownloadTask *> tasks = liveTasks();
        for (const DownloadTask *task : tasks) {
            const int status = task->status;
            if (resume ? (status == DownloadTask::Paused || status == DownloadTask::Failed)
                       : (status == DownloadTask::Queued || DownloadTask::isActiveStatus(status)))
                ids.append(task->id);
        }
        for (qint64 id : std::as_const(ids)) {
            if (resume)
                engine->resumeTask(id);
            else
                engine->pauseTask(id);
        }
        emit tasksChanged();
    } else if (label == QLatin1String("Shutdown PC") || label == QLatin1String("Sleep PC")) {
        if (qv::platform::PowerControl *power = postCountdown->powerControl())
            power->run(label == QLatin1String("Shutdown PC") ? qv::platform::PowerAction::Shutdown
                                                             : qv::platform::PowerAction::Sleep);
    } else if (label == QLatin1String("Exit Application")) {
        QCoreApplication::quit();
    }
}

// The five setters store what they are given, unvalidated, and always signal: the queue page
// writes them together and reloads on the signal.
bool AppController::scheduleEnabled() const
{
    return preferences->value(Preferences::ScheduleEnabled).toBool();
}

void AppController::setScheduleEnabled(bool enabled)
{
    preferences->set(Preferences::ScheduleEnabled, enabled);
}

QString AppController::scheduleTime() const
{
    return preferences->value(Preferences::ScheduleTime).toString();
}

void AppController::setScheduleTime(const QString &time)
{
    preferences->set(Preferences::ScheduleTime, time);
}

QString AppController::scheduleDays() const
{
    return preferences->value(Preferences::ScheduleDays).toString();
}

void AppController::setScheduleDays(const QString &days)
{
    preferences->set(Preferences::ScheduleDays, days);
}

bool AppController::scheduleStopEnabled() const
{
    return preferences->value(Preferences::ScheduleStopEnabled).toBool();
}

void AppController::setScheduleStopEnabled(bool enabled)
{
    preferences->set(Preferences::ScheduleStopEnabled, enabled);
}

QString AppController::scheduleStopTime() const
{
    return preferences->value(Preferences::ScheduleStopTime).toString();
}

void AppController::setScheduleStopTime(const QString &time)
{
    preferences->set(Preferences::ScheduleStopTime, time);
}

QVariantList AppController::loadSchedules()
{
    return database->getSchedules();
}

void AppController::saveSchedule(int id, const QVariantMap &settings)
{
    database->saveSchedule(id, settings);
    emit tasksChanged();
}

void AppController::createSchedule(const QVariantMap &settings)
{
    database->createSchedule(settings);
    emit tasksChanged();
}

void AppController::deleteSchedule(int id)
{
    database->deleteSchedule(id);
    emit tasksChanged();
}

void AppController::toggleSchedule(int id, bool enabled)
{
    database->toggleSchedule(id, enabled);
    emit tasksChanged();
}

void AppController::duplicateSchedule(int id)
{
    QVariantMap copy = database->getSchedule(id);
    if (copy.isEmpty())
        return;
    copy.insert(
        QStringLiteral("name"), copy.value(QStringLiteral("name")).toString() + QStringLiteral(" (Copy)"));
    copy.insert(QStringLiteral("enabled"), true);
    database->createSchedule(copy);
    emit tasksChanged();
}
