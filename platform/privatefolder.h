#pragma once

#include <QString>
#include <QStringList>

namespace qv::platform {

// Creates `path` (with missing parents) as a folder only its owner can enter (mode 0700), or
// tightens an existing one. False when it cannot be made private, or when it is a symbolic link
// or belongs to another user: nothing may then be written there that will later be run.
bool ensurePrivateFolder(const QString &path);

// The command that starts a downloaded installer after `delaySeconds`, detached from this
// process so it can replace the running program: the shell runs a fixed script and receives the
// installer's path, and every switch for it, only as positional arguments, so no file name can
// ever be read as shell syntax. Returns the program ("/bin/sh") in `program`.
QStringList installerLaunchArguments(
    const QString &installerPath, const QStringList &switches, int delaySeconds, QString *program);

} // namespace qv::platform
