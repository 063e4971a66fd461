// The daily start and stop times of the queue, and the named schedules kept in the store. The
// one-second tick runs the queue passes; acting on the daily times arrives with the queue
// scheduler.

#include "appcontroller.h"

#include "tasks/database.h"

#include <QSettings>

#include <utility>

namespace {

QVariant scheduleSetting(const char *key, const QVariant &fallback)
{
    return QSettings().value(QLatin1String(key), fallback);
}

} // namespace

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
void AppController::storeSchedule(const char *key, const QVariant &value)
{
    QSettings().setValue(QLatin1String(key), value);
    emit scheduleChanged();
}

bool AppController::scheduleEnabled() const
{
    return scheduleSetting("schedule/enabled", false).toBool();
}

void AppController::setScheduleEnabled(bool enabled)
{
    storeSchedule("schedule/enabled", enabled);
}

QString AppController::scheduleTime() const
{
    return scheduleSetting("schedule/time", QStringLiteral("20:00")).toString();
}

void AppController::setScheduleTime(const QString &time)
{
    storeSchedule("schedule/time", time);
}

QString AppController::scheduleDays() const
{
    return scheduleSetting("schedule/days", QString()).toString();
}

void AppController::setScheduleDays(const QString &days)
{
    storeSchedule("schedule/days", days);
}

bool AppController::scheduleStopEnabled() const
{
    return scheduleSetting("schedule/stopEnabled", false).toBool();
}

void AppController::setScheduleStopEnabled(bool enabled)
{
    storeSchedule("schedule/stopEnabled", enabled);
}

QString AppController::scheduleStopTime() const
{
    return scheduleSetting("schedule/stopTime", QStringLiteral("23:00")).toString();
}

void AppController::setScheduleStopTime(const QString &time)
{
    storeSchedule("schedule/stopTime", time);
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
