#include "nativebridge.h"

#include "peerowner.h"
#include "platform/tcpowner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

const QByteArray kDefaultReply = "{\"status\":\"ok\"}";

// Reads exactly `size` bytes in reads of at most 4096; false at end of input or an error.
bool readExactly(int fd, char *into, quint32 size)
{
    quint32 done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, into + done, qMin<quint32>(size - done, 4096));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += quint32(got);
    }
    return true;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += put;
    }
    return true;
}

// Whether the listener at the far end belongs to this user: another user's process on the port
// must not be handed the browser's message (its cookies and addresses).
bool peerIsOwnUser(const QTcpSocket &socket)
{
    const auto owner = ownerOfPeerSocket(socket);
    return owner && *owner == qv::platform::currentUserId();
}

bool connectTo(QTcpSocket &socket, quint16 port, int waitMs)
{
    socket.abort();
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return socket.waitForConnected(waitMs);
}

void launchProgram(const QString &program)
{
    QProcess process;
    process.setProgram(program);
    // The browser reads this process's standard output: the program must not write into it,
    // nor keep the browser's pipes open.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.startDetached();
}

// The running program's answer, or the default reply when there is none or it is not a JSON
// object the browser could take.
QByteArray relay(const QByteArray &message, const NativeBridgeOptions &options)
{
    QTcpSocket socket;
    bool connected = connectTo(socket, options.port, options.firstConnectWaitMs);
    bool launched = false;
    if (!connected && !options.program.isEmpty()) {
        launchProgram(options.program);
        launched = true;
        for (int attempt = 0; attempt < options.launchAttempts && !connected; ++attempt) {
            QThread::msleep(ulong(qMax(0, options.attemptPauseMs)));
            connected = connectTo(socket, options.port, options.attemptConnectWaitMs);
        }
    }
    if (!connected || !peerIsOwnUser(socket))
        return kDefaultReply;
    socket.write(message + '\n');
    socket.waitForBytesWritten(options.writeWaitMs);
    QByteArray reply;
    const QDeadlineTimer deadline(launched ? options.launchedReplyWaitMs : options.replyWaitMs);
    // The program ends its answer with a line feed; waiting stops there.
    while (!reply.contains('\n') && reply.size() <= qsizetype(kMaxNativeMessageBytes)
        && socket.waitForReadyRead(int(qMax<qint64>(0, deadline.remainingTime()))))
        reply += socket.read(qint64(kMaxNativeMessageBytes) + 1 - reply.size());
    socket.disconnectFromHost();
    reply = reply.trimmed();
    if (reply.isEmpty() || reply.size() > qsizetype(kMaxNativeMessageBytes)
        || !QJsonDocument::fromJson(reply).isObject())
        return kDefaultReply;
    return reply;
}

} // namespace

int relayNativeMessage(int inFd, int outFd, const QString &origin, const NativeBridgeOptions &options)
{
    quint32 length = 0;
    if (!readExactly(inFd, reinterpret_cast<char *>(&length), sizeof length) || length == 0
        || length > kMaxNativeMessageBytes)
        return 0;
    QByteArray message(qsizetype(length), Qt::Uninitialized);
    if (!readExactly(inFd, message.data(), length))
        return 0;
    if (!origin.isEmpty()) {
        QJsonParseError error {};
        QJsonDocument document = QJsonDocument::fromJson(message, &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            QJsonObject object = document.object();
            object.insert(QLatin1String("origin"), origin);
            message = QJsonDocument(object).toJson(QJsonDocument::Compact);
        }
    }
    const QByteArray reply = relay(message, options);
    const quint32 replyLength = quint32(reply.size());
    writeAll(outFd, QByteArray(reinterpret_cast<const char *>(&replyLength), sizeof replyLength) + reply);
    return 0;
}

int runNativeHostBridge(int argc, char **argv)
{
    NativeBridgeOptions options;
    options.port = NativeHost::portFromEnvironment();
    bool ok = false;
    const int attempts = qEnvironmentVariableIntValue("QV_BRIDGE_ATTEMPTS", &ok);
    if (ok && attempts >= 0)
        options.launchAttempts = attempts;
    options.program = qEnvironmentVariableIsSet("QV_BRIDGE_PROGRAM")
        ? qEnvironmentVariable("QV_BRIDGE_PROGRAM")
        : QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    const QString origin = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    return relayNativeMessage(STDIN_FILENO, STDOUT_FILENO, origin, options);
}
