#pragma once

#include "app/preferences.h"
#include "tasklist/queuesettings.h"

// The queue's switch and limit kept with the user's preferences.
class QueuePreferences : public QueueSettings
{
public:
    explicit QueuePreferences(Preferences &preferences)
        : m_preferences(preferences)
    {
    }

    bool queueActive() const override { return m_preferences.value(Preferences::QueueActive).toBool(); }
    void setQueueActive(bool active) override { m_preferences.set(Preferences::QueueActive, active); }
    int maxSimultaneousDownloads() const override
    {
        return m_preferences.value(Preferences::MaxSimultaneousDownloads).toInt();
    }

private:
    Preferences &m_preferences;
};
