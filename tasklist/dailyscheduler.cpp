/*
 * Decides once per tick whether the start and stop rules fire, reading each rule's switch, time,
 * week days and last-run stamp from the settings. The stamp written on firing is what keeps a
 * second tick in the same minute from firing again.
 */
#include "dailyscheduler.h"

#include <QStringList>
#include <QTime>

DailyScheduler::DailyScheduler(ScheduleSettings &settings, std::function<QDateTime()> clock, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_clock(std::move(clock))
{
}

QString DailyScheduler::dayName(const QDate &date)
{
    static const char *const dn[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
    const int day = date.dayOfWeek();
    // An invalid date gives day 0, so the name is empty and never matches a listed day.
    return day >= 1 && day <= 7 ? QLatin1String(dn[day - 1]) : QString();
}

bool DailyScheduler::isDue(Rule rule, const QDateTime &now)
{
    if (!m_settings.ruleEnabled(rule))
        return false;
    const QTime at = QTime::fromString(m_settings.ruleTime(rule), QStringLiteral("HH:mm"));
    if (!at.isValid() || now.time().hour() != at.hour() || now.time().minute() != at.minute())
        return false;
    const QString days = m_settings.scheduleDays().trimmed();
    // Names are compared exactly: " Tue" or "mon" never match.
    if (!days.isEmpty() && !days.split(QLatin1Char(','), Qt::SkipEmptyParts).contains(dayName(now.date())))
        return false;
    // Seconds are dropped, so ticks at :05 and :55 of one minute give the same stamp.
    const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    if (m_settings.lastRun(rule) == stamp)
        return false;
    m_settings.setLastRun(rule, stamp);
    return true;
}

void DailyScheduler::tick()
{
    const QDateTime now = m_clock();
    if (isDue(Rule::Start, now))
        emit startDue();
    if (isDue(Rule::Stop, now))
        emit stopDue();
}
