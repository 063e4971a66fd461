/*
 * Keeps at most one single-shot timer for a pending power action. start announces the action and
 * replaces a running countdown, and cancel stops it. When the timer expires, finish asks the
 * work-remains callback and then hands the action to the power control, when one is set.
 */
#include "postqueuecountdown.h"

#include "platform/power.h"

#include <QDebug>
#include <QTimer>

PostQueueCountdown::PostQueueCountdown(
    std::unique_ptr<qv::platform::PowerControl> power, int delayMs, QObject *parent)
    : QObject(parent)
    , m_power(std::move(power))
    , m_delayMs(delayMs)
{
}

PostQueueCountdown::~PostQueueCountdown() = default;

void PostQueueCountdown::setPowerControl(std::unique_ptr<qv::platform::PowerControl> power)
{
    m_power = std::move(power);
}

QString PostQueueCountdown::token(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("shutdown");
    case 2:
        return QStringLiteral("sleep");
    case 3:
        return QStringLiteral("hibernate");
    default:
        return QString();
    }
}

void PostQueueCountdown::stopTimer()
{
    // deleteLater leaves the freeing to the event loop; the null pointer is what isRunning and
    // cancel test.
    m_timer->stop();
    m_timer->deleteLater();
    m_timer = nullptr;
}

bool PostQueueCountdown::start(int code)
{
    const QString action = token(code);
    if (action.isEmpty())
        return false;
    if (m_timer) {
        // A replaced countdown is reported cancelled before the new one is announced.
        stopTimer();
        emit cancelled();
    }
    emit pending(action, kAnnouncedSeconds);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(m_delayMs);
    connect(m_timer, &QTimer::timeout, this, [this, code] { finish(code); });
    m_timer->start();
    return true;
}

bool PostQueueCountdown::cancel()
{
    if (!m_timer)
        return false;
    stopTimer();
    qInfo() << "[PostQueue] power action cancelled";
    emit cancelled();
    return true;
}

void PostQueueCountdown::finish(int code)
{
    m_timer->deleteLater();
    m_timer = nullptr;
    // Work that started during the countdown drops the action; with no callback set the action
    // always goes ahead.
    if (m_workRemains && m_workRemains()) {
        qInfo() << "[PostQueue] power action dropped: new downloads are running";
        emit cancelled();
        return;
    }
    using qv::platform::PowerAction;
    // start accepts only codes 1 to 3, so any code other than 1 or 2 means hibernate.
    const PowerAction what = code == 1 ? PowerAction::Shutdown
        : code == 2                    ? PowerAction::Sleep
                                       : PowerAction::Hibernate;
    qInfo().noquote() << "[PostQueue] power action:" << token(code);
    if (m_power)
        m_power->run(what);
}
