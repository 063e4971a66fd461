#include "interceptserver.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPointer>
#include <QTcpSocket>

namespace {

constexpr qint64 kRateWindowMs = 1000;
constexpr int kBatchesPerWindow = 21;

InterceptServer::RateWindow &processRateWindow()
{
    static InterceptServer::RateWindow window;
    return window;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first byte that is not white space, or 0 when there is none.
char firstNonBlank(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (!isBlank(c))
            return c;
    }
    return 0;
}

} // namespace

InterceptServer::RateWindow::RateWindow(Clock clockFunction)
    : clock(std::move(clockFunction))
{
    // A monotonic clock: a wall clock set back would otherwise hold the window shut until it
    // caught up again.
    if (!clock)
        clock = [] { return QDeadlineTimer::current().deadline(); };
}

bool InterceptServer::RateWindow::admit()
{
    const qint64 now = clock();
    if (!started || now - windowStart >= kRateWindowMs) {
        started = true;
        windowStart = now;
        batchesThisWindow = 0;
    }
    return batchesThisWindow++ < kBatchesPerWindow;
}

InterceptServer::InterceptServer(QObject *parent, RateWindow *window)
    : QTcpServer(parent)
    , rateWindow(window ? window : &processRateWindow())
{
}

void InterceptServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        socket->deleteLater();
        return;
    }
    if (!socket->peerAddress().isLoopback()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Qt's own read buffer stays within what the connection may hold anyway.
    socket->setReadBufferSize(MaxBufferBytes + 1);
    connect(socket, &QTcpSocket::readyRead, this, &InterceptServer::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &InterceptServer::onDisconnected);
}

void InterceptServer::onReadyRead()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    // A connection being closed by this server takes no further input.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray &buffer = buffers[socket];
    // Never hold more than one byte past the limit, whatever the peer has sent meanwhile.
    buffer += socket->read(MaxBufferBytes + 1 - buffer.size());
    if (buffer.size() > MaxBufferBytes) {
        dropConnection(socket);
        return;
    }
    if (buffer.isEmpty())
        return;
    handleJsonLines(socket);
}

void InterceptServer::handleJsonLines(QTcpSocket *socket)
{
    QByteArray &buffer = buffers[socket];
    if (!buffer.contains('\n'))
        return; // wait for the rest of the line
    if (firstNonBlank(buffer) != '{') {
        dropConnection(socket);
        return;
    }
    if (!rateWindow->admit()) {
        socket->disconnectFromHost();
        return;
    }

    // Take every complete line out before acting on any: a receiver of the signals below may
    // run code that closes this connection and drops its buffer.
    QList<QJsonObject> messages;
    qsizetype start = 0;
    for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n', start)) {
        const QByteArray line = buffer.mid(start, end - start).trimmed();
        start = end + 1;
        if (line.isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            messages.append(document.object()); // anything else is skipped silently
    }
    buffer.remove(0, start); // bytes after the last line feed wait for the next read

    const QPointer<QTcpSocket> alive(socket);
    for (const QJsonObject &message : std::as_const(messages))
        handleCommand(message);
    if (alive) {
        socket->write("{\"ok\":true}\n");
        socket->flush();
    }
}

void InterceptServer::handleCommand(const QJsonObject &message)
{
    const QString command = message.value(QLatin1String("cmd")).toString();
    if (command == QLatin1String("show")) {
        emit showRequested();
    } else if (command == QLatin1String("args")) {
        QStringList args;
        for (const QJsonValue &value : message.value(QLatin1String("args")).toArray())
            args.append(value.toString()); // a value that is not a string becomes ""
        emit argumentsReceived(args);
    }
    // Any other object is a download request of the native-messaging bridge, which this server
    // does not take yet; its batch is still answered.
}

void InterceptServer::onDisconnected()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        return;
    buffers.remove(socket);
    socket->deleteLater();
}

void InterceptServer::dropConnection(QTcpSocket *socket)
{
    buffers.remove(socket);
    socket->abort();
    socket->deleteLater();
}
