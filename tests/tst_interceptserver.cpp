/*
 * Tests the loopback server that reads newline-delimited JSON from local clients, turns "show" and
 * "args" lines into signals, and answers each handled read with one ok line. It also checks the
 * server's limits: per-line and total buffer size, connection count, work per second, arguments
 * per command, idle time and the owner of the peer's socket. Each case builds a Harness whose
 * server reads a clock the test moves through its rate window. It then connects LoopbackClient
 * instances, sends bytes, and waits for replies, closures or signal counts. The last two cases
 * drive NativeHost, which starts and stops such a server on a given port and re-emits what it
 * receives.
 */
#include "loopbackclient.h"
#include "testenv.h"

#include "browser/interceptserver.h"
#include "browser/nativehost.h"
#include "platform/tcpowner.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/socket.h>

using namespace qv::test;

namespace {

// The one line the server writes per answered batch; cases compare what a client received with
// this repeated once per expected reply, so a read carrying several lines still yields a single
// copy.
const QByteArray kReply = "{\"ok\":true}\n";

// A server on an ephemeral loopback port with a rate window of its own, whose clock the test
// moves, so no case depends on how many batches other cases sent in the same second.
struct Harness
{
    // Milliseconds on the fake clock behind the rate window; cases add 1000 to make the window
    // turn.
    qint64 now = 0;
    // The server's side of the last connection watched: the reads it has handled and the bytes
    // it has answered with, counted once the server's own handling of each is over.
    int readsHandled = 0;
    qint64 bytesAnswered = 0;
    // The lambda captures this, so the window always reads the now of this Harness object.
    InterceptServer::RateWindow window { [this] { return now; } };
    // Declared after window so the window exists before the server that is given its address, and
    // is destroyed after the server.
    InterceptServer server { nullptr, &window };
    // The spies are built after the server, so they count every signal it emits from the first
    // connection on.
    QSignalSpy shows { &server, &InterceptServer::showRequested };
    QSignalSpy arguments { &server, &InterceptServer::argumentsReceived };

    // Port 0 lets the system pick a free port, which cases read back through serverPort().
    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }

    // Starts watching the server's side of the connection a client has just made.
    bool watchNewConnection()
    {
        // The server's accepted sockets are looked up as its QTcpSocket children.
        const auto peers = [this] { return server.findChildren<QTcpSocket *>(); };
        // The client's connect can finish before the server has taken the pending connection, so
        // this waits up to five seconds for a child to appear.
        if (!QTest::qWaitFor([&] { return !peers().isEmpty(); }, 5000))
            return false;
        // The newest child is taken as the connection just made; callers watch right after a
        // single connect.
        QTcpSocket *peer = peers().constLast();
        // Qt calls slots in the order they were connected, so these counters move after any slot
        // connected to the same socket signal earlier.
        QObject::connect(peer, &QTcpSocket::readyRead, &server, [this] { ++readsHandled; });
        QObject::connect(peer, &QTcpSocket::bytesWritten, &server, [this](qint64 n) { bytesAnswered += n; });
        return true;
    }
};

using Client = LoopbackClient;

// Collects the string list carried by each argumentsReceived emission, in emission order, so a
// whole expected list can be compared at once.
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
    // The head is 21 bytes and the tail 3, so a size of 100 gives a pad of 76 bytes of 'a'; a size
    // under 24 would give a negative count.
    return head + QByteArray(size - head.size() - tail.size(), 'a') + tail;
}

} // namespace

// Each case uses a Harness of its own, so no server, clock or spy state is shared between cases.
class TestInterceptServer : public QObject
{
    Q_OBJECT
private slots:
    // Each row lists the pieces sent one by one, the shows expected, one argument list per args
    // emission, the number of ok replies, and whether the server closes the connection.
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
        // The C++ escapes leave two backslashes in the JSON text, which decode to single ones, so
        // the emitted path is C:\d\f.torrent; the order of the keys does not matter.
        QTest::newRow("args, switches included")
            << Reads { "{\"args\":[\"--tray\",\"C:\\\\d\\\\f.torrent\"],\"cmd\":\"args\"}\n" } << 0
            << Args { { QStringLiteral("--tray"), QStringLiteral("C:\\d\\f.torrent") } } << 1 << false;
        QTest::newRow("args that are not strings become empty")
            << Reads { "{\"cmd\":\"args\",\"args\":[\"a\",1,null,{},\"b\"]}\n" } << 0
            << Args { { QStringLiteral("a"), QString(), QString(), QString(), QStringLiteral("b") } } << 1
            << false;
        // A missing args key still emits once, with an empty list: Args { {} } holds one empty
        // list.
        QTest::newRow("args missing") << Reads { "{\"cmd\":\"args\"}\n" } << 0 << Args { {} } << 1 << false;
        QTest::newRow("args not an array")
            << Reads { "{\"cmd\":\"args\",\"args\":\"x\"}\n" } << 0 << Args { {} } << 1 << false;
        // Both lines are handled, but the answer is one per read, not one per line.
        QTest::newRow("two lines in one read, one reply")
            << Reads { "{\"cmd\":\"show\"}\n{\"cmd\":\"args\",\"args\":[\"u\"]}\n" } << 1
            << Args { { QStringLiteral("u") } } << 1 << false;
        QTest::newRow("line split over two reads")
            << Reads { "{\"cmd\":\"sh", "ow\"}\n" } << 1 << Args {} << 1 << false;
        // With no line feed nothing is handled or answered, and the connection stays open.
        QTest::newRow("line without its line feed waits")
            << Reads { "{\"cmd\":\"show\"}" } << 0 << Args {} << 0 << false;
        QTest::newRow("carriage return and blanks trimmed")
            << Reads { "  {\"cmd\":\"show\"}\r\n\r\n" } << 1 << Args {} << 1 << false;
        // Once the first line was good, later malformed lines are skipped instead of closing the
        // connection, unlike the garbage-first rows.
        QTest::newRow("malformed lines after a good start are skipped")
            << Reads { "{\"cmd\":\"show\"}\nnot json\n[1,2]\n{\"cmd\":\"args\",\"args\":[\"x\"]}\n" } << 1
            << Args { { QStringLiteral("x") } } << 1 << false;
        // The deeply nested line fails to parse and is skipped like any malformed line, and the
        // show on the next line still runs.
        QTest::newRow("deeply nested line is skipped")
            << Reads { "{\"a\":" + QByteArray(200000, '[') + "\n{\"cmd\":\"show\"}\n" } << 1 << Args {} << 1
            << false;
        QTest::newRow("show with a url only shows")
            << Reads { "{\"cmd\":\"show\",\"url\":\"https://example.com/f.zip\"}\n" } << 1 << Args {} << 1
            << false;
        // An unknown command emits nothing but still earns a reply.
        QTest::newRow("commands are case-sensitive")
            << Reads { "{\"cmd\":\"SHOW\"}\n" } << 0 << Args {} << 1 << false;
        // An object without a cmd emits neither show nor args here; lineDownloadRequests checks
        // what such objects report.
        QTest::newRow("download object still answered")
            << Reads { "{\"url\":\"https://example.com/f.zip\"}\n" } << 0 << Args {} << 1 << false;
        // The first read ends a show and starts an args line that the second read finishes; three
        // reads that each end a line give three replies.
        QTest::newRow("connection stays open for more batches") << Reads {
            "{\"cmd\":\"show\"}\n{\"cmd\":\"ar", "gs\",\"args\":[\"z\"]}\n", "{\"cmd\":\"show\"}\n"
        } << 2 << Args { { QStringLiteral("z") } } << 3 << false;
        // When the first line is garbage the whole connection is dropped, so the show after it
        // never runs.
        QTest::newRow("garbage first is dropped unanswered")
            << Reads { "hello\n{\"cmd\":\"show\"}\n" } << 0 << Args {} << 0 << true;
        QTest::newRow("only blank lines are dropped") << Reads { " \r\n\n" } << 0 << Args {} << 0 << true;
        // The first batch is answered, then a later batch of only garbage still closes the
        // connection.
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
            // Snapshots taken before each piece so the wait below sees only what this piece
            // caused.
            const qsizetype before = client.received.size();
            const int handled = h.readsHandled;
            const qint64 answered = h.bytesAnswered;
            client.send(read);
            if (read.contains('\n')) {
                // Waiting for the reply or the closure keeps the next piece from joining this one
                // in a single read.
                QTRY_VERIFY_WITH_TIMEOUT(client.received.size() > before || client.closed(), 5000);
            } else {
                // A piece with no line feed earns no reply, so the case waits for the server to
                // have handled the read and then checks it wrote nothing.
                QTRY_VERIFY_WITH_TIMEOUT(h.readsHandled > handled, 5000);
                QCOMPARE(h.bytesAnswered, answered);
            }
        }
        // The total must match exactly, so an extra reply for any piece fails the row.
        QTRY_COMPARE_WITH_TIMEOUT(client.received, kReply.repeated(replies), 5000);
        if (closed)
            QTRY_VERIFY_WITH_TIMEOUT(client.closed(), 5000);
        else
            QVERIFY(!client.closed());
        QCOMPARE(h.shows.size(), shows);
        QCOMPARE(argumentLists(h.arguments), expectedArgs);
    }

    // Download requests and extension origins on command lines.
    void lineDownloadRequests_data()
    {
        // Each received download is recorded as url|name|size so a row can list them as plain
        // strings.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QStringList>("extensions");
        QTest::newRow("download from an extension") << QByteArray(
            "{\"url\":\"https://example.com/f.zip\",\"size\":5,\"origin\":\"chrome-extension://abc/\"}")
                                                    << QStringList { QStringLiteral(
                                                           "https://example.com/f.zip|video|5") }
                                                    << QStringList { QStringLiteral("abc") };
        // Without a size in the line the reported size is -1, and the extension id is taken as
        // given.
        QTest::newRow("magnet, any extension id") << QByteArray(
            "{\"url\":\"magnet:?xt=1\",\"filename\":\"a.torrent\",\"origin\":\"chrome-extension://zz\"}")
                                                  << QStringList { QStringLiteral(
                                                         "magnet:?xt=1|a.torrent|-1") }
                                                  << QStringList { QStringLiteral("zz") };
        // An ftp link reports no download, yet the line is still answered.
        QTest::newRow("ftp ignored, still answered")
            << QByteArray("{\"url\":\"ftp://h/f\"}") << QStringList() << QStringList();
        // A moz-extension origin reports no extension id; only the chrome-extension rows report
        // one.
        QTest::newRow("other origins report nothing")
            << QByteArray("{\"origin\":\"moz-extension://x\"}") << QStringList() << QStringList();
        QTest::newRow("show with a url only shows")
            << QByteArray("{\"cmd\":\"show\",\"url\":\"https://h/f\"}") << QStringList() << QStringList();
    }

    void lineDownloadRequests()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, urls);
        QFETCH(QStringList, extensions);
        Harness h;
        QStringList gotUrls;
        QStringList gotExtensions;
        QObject::connect(&h.server, &InterceptServer::urlReceived,
            [&](const QString &url, const QString &name, qlonglong size) {
                gotUrls.append(url + u'|' + name + u'|' + QString::number(size));
            });
        QObject::connect(&h.server, &InterceptServer::extensionDetected,
            [&](const QString &id) { gotExtensions.append(id); });
        QVERIFY(h.listen());
        Client client(h.server.serverPort());
        QVERIFY(client.connected());
        // Rows hold the line without its line feed; it is added here so every row ends a line.
        client.send(line + '\n');
        // The reply is awaited before the lists are compared, so every signal from the line has
        // fired by then.
        QTRY_COMPARE_WITH_TIMEOUT(client.received, kReply, 5000);
        QCOMPARE(gotUrls, urls);
        QCOMPARE(gotExtensions, extensions);
    }

    // A client that closes right after its line is still heard.
    void lineFromClosingClientIsHandled()
    {
        Harness h;
        QVERIFY(h.listen());
        Client client(h.server.serverPort());
        QVERIFY(client.connected());
        client.send("{\"cmd\":\"args\",\"args\":[\"x\"]}\n");
        // A graceful close right after the send; the args signal must still arrive.
        client.socket.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(h.arguments.size(), 1, 5000);
    }

    // Clients that reset their connections right after a line: the server's answer fails as
    // it is written, and the server goes on serving others.
    void resetAfterLine()
    {
        Harness h;
        QVERIFY(h.listen());
        for (int i = 0; i < 20; ++i) {
            Client client(h.server.serverPort());
            QVERIFY(client.connected());
            // Waiting until the server counts the connection makes sure the reset below hits an
            // accepted socket.
            QTRY_COMPARE_WITH_TIMEOUT(h.server.openConnections(), 1, 5000);
            client.send("{\"cmd\":\"show\"}\n");
            // SO_LINGER on with a zero timeout makes closing the socket send a reset instead of a
            // normal close, discarding unsent data.
            const linger abrupt { 1, 0 };
            // Set before abort, which closes the descriptor this call needs.
            QCOMPARE(::setsockopt(int(client.socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abrupt,
                         sizeof abrupt),
                0);
            client.socket.abort();
            QTRY_COMPARE_WITH_TIMEOUT(h.server.openConnections(), 0, 5000);
            // Each round moves the clock a second on, so the rate budget never holds a line back
            // across the twenty rounds.
            h.now += 1000;
        }
        // After twenty resets a fresh client must still be answered and be the only open
        // connection.
        Client last(h.server.serverPort());
        QVERIFY(last.connected());
        last.send("{\"cmd\":\"show\"}\n");
        QTRY_COMPARE_WITH_TIMEOUT(last.received, kReply, 5000);
        QCOMPARE(h.server.openConnections(), 1);
    }

    // A connection holds at most 4194304 bytes that do not yet form a message; a peer that sends
    // more without a line feed is dropped instead of growing the buffer.
    void bufferLimit_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("answered");

        // The line feed is counted within the limit, so a line of exactly MaxBufferBytes is
        // answered.
        QTest::newRow("line of exactly the limit") << paddedShowLine(InterceptServer::MaxBufferBytes) << true;
        QTest::newRow("one byte more") << paddedShowLine(InterceptServer::MaxBufferBytes + 1) << false;
        // 12 << 20 is 12582912 bytes with no line feed, three times the 4194304 limit named above.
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
            // Twenty seconds leave room for moving several megabytes over loopback.
            QTRY_COMPARE_WITH_TIMEOUT(client.received, kReply, 20000);
            QCOMPARE(h.shows.size(), 1);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(client.closed(), 20000);
            // A dropped peer gets no reply and no show.
            QCOMPARE(client.received, QByteArray());
            QCOMPARE(h.shows.size(), 0);
        }
    }

    // 21 units of work per second over all connections. What does not fit waits, unanswered
    // and connected, for the next window; an "args" command weighs one unit more per 32
    // arguments.
    void rateBudget_data()
    {
        QTest::addColumn<QByteArray>("batch");
        QTest::addColumn<int>("handledAtOnce"); // signals before the window turns
        QTest::addColumn<int>("handledInAll");
        auto lines = [](const QByteArray &line, int count) { return line.repeated(count); };
        const QByteArray show = "{\"cmd\":\"show\"}\n";
        QByteArray args200
            = "{\"cmd\":\"args\",\"args\":[" + QByteArray("\"a\",").repeated(199) + "\"a\"]}\n";
        // 21 shows fill the window; the 22nd waits for the next one.
        QTest::newRow("22 shows") << lines(show, 22) << 21 << 22;
        // The show and twenty of the [1] lines use the 21 units, so the 21st [1] and the last show
        // wait; only the two shows emit signals.
        QTest::newRow("lines that are not objects weigh too") << show + lines("[1]\n", 21) + show << 1 << 2;
        // Each args line of 200 weighs 1 + 200 / 32 = 7 units, whole units only, so three of them
        // use all 21 and the show waits.
        QTest::newRow("three args of 200 fill the window") << lines(args200, 3) + show << 3 << 4;
        // The 40 blank lines cost nothing, so both shows fit in one window.
        QTest::newRow("blank lines weigh nothing") << show + lines("\r\n", 40) + show << 2 << 2;
    }

    void rateBudget()
    {
        QFETCH(QByteArray, batch);
        QFETCH(int, handledAtOnce);
        QFETCH(int, handledInAll);
        Harness h;
        QVERIFY(h.listen());
        Client client(h.server.serverPort());
        QVERIFY(client.connected());
        client.send(batch);
        // Shows and args emissions together, since a row may mix both.
        const auto handled = [&] { return int(h.shows.size() + h.arguments.size()); };
        // When everything fits in one window, the batch is answered at once with a single reply.
        if (handledAtOnce == handledInAll) {
            QTRY_COMPARE_WITH_TIMEOUT(client.received, kReply, 5000);
            QCOMPARE(handled(), handledInAll);
            return;
        }
        // While held back, the connection counts as waiting and the server reports the whole batch
        // as buffered, though part of it has run.
        QTRY_COMPARE_WITH_TIMEOUT(h.server.waitingConnections(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(h.server.bufferedBytes(), qsizetype(batch.size()), 5000);
        QCOMPARE(handled(), handledAtOnce);
        QCOMPARE(client.received, QByteArray());
        QVERIFY(!client.closed());
        // Turning the window lets the held lines run and the batch be answered.
        h.now += 1000;
        QTRY_COMPARE_WITH_TIMEOUT(client.received, kReply, 5000);
        QCOMPARE(handled(), handledInAll);
        // Once drained, nothing is waiting or buffered.
        QCOMPARE(h.server.waitingConnections(), 0);
        QCOMPARE(h.server.bufferedBytes(), qsizetype(0));
    }

    // Connections that keep sending do not starve a newcomer: when the window turns, the
    // connection that has used least goes first.
    void newcomerGoesFirst()
    {
        Harness h;
        QVERIFY(h.listen());
        Client flood(h.server.serverPort());
        QVERIFY(flood.connected());
        // Sixty args lines of one argument each, one unit apiece, so the flood needs three
        // windows.
        flood.send(QByteArray("{\"cmd\":\"args\",\"args\":[\"flood\"]}\n").repeated(60));
        // The first window is spent on 21 flood lines.
        QTRY_COMPARE_WITH_TIMEOUT(h.arguments.size(), 21, 5000);
        Client newcomer(h.server.serverPort());
        QVERIFY(newcomer.connected());
        newcomer.send("{\"cmd\":\"args\",\"args\":[\"second start\"]}\n");
        // Both the flood's remaining lines and the newcomer's line are held until the clock moves.
        QTRY_COMPARE_WITH_TIMEOUT(h.server.waitingConnections(), 2, 5000);
        h.now += 1000;
        QTRY_COMPARE_WITH_TIMEOUT(newcomer.received, kReply, 5000);
        // Emission 21 is the first of the second window, and it belongs to the newcomer.
        QCOMPARE(h.arguments.at(21).at(0).toStringList(), QStringList { QStringLiteral("second start") });
        // 21 flood lines in the first window, then the newcomer's line and 20 more flood lines in
        // the second.
        QCOMPARE(h.arguments.size(), 22 + 20); // the rest of the window went to the flood
    }

    // An "args" command with more arguments than one command may carry is refused with a
    // warning; the batch is still answered.
    void argumentCap_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("handed");
        QTest::newRow("at the cap") << InterceptServer::MaxArgumentsPerCommand << true;
        QTest::newRow("one more") << InterceptServer::MaxArgumentsPerCommand + 1 << false;
    }

    void argumentCap()
    {
        QFETCH(int, count);
        QFETCH(bool, handed);
        Harness h;
        QVERIFY(h.listen());
        Client client(h.server.serverPort());
        QVERIFY(client.connected());
        // The trailing comma of the repeated items is chopped so the array is valid JSON.
        QByteArray line = "{\"cmd\":\"args\",\"args\":[" + QByteArray("\"f\",").repeated(count);
        line.chop(1);
        if (!handed)
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(QStringLiteral("^\\[InterceptServer\\] Refused an args command of 257 ")));
        // The show after the args line shows that a refused command does not stop the rest of the
        // batch.
        client.send(line + "]}\n{\"cmd\":\"show\"}\n");
        QTRY_COMPARE_WITH_TIMEOUT(client.received, kReply, 5000);
        QCOMPARE(h.arguments.size(), handed ? 1 : 0);
        QCOMPARE(h.shows.size(), 1);
        if (handed)
            QCOMPARE(h.arguments.at(0).at(0).toStringList().size(), count);
    }

    // Only this user's processes get in: the owner of the peer's socket decides, and a peer
    // whose owner cannot be told is refused too.
    void peerOfAnotherUser_data()
    {
        QTest::addColumn<int>("owner"); // -1: unknown; otherwise added to this user's id
        QTest::addColumn<bool>("admitted");
        QTest::newRow("same user") << 0 << true;
        QTest::newRow("another user") << 1 << false;
        QTest::newRow("owner unknown") << -1 << false;
    }

    void peerOfAnotherUser()
    {
        QFETCH(int, owner);
        QFETCH(bool, admitted);
        Harness h;
        int asked = 0;
        // The injected lookup stands in for the system's owner query and counts how often the
        // server asks.
        h.server.setPeerOwnerLookup([&](const QTcpSocket &) -> std::optional<uint> {
            ++asked;
            if (owner < 0)
                return std::nullopt;
            // Adding 1 to this user's id gives an owner that differs from this user.
            return qv::platform::currentUserId() + uint(owner);
        });
        QVERIFY(h.listen());
        if (!admitted)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("^\\[InterceptServer\\] Rejected: ")));
        Client client(h.server.serverPort());
        QVERIFY(client.connected());
        client.send("{\"cmd\":\"show\"}\n");
        if (admitted) {
            QTRY_COMPARE_WITH_TIMEOUT(client.received, kReply, 5000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(client.closed(), 5000);
            QCOMPARE(client.received, QByteArray());
        }
        // The owner is asked once for the connection, whether it is admitted or not.
        QCOMPARE(asked, 1);
        QCOMPARE(h.shows.size(), admitted ? 1 : 0);
    }

    // A connection that sends nothing more is closed after the idle time; one that keeps
    // sending stays.
    void idleConnectionsClose()
    {
        Harness h;
        // A short idle time keeps the case quick; the 10-second wait below is far above it.
        h.server.setIdleTimeoutMs(300);
        QVERIFY(h.listen());
        Client quiet(h.server.serverPort());
        QVERIFY(quiet.connected());
        quiet.send("GET /ping HTTP/1.1\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(quiet.closed(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(h.server.openConnections(), 0, 5000);
        // The closed connection leaves no bytes counted as buffered.
        QCOMPARE(h.server.bufferedBytes(), qsizetype(0));
    }

    // At most MaxConnections stay open: a newcomer pushes out the connection quiet for longest.
    void connectionCap()
    {
        Harness h;
        QVERIFY(h.listen());
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < InterceptServer::MaxConnections; ++i) {
            clients.push_back(std::make_unique<Client>(h.server.serverPort()));
            QVERIFY(clients.back()->connected());
            // Waiting for each connection to be counted fixes the order in which the server saw
            // them.
            QTRY_COMPARE_WITH_TIMEOUT(h.server.openConnections(), i + 1, 5000);
        }
        // The 7 bytes {"cmd": form no line, so they stay buffered.
        clients.front()->send("{\"cmd\":"); // the first becomes the most recently active
        // Waiting until the bytes are counted ensures the server has noted this connection's
        // activity before the newcomer arrives.
        QTRY_COMPARE_WITH_TIMEOUT(h.server.bufferedBytes(), qsizetype(7), 5000);
        Client newcomer(h.server.serverPort());
        QVERIFY(newcomer.connected());
        // With the first client just active, the second is now the one quiet for longest and is
        // the one closed.
        QTRY_VERIFY_WITH_TIMEOUT(clients.at(1)->closed(), 5000);
        QCOMPARE(h.server.openConnections(), InterceptServer::MaxConnections);
        newcomer.send("{\"cmd\":\"show\"}\n");
        QTRY_COMPARE_WITH_TIMEOUT(newcomer.received, kReply, 5000);
        // Completing the first client's line shows its buffered bytes survived the eviction.
        clients.front()->send("\"show\"}\n");
        QTRY_COMPARE_WITH_TIMEOUT(clients.front()->received, kReply, 5000);
        QCOMPARE(h.shows.size(), 2);
    }

    // Unfinished lines of many connections together hold at most MaxTotalBufferedBytes: the
    // connection whose bytes would pass it is dropped, and its memory is given back.
    void bufferedBytesCap()
    {
        Harness h;
        QVERIFY(h.listen());
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("too many unfinished requests")));
        // An 8-byte head plus MaxBufferBytes - 16 bytes gives MaxBufferBytes - 8, under the
        // per-connection limit and without a line feed.
        const QByteArray almostFull = "{\"pad\":\"" + QByteArray(InterceptServer::MaxBufferBytes - 16, 'a');
        std::vector<std::unique_ptr<Client>> clients;
        // One client more than fit within the total, so exactly one must be dropped.
        const int count = int(InterceptServer::MaxTotalBufferedBytes / almostFull.size()) + 1;
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<Client>(h.server.serverPort()));
            QVERIFY(clients.back()->connected());
            clients.back()->send(almostFull);
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(clients.cbegin(), clients.cend(), [](const auto &c) { return c->closed(); }), 20000);
        // Only the dropped connection's bytes are given back; the others keep theirs.
        QTRY_COMPARE_WITH_TIMEOUT(h.server.bufferedBytes(), qsizetype(count - 1) * almostFull.size(), 20000);
        QVERIFY(h.server.bufferedBytes() <= InterceptServer::MaxTotalBufferedBytes);
        QCOMPARE(h.server.openConnections(), count - 1);
        // Destroying the clients closes their sockets, and the server must drop all their
        // connections and buffered bytes.
        clients.clear();
        QTRY_COMPARE_WITH_TIMEOUT(h.server.openConnections(), 0, 5000);
        QCOMPARE(h.server.bufferedBytes(), qsizetype(0));
    }

    void nativeHostStartsForwardsAndStops()
    {
        NativeHost host;
        QSignalSpy shows(&host, &NativeHost::showRequested);
        QSignalSpy arguments(&host, &NativeHost::argumentsReceived);
        // A host that was never started reports port 0.
        QCOMPARE(host.port(), quint16(0));

        QTest::ignoreMessage(QtInfoMsg,
            QRegularExpression(QStringLiteral("^\\[NativeHost\\] listening on 127\\.0\\.0\\.1:[1-9]\\d*$")));
        QVERIFY(host.start(0));
        const quint16 port = host.port();
        QVERIFY(port != 0);
        // A second start while listening succeeds and keeps the same port.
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
        // Stopping resets the port to 0, and the old port no longer accepts connections.
        QCOMPARE(host.port(), quint16(0));
        QTcpSocket refused;
        refused.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!refused.waitForConnected(2000));

        QTest::ignoreMessage(
            QtInfoMsg, QRegularExpression(QStringLiteral("^\\[NativeHost\\] listening on ")));
        // Starting after stop gives a new working listener; its show adds to the same spy.
        QVERIFY(host.start(0)); // a new server after stop
        Client again(host.port());
        QVERIFY(again.connected());
        again.send("{\"cmd\":\"show\"}\n");
        QTRY_COMPARE_WITH_TIMEOUT(again.received, kReply, 5000);
        QCOMPARE(shows.size(), 2);
    }

    void nativeHostReportsBusyPort()
    {
        // The occupant holds a port so the host's listen on it fails.
        QTcpServer occupant;
        QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
        NativeHost host;
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^\\[NativeHost\\] listen failed: \\S")));
        // A failed start returns false and leaves the port at 0.
        QVERIFY(!host.start(occupant.serverPort()));
        QCOMPARE(host.port(), quint16(0));

        QTest::ignoreMessage(
            QtInfoMsg, QRegularExpression(QStringLiteral("^\\[NativeHost\\] listening on ")));
        // The failed listener does not block a later start on a free port.
        QVERIFY(host.start(0)); // the failed server was forgotten
    }
};

QV_TEST_MAIN(TestInterceptServer)
#include "tst_interceptserver.moc"
