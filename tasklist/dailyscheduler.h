#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

// The two daily rules as they are stored: whether each is on, its "HH:mm" time, the week days of
// both, and the minute each last fired ("yyyy-MM-dd hh:mm").
class ScheduleSettings
{
public:
    enum class Rule { Start, Stop };

    virtual ~ScheduleSettings() = default;
    virtual bool ruleEnabled(Rule rule) const = 0;
    virtual QString ruleTime(Rule rule) const = 0;
    // Comma-separated "Mon" ... "Sun"; empty means every day.
    virtual QString scheduleDays() const = 0;
    virtual QString lastRun(Rule rule) const = 0;
    virtual void setLastRun(Rule rule, const QString &stamp) = 0;
};

// Fires the daily start and stop rules: each at most once in its calendar minute, on the chosen
// week days or every day. A minute in which no tick runs is not made up later.
class DailyScheduler : public QObject
{
    Q_OBJECT

public:
    using Rule = ScheduleSettings::Rule;

    DailyScheduler(ScheduleSettings &settings, std::function<QDateTime()> clock, QObject *parent = nullptr);

    // Takes the time once and evaluates the start rule, then the stop rule.
    void tick();
    // Whether `rule` fires at `now`; true also stamps the minute, so it fires once in it.
    bool isDue(Rule rule, const QDateTime &now);

    // "Mon" for Monday ... "Sun" for Sunday.
    static QString dayName(const QDate &date);

signals:
    void startDue();
    void stopDue();

private:
    ScheduleSettings &m_settings;
    std::function<QDateTime()> m_clock;
};
