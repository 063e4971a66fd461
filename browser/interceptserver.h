#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <optional>

class QTcpSocket;

// The local server on the loopback interface, for two kinds of clients on one port. Browser
// extensions speak HTTP/1.1, one request per connection. Local processes (a second start of the
// program, the native-messaging bridge) send one JSON object per line on a connection that stays
// open; once every complete line a client has sent is handled it gets {"ok":true} and a line feed.
// Only loopback peers of this user get in. Lives on the GUI thread and is driven by socket
// signals; nothing here blocks.
class InterceptServer : public QTcpServer
{
    Q_OBJECT
public:
    // A budget of command work per one-second window, over every connection together, so a
    // local flood cannot keep the GUI thread busy. A command costs more the more it hands on;
    // what one window overdraws is taken from the next.
    class RateWindow
    {
    public:
        using Clock = std::function<qint64()>; // monotonic milliseconds

        static constexpr int UnitsPerWindow = 21;

        // Without a clock the monotonic system clock is used.
        explicit RateWindow(Clock clock = {});

        // Whether the current window has budget left.
        bool hasRoom();
        void charge(int units);
        // Time until the next window opens.
        qint64 msUntilNextWindow();

    private:
        void roll();

        Clock clock;
        qint64 windowStart = 0;
        bool started = false;
        int remaining = UnitsPerWindow;
    };

    // Without a rate window the connections share the process's one window.
    explicit InterceptServer(QObject *parent = nullptr, RateWindow *rateWindow = nullptr);

    // Bytes kept for one connection while it has not sent a complete request; beyond this the
    // connection is dropped.
    static constexpr qsizetype MaxBufferBytes = 4194304;
    // Bytes kept over all connections together; the connection whose read would pass it is dropped.
    static constexpr qsizetype MaxTotalBufferedBytes = 4 * MaxBufferBytes;
    // Open connections; a newcomer beyond it pushes out the connection quiet for longest.
    static constexpr int MaxConnections = 64;
    // Arguments one "args" command may hand on; a second start sends more in several commands.
    static constexpr int MaxArgumentsPerCommand = 256;
    // Arguments that cost one unit of the rate budget.
    static constexpr int ArgumentsPerUnit = 32;

    // The user id owning the peer's end of a connection, or none when it cannot be told.
    // Connections of any other user are closed at once.
    using PeerOwnerLookup = std::function<std::optional<uint>(const QTcpSocket &socket)>;
    void setPeerOwnerLookup(PeerOwnerLookup lookup);

    // A connection that sends nothing for this long is closed.
    void setIdleTimeoutMs(int ms) { idleTimeoutMs = ms; }

    // What /ping reports as the build number.
    void setBuildNumber(const QString &build) { buildNumber = build; }

    // Whether the program's playlist window is open; extensions read it back.
    void setPlaylistWizardOpen(bool open) { m_playlistWizardOpen = open; }
    bool playlistWizardOpen() const { return m_playlistWizardOpen; }

    int openConnections() const { return int(connections.size()); }
    qsizetype bufferedBytes() const { return totalBuffered; }
    // Connections whose complete lines wait for budget.
    int waitingConnections() const { return int(round.size()); }

signals:
    void urlReceived(const QString &url, const QString &filename, qlonglong sizeHint, const QString &cookies,
        const QString &headersJson, const QString &mediaType, const QString &audioUrl = QString());
    void showRequested();
    void clipRequested(const QString &url);
    void argumentsReceived(const QStringList &args);
    void extensionDetected(const QString &id);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private slots:
    void onReadyRead();
    void onDisconnected();

private:
    struct Connection
    {
        QByteArray buffer;
        qsizetype consumed = 0; // JSON lines at the front already handled
        bool jsonLines = false; // a line was handled: the connection speaks JSON lines
        bool answered = false; // its HTTP request is served: later bytes are ignored
        bool waiting = false; // in the round of connections with complete lines
        qint64 served = 0; // rate units this connection has used
        quint64 lastActive = 0;
        QTimer *idle = nullptr;
    };

    bool admitPeer(QTcpSocket *socket);
    void makeRoomForNewcomer();
    bool appendInput(QTcpSocket *socket, Connection &connection);
    void handleHttp(QTcpSocket *socket, Connection &connection);
    QByteArray serveRoute(const QByteArray &method, const QByteArray &path, const QByteArray &body,
        bool trusted, const QByteArray &allowOrigin);
    void handleJsonLines(QTcpSocket *socket, Connection &connection);
    void runRound();
    void handleOneLine(QTcpSocket *socket, Connection &connection);
    void handleCommand(const QJsonObject &message);
    void compact(Connection &connection);
    void dropConnection(QTcpSocket *socket);
    void forget(QTcpSocket *socket);

    QHash<QTcpSocket *, Connection> connections;
    // Connections with complete lines waiting, in arrival order.
    QList<QPointer<QTcpSocket>> round;
    QTimer roundTimer;
    bool inRound = false;
    qsizetype totalBuffered = 0;
    quint64 activity = 0;
    RateWindow *rateWindow;
    PeerOwnerLookup peerOwner;
    uint ownUser = 0;
    int idleTimeoutMs = 30000;
    QString buildNumber;
    bool m_playlistWizardOpen = false;
};
