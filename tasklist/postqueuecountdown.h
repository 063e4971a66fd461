#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace qv::platform {
class PowerControl;
}

// The countdown before a power action when the downloads are done: announced, cancellable, and
// carried out through the power layer when it ends. Only one countdown runs; a new one replaces it.
class PostQueueCountdown : public QObject
{
    Q_OBJECT

public:
    // What the window is told to count down from, whatever the real delay (tests shorten it).
    static constexpr int kAnnouncedSeconds = 8;

    PostQueueCountdown(
        std::unique_ptr<qv::platform::PowerControl> power, int delayMs, QObject *parent = nullptr);
    ~PostQueueCountdown() override;

    void setPowerControl(std::unique_ptr<qv::platform::PowerControl> power);
    qv::platform::PowerControl *powerControl() const { return m_power.get(); }
    // Asked when the countdown ends: work that began meanwhile keeps the machine up.
    void setWorkRemains(std::function<bool()> workRemains) { m_workRemains = std::move(workRemains); }

    // Starts the countdown of action `code`: 1 shut down, 2 sleep, 3 hibernate. Any other code
    // does nothing and returns false.
    bool start(int code);
    // Stops a running countdown; false when none ran.
    bool cancel();
    bool isRunning() const { return m_timer != nullptr; }

    // "shutdown", "sleep", "hibernate"; empty for other codes.
    static QString token(int code);

signals:
    void pending(const QString &action, int countdownSeconds);
    void cancelled();

private:
    void finish(int code);
    void stopTimer();

    std::unique_ptr<qv::platform::PowerControl> m_power;
    int m_delayMs;
    std::function<bool()> m_workRemains;
    QTimer *m_timer = nullptr;
};
