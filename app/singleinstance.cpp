/*
 * Decides whether this start becomes the one full instance or passes its request to the instance
 * already running. A start first tries the lock through takeInstanceLock; when that fails,
 * handOffToRunningInstance makes relative file arguments absolute, builds the request lines and
 * lets sendInstanceRequest try the local server again and again, each attempt through tryOnce and
 * awaitAcceptance. Only when no attempt is accepted does it wait on the same lock object, and it
 * then tells a lock held by a live process apart from a lock file that cannot be used at all.
 */
#include "singleinstance.h"

#include "browser/interceptserver.h"
#include "platform/sessionfolder.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QTcpSocket>
#include <QThread>

QString instanceLockPath()
{
    const QString folder = qv::platform::sessionFolder();
    // No session folder gives an empty path, and a lock on an empty path is never taken.
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/Tarrowind.instance.lock");
}

bool takeInstanceLock(QLockFile &lock)
{
    lock.setStaleLockTime(kInstanceLockStaleMs);
    // A wait of 0 returns at once; the stale time set just before lets this same call take over a
    // lock whose holder is gone.
    return lock.tryLock(0);
}

QByteArray instanceRequestLine(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        const QJsonObject request { { QLatin1String("cmd"), QStringLiteral("show") } };
        return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    }
    // The running instance takes a bounded number of arguments per command: more go in turn.
    QByteArray lines;
    // Worked example: with 2N+1 arguments and a cap of N, the loop runs for first = 0, N and 2N
    // and sends lines of N, N and 1 arguments, because mid() stops at the end of the list.
    for (qsizetype first = 0; first < arguments.size(); first += InterceptServer::MaxArgumentsPerCommand) {
        QJsonObject request;
        request.insert(QLatin1String("args"),
            QJsonArray::fromStringList(arguments.mid(first, InterceptServer::MaxArgumentsPerCommand)));
        request.insert(QLatin1String("cmd"), QStringLiteral("args"));
        // QJsonObject keeps its keys sorted, so "args" comes before "cmd".
        lines += QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    }
    return lines;
}

QStringList withAbsoluteFilePaths(const QStringList &arguments)
{
    QStringList out;
    out.reserve(arguments.size());
    for (const QString &argument : arguments) {
        const QFileInfo info(argument);
        // Empty strings, switches starting with '-' and anything holding "://" pass unchanged; a
        // relative argument is rewritten only when it exists from this process's working folder,
        // so "a/../b.txt" becomes the cleaned absolute path of b.txt.
        const bool relativeFile = !argument.isEmpty() && !argument.startsWith(QLatin1Char('-'))
            && !argument.contains(QLatin1String("://")) && info.isRelative() && info.exists();
        out.append(relativeFile ? QDir::cleanPath(info.absoluteFilePath()) : argument);
    }
    return out;
}

namespace {

// Reads until the answer holds the success marker or the wait is over; a reply that arrives in
// pieces is still recognised.
bool awaitAcceptance(QTcpSocket &socket, int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    QByteArray reply;
    // Each wait gets only what is left of one deadline, so replies arriving in many pieces cannot
    // stretch the total wait past waitMs.
    while (socket.waitForReadyRead(int(deadline.remainingTime()))) {
        reply += socket.readAll();
        if (reply.contains("\"ok\""))
            return true;
    }
    // A last read picks up bytes that came in with the final failed wait, such as an answer sent
    // just before the peer closed.
    reply += socket.readAll();
    return reply.contains("\"ok\"");
}

bool tryOnce(const QByteArray &requestLine, quint16 port, const InstanceClientTimings &timings)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(timings.connectWaitMs))
        return false;
    socket.write(requestLine);
    socket.waitForBytesWritten(timings.writeWaitMs);
    // The result of the write wait is not consulted; the answer alone decides whether the attempt
    // counts.
    if (awaitAcceptance(socket, timings.replyWaitMs))
        return true;
    socket.disconnectFromHost();
    return false;
}

} // namespace

bool sendInstanceRequest(const QByteArray &requestLine, quint16 port, const InstanceClientTimings &timings)
{
    // With the default timings an attempt takes at most 200 + 200 + 1500 ms plus the 200 ms pause,
    // so 25 attempts can block for about 52.5 s before the lock wait begins.
    for (int attempt = 0; attempt < timings.attempts; ++attempt) {
        if (tryOnce(requestLine, port, timings))
            return true;
        // The pause also follows the last failed attempt; a negative pauseMs is treated as 0.
        QThread::msleep(ulong(qMax(0, timings.pauseMs)));
    }
    return false;
}

HandOffResult handOffToRunningInstance(
    QLockFile &lock, const QStringList &arguments, quint16 port, const InstanceClientTimings &timings)
{
    if (sendInstanceRequest(instanceRequestLine(withAbsoluteFilePaths(arguments)), port, timings))
        return HandOffResult::Accepted;
    qWarning().nospace() << "[SingleInstance] the running instance did not answer on port " << port
                         << "; waiting for its lock";
    // A holder that is shutting down (a restart) lets go soon; one that has died is taken over.
    lock.setStaleLockTime(kInstanceLockStaleMs);
    if (lock.tryLock(qMax(0, timings.lockWaitMs)))
        return HandOffResult::RunAsFullInstance;
    // LockFailedError means another process holds the lock; any other error falls through to
    // starting without it.
    if (lock.error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        // The pid stays 0 when the lock file's information cannot be read.
        lock.getLockInfo(&pid, nullptr, nullptr);
        qWarning().nospace() << "[SingleInstance] another instance (pid " << pid
                             << ") holds the lock and does not answer; not starting a second one";
        return HandOffResult::InstanceNotAnswering;
    }
    // No usable lock file at all: refusing to start would lock the user out for good.
    qWarning().nospace() << "[SingleInstance] the instance lock cannot be used (" << int(lock.error())
                         << "); starting without it";
    return HandOffResult::RunAsFullInstance;
}
