/*
 * Checks a process id against its /proc entries before anything acts on it, and kills a process by
 * id.
 */
#include "process.h"

#include <QFile>

#include <csignal>
#include <sys/types.h>

namespace qv::platform {

bool processIsOurs(qint64 pid, const QString &programName, const QStringList &argumentParts)
{
    if (pid <= 0)
        return false;
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return false;
    // comm ends in a newline, hence the trim; the kernel cuts the name to 15 bytes, so a longer
    // programName never matches.
    if (QString::fromLocal8Bit(comm.readAll()).trimmed() != programName)
        return false;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    // Arguments are separated by NUL bytes.
    const QString args = QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' '));
    for (const QString &part : argumentParts) {
        // A plain substring test over the joined command line; an empty argumentParts list gives
        // false.
        if (args.contains(part))
            return true;
    }
    return false;
}

bool killProcess(qint64 pid)
{
    // kill(2) with pid 0 or below would signal whole process groups, so those ids are refused
    // first.
    return pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0;
}

} // namespace qv::platform
