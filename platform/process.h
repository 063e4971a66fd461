#pragma once

#include <QString>
#include <QStringList>

namespace qv::platform {

// True when process `pid` runs the program named `programName` (its command name) and its
// command line contains one of `argumentParts`, so that a process id recorded by an earlier run
// is only acted on while it still names that same work.
bool processIsOurs(qint64 pid, const QString &programName, const QStringList &argumentParts);

// Ends process `pid` at once (SIGKILL). Returns false when it could not be signalled.
bool killProcess(qint64 pid);

} // namespace qv::platform
