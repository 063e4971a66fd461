#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// The local server on the loopback interface. Local processes (a second start of the program,
// the native-messaging bridge) send one JSON object per line on a connection that stays open;
// every read that completes at least one line is answered with {"ok":true} and a line feed.
// Lives on the GUI thread and is driven by socket signals; nothing here blocks.
class InterceptServer : public QTcpServer
{
    Q_OBJECT
public:
    // Bounds the command batches handled per second over every connection together, so a local
    // flood cannot keep the GUI thread busy. Batches refused in a window count as well.
    class RateWindow
    {
    public:
        using Clock = std::function<qint64()>; // monotonic milliseconds

        // Without a clock the monotonic system clock is used.
        explicit RateWindow(Clock clock = {});

        // Counts one batch; false when the current one-second window has had its share.
        bool admit();

    private:
        Clock clock;
        qint64 windowStart = 0;
        bool started = false;
        int batchesThisWindow = 0;
    };

    // Without a rate window the connections share the process's one window.
    explicit InterceptServer(QObject *parent = nullptr, RateWindow *rateWindow = nullptr);

    // Bytes kept for one connection while it has not sent a complete message; beyond this the
    // connection is dropped.
    static constexpr qsizetype MaxBufferBytes = 4194304;

    // Whether the program's playlist window is open; extensions read it back.
    void setPlaylistWizardOpen(bool open) { m_playlistWizardOpen = open; }
    bool playlistWizardOpen() const { return m_playlistWizardOpen; }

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
    void handleJsonLines(QTcpSocket *socket);
    void handleCommand(const QJsonObject &message);
    void dropConnection(QTcpSocket *socket);

    // Bytes received on each open connection and not yet consumed.
    QHash<QTcpSocket *, QByteArray> buffers;
    RateWindow *rateWindow;
    bool m_playlistWizardOpen = false;
};
