/*
 * Maps a power action onto a systemctl verb and starts systemctl detached, logging each attempt;
 * success means only that the process started.
 */
#include "power.h"

#include <QDebug>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace qv::platform {

bool SystemPowerControl::run(PowerAction action)
{
    // Any value other than Shutdown or Sleep falls through to hibernate.
    const QString verb = action == PowerAction::Shutdown ? QStringLiteral("poweroff")
        : action == PowerAction::Sleep                   ? QStringLiteral("suspend")
                                                         : QStringLiteral("hibernate");
    // The PATH lookup comes first, so a missing systemctl is logged as such rather than as a
    // failed start.
    const QString systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (systemctl.isEmpty()) {
        qWarning() << "[Power] systemctl not found; cannot" << verb;
        return false;
    }
    qInfo().noquote() << "[Power] systemctl" << verb;
    const bool started = QProcess::startDetached(systemctl, { verb });
    if (!started)
        qWarning().noquote() << "[Power] could not start systemctl" << verb;
    return started;
}

} // namespace qv::platform
