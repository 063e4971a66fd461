/*
 * Creates the server on start, relays its five signals as its own, and deletes it on stop. The
 * port and the playlist flag read through to the server, so they only hold while one exists.
 */
#include "nativehost.h"

#include "interceptserver.h"

#include <QDebug>
#include <QHostAddress>

NativeHost::NativeHost(QObject *parent)
    : QObject(parent)
{
}

bool NativeHost::start(quint16 port)
{
    // A repeated start returns true without rebinding, ignoring the new port.
    if (server)
        return true;
    server = new InterceptServer(this);
    // The build number is copied here, so setBuildNumber after start does not reach a running
    // server.
    server->setBuildNumber(buildNumber);
    connect(server, &InterceptServer::urlReceived, this, &NativeHost::urlIntercepted);
    connect(server, &InterceptServer::showRequested, this, &NativeHost::showRequested);
    connect(server, &InterceptServer::clipRequested, this, &NativeHost::clipRequested);
    connect(server, &InterceptServer::argumentsReceived, this, &NativeHost::argumentsReceived);
    connect(server, &InterceptServer::extensionDetected, this, &NativeHost::extensionDetected);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        qWarning().noquote() << "[NativeHost] listen failed:" << server->errorString();
        server->deleteLater();
        // Clearing the pointer lets a later start try again.
        server = nullptr;
        return false;
    }
    qInfo().nospace() << "[NativeHost] listening on 127.0.0.1:" << server->serverPort();
    return true;
}

void NativeHost::stop()
{
    if (!server)
        return;
    server->close();
    server->deleteLater(); // its connections are its children and go with it
    server = nullptr;
}

void NativeHost::setPlaylistWizardOpen(bool open)
{
    if (server)
        server->setPlaylistWizardOpen(open);
}

bool NativeHost::playlistWizardOpen() const
{
    return server && server->playlistWizardOpen();
}

quint16 NativeHost::port() const
{
    return server ? server->serverPort() : 0;
}

quint16 NativeHost::portFromEnvironment()
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("QV_LOCAL_PORT", &ok);
    // Text that is not a number, 0, and anything above 65535 fall back: "70000" gives 17832.
    return ok && port > 0 && port <= 65535 ? quint16(port) : DefaultPort;
}
