// The daily start and stop times of the queue, and the named schedules kept in the store. The
// one-second tick runs the queue passes; acting on the daily times arrives with the queue
// scheduler.

#include "appcontroller.h"

#include "app/preferences.h"
#include "tasks/database.h"

#include <utility>

// PLACEHOLDER(tasklist): starting and stopping the queue at the daily times and running the named
// schedules.
void AppController::onSchedulerTick()
{
    processQueue();
    processTorrentQueue();
    static bool told = false;
    if ((scheduleEnabled() || scheduleStopEnabled()) && !std::exchange(told, true))
        qInfo() << "[AppController] the daily start and stop times are not acted on in this build";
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
