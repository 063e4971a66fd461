/*
 * Prepares a private folder for files that will later run, and builds the shell command that
 * starts a downloaded installer after a delay.
 */
#include "privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform {

bool ensurePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    struct stat st = {};
    // lstat does not follow links, so a symbolic link shows as a non-folder and is refused below.
    if (::lstat(native.constData(), &st) != 0) {
        const QFileInfo info(path);
        // Parents are made with default modes and only the last folder with 0700; if mkdir fails,
        // even because the folder appeared meanwhile, the result is false.
        if (!QDir().mkpath(info.absolutePath()) || ::mkdir(native.constData(), 0700) != 0)
            return false;
        if (::lstat(native.constData(), &st) != 0)
            return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Masking with 07777 keeps the setuid, setgid and sticky bits, so any mode other than exactly
    // 0700 is reset.
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

QStringList installerLaunchArguments(
    const QString &installerPath, const QStringList &switches, int delaySeconds, QString *program)
{
    *program = QStringLiteral("/bin/sh");
    // $0 names the script in messages; $1 is the delay, $2 the installer, the rest its switches.
    const QString script = QStringLiteral("sleep \"$1\"; shift; exec \"$@\"");
    // A negative delay becomes 0, and the installer path is made absolute so it does not depend on
    // the working directory.
    return QStringList { QStringLiteral("-c"), script, QStringLiteral("tarrowind-update"),
        QString::number(qMax(0, delaySeconds)), QFileInfo(installerPath).absoluteFilePath() }
    + switches;
}

} // namespace qv::platform
