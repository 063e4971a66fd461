#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class InterceptServer;

// Owns the local server on 127.0.0.1 and passes its requests on to the controller. The server
// exists only between a successful start() and stop().
class NativeHost : public QObject
{
    Q_OBJECT
public:
    // The port the program listens on; a second start of the program looks for it there.
    static constexpr quint16 DefaultPort = 17832;

    explicit NativeHost(QObject *parent = nullptr);

    // The port of this run: QV_LOCAL_PORT from the environment when it holds one (tests run the
    // program on a port of their own), else DefaultPort.
    static quint16 portFromEnvironment();

    // Listens on the IPv4 loopback address only. True when listening (also when it already
    // was); false, with a warning, when the port cannot be bound. Port 0 picks a free port.
    bool start(quint16 port);
    // Stops listening and lets the server and its connections go; a later start() makes a new one.
    void stop();

    // What the server reports to extensions as this program's build number.
    void setBuildNumber(const QString &build) { buildNumber = build; }

    // The port listened on; 0 while stopped.
    quint16 port() const;

    // Whether the playlist window is open, kept by the running server for the extensions that
    // ask. Without a server the call does nothing and the flag reads false.
    void setPlaylistWizardOpen(bool open);
    bool playlistWizardOpen() const;

signals:
    void urlIntercepted(const QString &url, const QString &filename, qlonglong sizeHint,
        const QString &cookies, const QString &headersJson, const QString &mediaType,
        const QString &audioUrl = QString());
    void showRequested();
    void clipRequested(const QString &url);
    void argumentsReceived(const QStringList &args);
    void extensionDetected(const QString &id);

private:
    InterceptServer *server = nullptr;
    QString buildNumber;
};
