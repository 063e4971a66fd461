#include "sessionmarker.h"

#include "platform/exitsignals.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QtDebug>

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

void armSessionMarkerCleanup(const QString &path, unsigned shutdownDeadlineSeconds)
{
    const QByteArray encoded = QFile::encodeName(path);
    std::memset(g_sessionLockPath, 0, sizeof g_sessionLockPath);
    // A path that does not fit is not armed at all: a cut path could name another file.
    if (encoded.size() < qsizetype(sizeof g_sessionLockPath))
        std::memcpy(g_sessionLockPath, encoded.constData(), size_t(encoded.size()));
    const int requests = qv::platform::installTerminationHandler(qvCleanExitSignal);
    QCoreApplication *app = QCoreApplication::instance();
    if (requests < 0 || !app)
        return;
    auto *notifier = new QSocketNotifier(requests, QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [requests, shutdownDeadlineSeconds] {
        const int signalNumber = qv::platform::takeTerminationRequest(requests);
        if (signalNumber == 0)
            return;
        qInfo().noquote() << "[Startup] signal" << signalNumber << "received: quitting";
        qv::platform::armTerminationDeadline(shutdownDeadlineSeconds, signalNumber);
        // Ends the event loop as the tray's Quit does, so the quit handler and the destructors run.
        QCoreApplication::exit(0);
    });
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
