#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

namespace qv::test {

// A raw client of a loopback server that keeps every byte the server sends back.
struct LoopbackClient
{
    QTcpSocket socket;
    QByteArray received;

    explicit LoopbackClient(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    bool connected() { return socket.waitForConnected(5000); }
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
};

} // namespace qv::test
