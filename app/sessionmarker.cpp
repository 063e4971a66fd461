#include "sessionmarker.h"

#include "platform/exitsignals.h"

#include <QFile>
#include <QStandardPaths>

#include <cstring>

#include <unistd.h>

namespace {

// Local 8-bit path of the marker, written once before the handlers are installed and only
// read afterwards.
char g_sessionLockPath[2048] = {};

} // namespace

QString sessionMarkerPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/session.lock");
}

void armSessionMarkerCleanup(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    std::memset(g_sessionLockPath, 0, sizeof g_sessionLockPath);
    // A path that does not fit is not armed at all: a cut path could name another file.
    if (encoded.size() < qsizetype(sizeof g_sessionLockPath))
        std::memcpy(g_sessionLockPath, encoded.constData(), size_t(encoded.size()));
    qv::platform::installTerminationHandler(qvCleanExitSignal);
}

void removeSessionMarker()
{
    if (g_sessionLockPath[0] != '\0')
        ::unlink(g_sessionLockPath);
}

extern "C" void qvCleanExitSignal(int signalNumber)
{
    if (g_sessionLockPath[0] != '\0')
        ::unlink(g_sessionLockPath);
    qv::platform::reraiseWithDefaultAction(signalNumber);
}
