// Queues: starting queued downloads, the daily schedule and the power action when the work is
// done. The queue scheduler arrives with the task list; until then the controller's timers and
// task state changes call in here and nothing is started on its own.

#include "appcontroller.h"

#include "platform/power.h"

#include <QSettings>
#include <QTimer>

void AppController::processQueue() { }

void AppController::onSchedulerTick() { }

void AppController::processTorrentQueue()
{
    // Without a torrent session no torrent task runs, so none waits to be started.
}

void AppController::setQueueActive(bool active)
{
    QSettings settings;
    if (settings.value(QStringLiteral("queue/queueActive"), true).toBool() == active)
        return;
    settings.setValue(QStringLiteral("queue/queueActive"), active);
    emit queueActiveChanged();
}

void AppController::setPowerControl(std::unique_ptr<qv::platform::PowerControl> control)
{
    powerControl = std::move(control);
}

void AppController::triggerPostQueueAction()
{
    const int action = QSettings().value(QStringLiteral("engine/postQueueAction"), 0).toInt();
    if (action == 1 || action == 2)
        startPostAction(action);
}

void AppController::triggerQueuePostAction(int action)
{
    if (action >= 1 && action <= 3)
        startPostAction(action);
}

void AppController::startPostAction(int action)
{
    static const char *const kLabels[] = { "", "shutdown", "sleep", "hibernate" };
    if (!postActionTimer) {
        postActionTimer = new QTimer(this);
        postActionTimer->setSingleShot(true);
    }
    if (postActionTimer->isActive()) {
        postActionTimer->stop();
        emit postActionCancelled();
    }
    postActionTimer->disconnect(this);
    connect(postActionTimer, &QTimer::timeout, this, [this, action] {
        // Work that began during the countdown keeps the machine up.
        if (hasRemainingWork(-1)) {
            qInfo() << "[AppController] post-queue action dropped: new downloads are running";
            emit postActionCancelled();
            return;
        }
        using qv::platform::PowerAction;
        const PowerAction what = action == 1 ? PowerAction::Shutdown
            : action == 2                    ? PowerAction::Sleep
                                             : PowerAction::Hibernate;
        qInfo() << "[AppController] post-queue action:" << kLabels[action];
        if (powerControl)
            powerControl->run(what);
    });
    emit postActionPending(QLatin1String(kLabels[action]), 8);
    postActionTimer->start(postActionDelayMs);
}
