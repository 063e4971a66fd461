/*
 * Adapts Preferences to the queue and schedule interfaces. Each override reads or writes one table
 * key through value or set, so the table's defaults and signalling rules apply. The Preferences
 * object is held by reference and must outlive this one.
 */
#pragma once

#include "app/preferences.h"
#include "tasklist/dailyscheduler.h"
#include "tasklist/queuesettings.h"

// The queue's switch and limit and the daily rules, kept with the user's preferences.
class QueuePreferences : public QueueSettings, public ScheduleSettings
{
public:
    explicit QueuePreferences(Preferences &preferences)
        : m_preferences(preferences)
    {
    }

    bool queueActive() const override { return m_preferences.value(Preferences::QueueActive).toBool(); }
    // QueueActive is an Always row with no signal, so every call writes the store, even when the
    // value is unchanged.
    void setQueueActive(bool active) override { m_preferences.set(Preferences::QueueActive, active); }
    int maxSimultaneousDownloads() const override
    {
        return m_preferences.value(Preferences::MaxSimultaneousDownloads).toInt();
    }

    bool ruleEnabled(Rule rule) const override
    {
        // Any rule other than Start maps to the stop keys, here and in stampKey.
        return m_preferences
            .value(rule == Rule::Start ? Preferences::ScheduleEnabled : Preferences::ScheduleStopEnabled)
            .toBool();
    }
    QString ruleTime(Rule rule) const override
    {
        return m_preferences
            .value(rule == Rule::Start ? Preferences::ScheduleTime : Preferences::ScheduleStopTime)
            .toString();
    }
    QString scheduleDays() const override
    {
        return m_preferences.value(Preferences::ScheduleDays).toString();
    }
    QString lastRun(Rule rule) const override { return m_preferences.value(stampKey(rule)).toString(); }
    // The stamp rows are WhenChanged, so recording the same minute twice writes only once.
    void setLastRun(Rule rule, const QString &stamp) override { m_preferences.set(stampKey(rule), stamp); }

private:
    static Preferences::Key stampKey(Rule rule)
    {
        return rule == Rule::Start ? Preferences::ScheduleLastRun : Preferences::ScheduleStopLastRun;
    }

    Preferences &m_preferences;
};
