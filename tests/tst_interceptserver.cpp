#include "testenv.h"

#include "browser/interceptserver.h"
#include "browser/nativehost.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>

#include <memory>

using namespace qv::test;

namespace {

const QByteArray kReply = "{\"ok\":true}\n";

// A server on an ephemeral loopback port with a rate window of its own, whose clock the test
// moves, so no case depends on how many batches other cases sent in the same second.
struct Harness
{
    qint64 now = 0;
    // The server's side of the last connection watched: the reads it has handled and the bytes
    // it has answered with, counted once the server's own handling of each is over.
    int readsHandled = 0;
    qint64 bytesAnswered = 0;
    InterceptServer::RateWindow window { [this] { return now; } };
    InterceptServer server { nullptr, &window };
    QSignalSpy shows { &server, &InterceptServer::showRequested };
    QSignalSpy arguments { &server, &InterceptServer::argumentsReceived };

    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }

    // Starts watching the server's side of the connection a client has just made.
    bool watchNewConnection()
    {
        const auto peers = [this] { return server.findChildren<QTcpSocket *>(); };
        if (!QTest::qWaitFor([&] { return !peers().isEmpty(); }, 5000))
            return false;
        QTcpSocket *peer = peers().constLast();
        QObject::connect(peer, &QTcpSocket::readyRead, &server, [this] { ++readsHandled; });
        QObject::connect(peer, &QTcpSocket::bytesWritten, &server, [this](qint64 n) { bytesAnswered += n; });
        return true;
    }
};

// A local client that keeps everything the server sends back.
struct Client
{
    QTcpSocket socket;
    QByteArray received;

    explicit Client(quint16 port)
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

QList<QStringList> argumentLists(const QSignalSpy &spy)
{
    QList<QStringList> lists;
    for (const QList<QVariant> &call : spy)
        lists.append(call.at(0).toStringList());
    return lists;
}

// One line of exactly `size` bytes, line feed included, that asks for the window.
QByteArray paddedShowLine(qsizetype size)
{
    const QByteArray head = "{\"cmd\":\"show\",\"pad\":\"";
    const QByteArray tail = "\"}\n";
    return head + QByteArray(size - head.size() - tail.size(), 'a') + tail;
}

} // namespace

class TestInterceptServer : public QObject
{
    Q_OBJECT
private slots:
    void commands_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<int>("shows");
        QTest::addColumn<QList<QStringList>>("expectedArgs");
        QTest::addColumn<int>("replies");
        QTest::addColumn<bool>("closed");

        using Args = QList<QStringList>;
        using Reads = QList<QByteArray>;
        QTest::newRow("show") << Reads { "{\"cmd\":\"show\"}\n" } << 1 << Args {} << 1 << false;
        QTest::newRow("args, switches included")
            << Reads { "{\"args\":[\"--tray\",\"C:\\\\d\\\\f.torrent\"],\"cmd\":\"args\"}\n" } << 0
            << Args { { QStringLiteral("--tray"), QStringLiteral("C:\\d\\f.torrent") } } << 1 << false;
        QTest::newRow("args that are not strings become empty")
            << Reads { "{\"cmd\":\"args\",\"args\":[\"a\",1,null,{},\"b\"]}\n" } << 0
            << Args { { QStringLiteral("a"), QString(), QString(), QString(), QStringLiteral("b") } } << 1
            << false;
        QTest::newRow("args missing") << Reads { "{\"cmd\":\"args\"}\n" } << 0 << Args { {} } << 1 << false;
        QTest::newRow("args not an array")
            << Reads { "{\"cmd\":\"args\",\"args\":\"x\"}\n" } << 0 << Args { {} } << 1 << false;
        QTest::newRow("two lines in one read, one reply")
            << Reads { "{\"cmd\":\"show\"}\n{\"cmd\":\"args\",\"args\":[\"u\"]}\n" } << 1
            << Args { { QStringLiteral("u") } } << 1 << false;
        QTest::newRow("line split over two reads")
            << Reads { "{\"cmd\":\"sh", "ow\"}\n" } << 1 << Args {} << 1 << false;
        QTest::newRow("line without its line feed waits")
            << Reads { "{\"cmd\":\"show\"}" } << 0 << Args {} << 0 << false;
        QTest::newRow("carriage return and blanks trimmed")
            << Reads { "  {\"cmd\":\"show\"}\r\n\r\n" } << 1 << Args {} << 1 << false;
        QTest::newRow("malformed lines after a good start are skipped")
            << Reads { "{\"cmd\":\"show\"}\nnot json\n[1,2]\n{\"cmd\":\"args\",\"args\":[\"x\"]}\n" } << 1
            << Args { { QStringLiteral("x") } } << 1 << false;
        QTest::newRow("deeply nested line is skipped")
            << Reads { "{\"a\":" + QByteArray(200000, '[') + "\n{\"cmd\":\"show\"}\n" } << 1 << Args {} << 1
            << false;
        QTest::newRow("show with a url only shows")
            << Reads { "{\"cmd\":\"show\",\"url\":\"https://example.com/f.zip\"}\n" } << 1 << Args {} << 1
            << false;
        QTest::newRow("commands are case-sensitive")
            << Reads { "{\"cmd\":\"SHOW\"}\n" } << 0 << Args {} << 1 << false;
        QTest::newRow("download object still answered")
            << Reads { "{\"url\":\"https://example.com/f.zip\"}\n" } << 0 << Args {} << 1 << false;
        QTest::newRow("connection stays open for more batches") << Reads {
            "{\"cmd\":\"show\"}\n{\"cmd\":\"ar", "gs\",\"args\":[\"z\"]}\n", "{\"cmd\":\"show\"}\n"
        } << 2 << Args { { QStringLiteral("z") } } << 3 << false;
        QTest::newRow("garbage first is dropped unanswered")
            << Reads { "hello\n{\"cmd\":\"show\"}\n" } << 0 << Args {} << 0 << true;
        QTest::newRow("only blank lines are dropped") << Reads { " \r\n\n" } << 0 << Args {} << 0 << true;
        QTest::newRow("garbage in a later batch drops the connection")
            << Reads { "{\"cmd\":\"show\"}\n", "oops\n" } << 1 << Args {} << 1 << true;
    }

    void commands()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(int, shows);
        QFETCH(QList<QStringList>, expectedArgs);
        QFETCH(int, replies);
        QFETCH(bool, closed);

        Harness h;
        QVERIFY(h.listen());
        Client client(h.server.serverPort());
        QVERIFY(client.connected());
        QVERIFY(h.watchNewConnection());
        // Each piece reaches the server as a read of its own: one that completes a line is
        // answered or dropped before the next goes out; one that does not is handled, unanswered.
        for (const QByteArray &read : reads) {
            const qsizetype before = client.received.size();
            const int handled = h.readsHandled;
            const qint64 answered = h.bytesAnswered;
            client.send(read);
            if (read.contains('\n')) {
                QTRY_VERIFY_WITH_TIMEOUT(client.received.size() > before || client.closed(), 5000);
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(h.readsHandled > handled, 5000);
                QCOMPARE(h.bytesAnswered, answered);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(client.received, kReply.repeated(replies), 5000);
        if (closed)
            QTRY_VERIFY_WITH_TIMEOUT(client.closed(), 5000);
        else
            QVERIFY(!client.closed());
        QCOMPARE(h.shows.size(), shows);
        QCOMPARE(argumentLists(h.arguments), expectedArgs);
    }

    // A client that closes right after its line is still heard.
    void lineFromClosingClientIsHandled()
    {
        Harness h;
        QVERIFY(h.listen());
        Client client(h.server.serverPort());
        QVERIFY(client.connected());
        client.send("{\"cmd\":\"args\",\"args\":[\"x\"]}\n");
        client.socket.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(h.arguments.size(), 1, 5000);
    }

    // A connection holds at most 4194304 bytes that do not yet form a message; a peer that sends
    // more without a line feed is dropped instead of growing the buffer.
    void bufferLimit_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("answered");

        QTest::newRow("line of exactly the limit") << paddedShowLine(InterceptServer::MaxBufferBytes) << true;
        QTest::newRow("one byte more") << paddedShowLine(InterceptServer::MaxBufferBytes + 1) << false;
        QTest::newRow("endless line")
            << QByteArray("{\"cmd\":\"show\",\"pad\":\"") + QByteArray(12 << 20, 'a') << false;
    }

    void bufferLimit()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, answered);
        Harness h;
        QVERIFY(h.listen());
        Client client(h.server.serverPort());
        QVERIFY(client.connected());
        client.send(input);
        if (answered) {
            QTRY_COMPARE_WITH_TIMEOUT(client.received, kReply, 20000);
            QCOMPARE(h.shows.size(), 1);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(client.closed(), 20000);
            QCOMPARE(client.received, QByteArray());
            QCOMPARE(h.shows.size(), 0);
        }
    }

    // 21 batches per second over all connections; the next one in the window closes its
    // connection unanswered, and a batch is served again once a whole second has passed.
    void rateWindow_data()
    {
        QTest::addColumn<qint64>("laterMs");
        QTest::addColumn<bool>("servedLater");
        QTest::newRow("same window") << qint64(999) << false;
        QTest::newRow("next window") << qint64(1000) << true;
    }

    void rateWindow()
    {
        QFETCH(qint64, laterMs);
        QFETCH(bool, servedLater);
        Harness h;
        QVERIFY(h.listen());
        std::unique_ptr<Client> clients[3];
        for (auto &c : clients) {
            c = std::make_unique<Client>(h.server.serverPort());
            QVERIFY(c->connected());
        }
        for (int batch = 0; batch < 21; ++batch) {
            Client &c = *clients[batch % 3];
            const QByteArray before = c.received;
            c.send("{\"cmd\":\"show\"}\n");
            QTRY_COMPARE_WITH_TIMEOUT(c.received, before + kReply, 5000);
        }
        QCOMPARE(h.shows.size(), 21);

        clients[0]->send("{\"cmd\":\"show\"}\n");
        QTRY_VERIFY_WITH_TIMEOUT(clients[0]->closed(), 5000);
        QCOMPARE(clients[0]->received, kReply.repeated(7));
        QCOMPARE(h.shows.size(), 21);

        h.now += laterMs;
        clients[1]->send("{\"cmd\":\"show\"}\n");
        if (servedLater) {
            QTRY_COMPARE_WITH_TIMEOUT(clients[1]->received, kReply.repeated(8), 5000);
            QCOMPARE(h.shows.size(), 22);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(clients[1]->closed(), 5000);
            QCOMPARE(h.shows.size(), 21);
        }
    }

    void nativeHostStartsForwardsAndStops()
    {
        NativeHost host;
        QSignalSpy shows(&host, &NativeHost::showRequested);
        QSignalSpy arguments(&host, &NativeHost::argumentsReceived);
        QCOMPARE(host.port(), quint16(0));

        QTest::ignoreMessage(QtInfoMsg,
            QRegularExpression(QStringLiteral("^\\[NativeHost\\] listening on 127\\.0\\.0\\.1:[1-9]\\d*$")));
        QVERIFY(host.start(0));
        const quint16 port = host.port();
        QVERIFY(port != 0);
        QVERIFY(host.start(0)); // already listening: no second listener
        QCOMPARE(host.port(), port);

        {
            Client client(port);
            QVERIFY(client.connected());
            client.send(
                "{\"cmd\":\"show\"}\n{\"args\":[\"--tray\",\"magnet:?xt=urn:btih:abc\"],\"cmd\":\"args\"}\n");
            QTRY_COMPARE_WITH_TIMEOUT(client.received, kReply, 5000);
        }
        QCOMPARE(shows.size(), 1);
        const QList<QStringList> expected
            = { { QStringLiteral("--tray"), QStringLiteral("magnet:?xt=urn:btih:abc") } };
        QCOMPARE(argumentLists(arguments), expected);

        host.stop();
        QCOMPARE(host.port(), quint16(0));
        QTcpSocket refused;
        refused.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!refused.waitForConnected(2000));

        QTest::ignoreMessage(
            QtInfoMsg, QRegularExpression(QStringLiteral("^\\[NativeHost\\] listening on ")));
        QVERIFY(host.start(0)); // a new server after stop
        Client again(host.port());
        QVERIFY(again.connected());
        again.send("{\"cmd\":\"show\"}\n");
        QTRY_COMPARE_WITH_TIMEOUT(again.received, kReply, 5000);
        QCOMPARE(shows.size(), 2);
    }

    void nativeHostReportsBusyPort()
    {
        QTcpServer occupant;
        QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
        NativeHost host;
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^\\[NativeHost\\] listen failed: \\S")));
        QVERIFY(!host.start(occupant.serverPort()));
        QCOMPARE(host.port(), quint16(0));

        QTest::ignoreMessage(
            QtInfoMsg, QRegularExpression(QStringLiteral("^\\[NativeHost\\] listening on ")));
        QVERIFY(host.start(0)); // the failed server was forgotten
    }
};

QV_TEST_MAIN(TestInterceptServer)
#include "tst_interceptserver.moc"
