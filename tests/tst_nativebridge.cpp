// The program itself as a client of the local server: a second start handing over its
// arguments, and the native-messaging bridge a browser starts.

#include "loopbackclient.h"
#include "testenv.h"

#include "app/singleinstance.h"
#include "browser/nativebridge.h"
#include "browser/nativehost.h"

#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtEndian>

#include <memory>
#include <vector>

#include <signal.h>

using namespace qv::test;

namespace {

const QString kStoreOrigin = QStringLiteral("chrome-extension://hcpggpmebcbhljefnoalabhfbaekdipo/");

QString programPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../tarrowind");
}

// The program as the tests run it: offscreen, headless, with its local server on `port`.
QProcessEnvironment programEnvironment(quint16 port)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QV_HEADLESS_TEST"), QStringLiteral("1"));
    env.insert(QStringLiteral("QV_LOCAL_PORT"), QString::number(port));
    return env;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QByteArray frame(const QByteArray &body)
{
    const quint32 length = qToLittleEndian(quint32(body.size()));
    return QByteArray(reinterpret_cast<const char *>(&length), 4) + body;
}

// A message object of exactly `size` bytes.
QByteArray messageOfSize(qsizetype size)
{
    const QByteArray head = "{\"url\":\"https://h/f.zip\",\"origin\":\"spoofed\",\"pad\":\"";
    return head + QByteArray(size - head.size() - 2, 'p') + "\"}";
}

// Runs the bridge as a browser does: `input` on standard input, then end of input.
struct BridgeRun
{
    QByteArray output;
    QByteArray errors;
    int exitCode = -1;
};

BridgeRun runBridge(const QByteArray &input, const QProcessEnvironment &env, int timeoutMs = 60000)
{
    QProcess bridge;
    bridge.setProcessEnvironment(env);
    bridge.start(programPath(), { kStoreOrigin });
    BridgeRun run;
    if (!QTest::qWaitFor([&] { return bridge.state() == QProcess::Running; }, 10000))
        return run;
    bridge.write(input);
    bridge.closeWriteChannel();
    // The event loop runs meanwhile: the server under test lives in this process.
    if (!QTest::qWaitFor([&] { return bridge.state() == QProcess::NotRunning; }, timeoutMs))
        bridge.kill();
    bridge.waitForFinished(5000);
    run.output = bridge.readAllStandardOutput();
    run.errors = bridge.readAllStandardError();
    run.exitCode = bridge.exitStatus() == QProcess::NormalExit ? bridge.exitCode() : -1;
    return run;
}

// Ends the program that holds the instance lock and waits until it is gone.
bool endLockHolder()
{
    QLockFile lock(instanceLockPath());
    qint64 pid = 0;
    if (!lock.getLockInfo(&pid, nullptr, nullptr) || pid <= 0)
        return false;
    ::kill(pid_t(pid), SIGTERM);
    return QTest::qWaitFor([pid] { return ::kill(pid_t(pid), 0) != 0; }, 20000);
}

} // namespace

class TestNativeBridge : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(QFile::exists(programPath()), "build the tarrowind target first"); }

    // A second start of the program hands its arguments over while four clients flood the
    // running instance with commands: the flood uses the whole per-second budget, yet the
    // newcomer is served first when the window turns.
    void secondStartHandsOverUnderFlood()
    {
        QLockFile running(instanceLockPath());
        QVERIFY(takeInstanceLock(running));
        NativeHost host;
        QTest::ignoreMessage(
            QtInfoMsg, QRegularExpression(QStringLiteral("^\\[NativeHost\\] listening on ")));
        QVERIFY(host.start(0));
        QSignalSpy shows(&host, &NativeHost::showRequested);
        QSignalSpy handed(&host, &NativeHost::argumentsReceived);

        std::vector<std::unique_ptr<LoopbackClient>> flood;
        for (int i = 0; i < 4; ++i) {
            flood.push_back(std::make_unique<LoopbackClient>(host.port()));
            LoopbackClient *client = flood.back().get();
            QVERIFY(client->connected());
            // Every answer brings the next batch at once.
            QObject::connect(
                &client->socket, &QTcpSocket::readyRead, &client->socket,
                [client] { client->send(QByteArray("{\"cmd\":\"show\"}\n").repeated(8)); },
                Qt::QueuedConnection);
            client->send(QByteArray("{\"cmd\":\"show\"}\n").repeated(8));
        }
        QTRY_VERIFY_WITH_TIMEOUT(shows.size() >= 21, 10000);

        const QStringList arguments { QStringLiteral("--tray"), QStringLiteral("https://example.com/a b.zip"),
            QStringLiteral("magnet:?xt=urn:btih:0123456789abcdef") };
        QProcess later;
        later.setProcessEnvironment(programEnvironment(host.port()));
        later.start(programPath(), arguments);
        QTRY_VERIFY_WITH_TIMEOUT(later.state() == QProcess::NotRunning, 60000);
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        QCOMPARE(handed.size(), 1);
        QCOMPARE(handed.at(0).at(0).toStringList(), arguments);
        flood.clear();
    }

    // One frame in, one frame out, relayed to the running program; malformed frames get no
    // answer at all.
    void frames_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("delivered");
        const QByteArray ok = frame("{\"ok\":true}");
        QTest::newRow("message object")
            << frame("{\"url\":\"https://h/f.zip\",\"origin\":\"spoofed\"}") << ok << true;
        QTest::newRow("5000 bytes in two reads") << frame(messageOfSize(5000)) << ok << true;
        QTest::newRow("exactly the largest message")
            << frame(messageOfSize(kMaxNativeMessageBytes)) << ok << true;
        QTest::newRow("array relayed unchanged, refused")
            << frame("[1,2]") << frame("{\"status\":\"ok\"}") << false;
        QTest::newRow("zero length") << frame(QByteArray()) + "{}" << QByteArray() << false;
        QTest::newRow("one byte too long")
            << frame(messageOfSize(kMaxNativeMessageBytes + 1)) << QByteArray() << false;
        QTest::newRow("body ends early")
            << frame("{\"url\":\"https://h/\"}").chopped(3) << QByteArray() << false;
        QTest::newRow("short length") << QByteArray("\x05\x00", 2) << QByteArray() << false;
        QTest::newRow("no input") << QByteArray() << QByteArray() << false;
    }

    void frames()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        QFETCH(bool, delivered);
        NativeHost host;
        QTest::ignoreMessage(
            QtInfoMsg, QRegularExpression(QStringLiteral("^\\[NativeHost\\] listening on ")));
        QVERIFY(host.start(0));
        QSignalSpy urls(&host, &NativeHost::urlIntercepted);
        QSignalSpy extensions(&host, &NativeHost::extensionDetected);
        QProcessEnvironment env = programEnvironment(host.port());
        env.insert(QStringLiteral("QV_BRIDGE_PROGRAM"), QStringLiteral("/bin/true"));
        env.insert(QStringLiteral("QV_BRIDGE_ATTEMPTS"), QStringLiteral("0"));

        const BridgeRun run = runBridge(input, env);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.output, output);
        if (delivered) {
            QTRY_COMPARE_WITH_TIMEOUT(urls.size(), 1, 5000);
            QCOMPARE(urls.at(0).at(0).toString(), QStringLiteral("https://h/f.zip"));
            // The browser's origin replaces whatever the message claimed.
            QCOMPARE(extensions.size(), 1);
            QCOMPARE(extensions.at(0).at(0).toString(), QStringLiteral("hcpggpmebcbhljefnoalabhfbaekdipo"));
        } else {
            QCOMPARE(urls.size(), 0);
        }
    }

    // Nothing answers: the bridge starts the program without arguments and relays the message
    // once it listens.
    void startsTheProgram()
    {
        const quint16 port = freePort();
        // The started program runs on its own: it is ended whatever the outcome.
        struct EndProgram
        {
            ~EndProgram() { endLockHolder(); }
        } endProgram;
        const BridgeRun run = runBridge(frame("{\"cmd\":\"show\"}"), programEnvironment(port), 90000);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.output, frame("{\"ok\":true}"));
        QVERIFY(QFile::exists(instanceLockPath()));
    }

    // A program that never listens: after its attempts the browser gets the default reply.
    void programNeverListens()
    {
        QProcessEnvironment env = programEnvironment(freePort());
        env.insert(QStringLiteral("QV_BRIDGE_PROGRAM"), QStringLiteral("/bin/true"));
        env.insert(QStringLiteral("QV_BRIDGE_ATTEMPTS"), QStringLiteral("2"));
        const BridgeRun run = runBridge(frame("{\"cmd\":\"show\"}"), env);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.output, frame("{\"status\":\"ok\"}"));
    }
};

QV_TEST_MAIN(TestNativeBridge)
#include "tst_nativebridge.moc"
