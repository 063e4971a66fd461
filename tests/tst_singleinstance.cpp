#include "testenv.h"

#include "app/singleinstance.h"
#include "browser/interceptserver.h"
#include "browser/nativehost.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

using namespace qv::test;

namespace {

QString secondStartTool()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/qv-second-start");
}

void setAge(const QString &path, int seconds)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(
        file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
}

// The lock file a running instance of this program writes, as another process of the same
// program would have left it.
QByteArray lockContentOf(const QString &path)
{
    QLockFile sample(path);
    if (!sample.tryLock(0))
        return {};
    const QByteArray content = readAll(path);
    sample.unlock();
    return content;
}

qint64 pidOfEndedProcess()
{
    QProcess p;
    p.start(QStringLiteral("/bin/true"), {});
    if (!p.waitForStarted(10000))
        return 0;
    const qint64 pid = p.processId();
    p.waitForFinished(10000);
    return pid;
}

// Answers each connection's request line as scripted: an empty answer is no answer, and a "|"
// splits an answer into two writes a moment apart.
class ScriptedInstance : public QObject
{
public:
    explicit ScriptedInstance(const QList<QByteArray> &script)
        : answers(script)
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                serve(socket, connections++);
        });
    }

    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server.serverPort(); }

    QList<QByteArray> requests;

private:
    void serve(QTcpSocket *socket, int index)
    {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, index] {
            if (!socket->canReadLine())
                return;
            requests.append(socket->readLine());
            const QList<QByteArray> parts = answers.value(index).split('|');
            socket->write(parts.first());
            if (parts.size() > 1)
                QTimer::singleShot(60, socket, [socket, rest = parts.at(1)] { socket->write(rest); });
        });
    }

    QTcpServer server;
    QList<QByteArray> answers;
    int connections = 0;
};

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void lockLivesInThePrivateRuntimeFolder()
    {
        const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
        QVERIFY(runtime.startsWith(IsolatedEnvironment::root()));
        QCOMPARE(instanceLockPath(), runtime + QStringLiteral("/Tarrowind.instance.lock"));
    }

    void requestLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("line");

        QTest::newRow("no arguments") << QStringList() << QByteArray("{\"cmd\":\"show\"}\n");
        QTest::newRow("tray switch") << QStringList { QStringLiteral("--tray") }
                                     << QByteArray("{\"args\":[\"--tray\"],\"cmd\":\"args\"}\n");
        QTest::newRow("windows path escaped")
            << QStringList { QStringLiteral("C:\\Users\\me\\f.torrent") }
            << QByteArray("{\"args\":[\"C:\\\\Users\\\\me\\\\f.torrent\"],\"cmd\":\"args\"}\n");
        QTest::newRow("quotes, text and an empty argument in order")
            << QStringList { QStringLiteral("say \"hi\""), QStringLiteral("ملف"), QString() }
            << QByteArray(
                   "{\"args\":[\"say \\\"hi\\\"\",\"\xd9\x85\xd9\x84\xd9\x81\",\"\"],\"cmd\":\"args\"}\n");
        // Beyond the instance's cap per command the arguments go in several lines, in order.
        QStringList many;
        for (int i = 0; i < InterceptServer::MaxArgumentsPerCommand + 2; ++i)
            many.append(QString::number(i));
        QByteArray first = "{\"args\":[";
        for (int i = 0; i < InterceptServer::MaxArgumentsPerCommand; ++i)
            first += "\"" + QByteArray::number(i) + "\",";
        first.chop(1);
        const QByteArray last = "{\"args\":[\"" + QByteArray::number(InterceptServer::MaxArgumentsPerCommand)
            + "\",\"" + QByteArray::number(InterceptServer::MaxArgumentsPerCommand + 1)
            + "\"],\"cmd\":\"args\"}\n";
        QTest::newRow("more than one command carries") << many << first + "],\"cmd\":\"args\"}\n" + last;
    }

    void requestLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, line);
        QCOMPARE(instanceRequestLine(arguments), line);
    }

    // A lock is left alone while its holder lives; one whose holder has ended is taken at once,
    // and one whose recorded holder merely looks alive is taken once its file is 30 s old.
    void lock_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("taken");

        QTest::newRow("free") << QStringLiteral("none") << 0 << true;
        QTest::newRow("held") << QStringLiteral("live") << 0 << false;
        QTest::newRow("held for long") << QStringLiteral("live") << 3600 << false;
        QTest::newRow("left, looks alive") << QStringLiteral("orphan") << 0 << false;
        QTest::newRow("left, looks alive, 29 s") << QStringLiteral("orphan") << 29 << false;
        QTest::newRow("left, looks alive, 31 s") << QStringLiteral("orphan") << 31 << true;
        QTest::newRow("left by an ended process") << QStringLiteral("ended") << 0 << true;
    }

    void lock()
    {
        QFETCH(QString, holder);
        QFETCH(int, ageSeconds);
        QFETCH(bool, taken);
        const QString path = instanceLockPath();
        QFile::remove(path);

        std::unique_ptr<QLockFile> live;
        if (holder == QLatin1String("live")) {
            live = std::make_unique<QLockFile>(path);
            QVERIFY(live->tryLock(0));
        } else if (holder != QLatin1String("none")) {
            QByteArray content = lockContentOf(path);
            QVERIFY(!content.isEmpty());
            if (holder == QLatin1String("ended")) {
                const qint64 pid = pidOfEndedProcess();
                QVERIFY(pid > 0);
                content = QByteArray::number(pid) + content.mid(content.indexOf('\n'));
            }
            QVERIFY(writeAll(path, content));
        }
        if (ageSeconds > 0)
            setAge(path, ageSeconds);

        QLockFile lock(path);
        QCOMPARE(takeInstanceLock(lock), taken);
        QCOMPARE(lock.staleLockTime(), 30000);
        if (taken) {
            qint64 pid = 0;
            QVERIFY(lock.getLockInfo(&pid, nullptr, nullptr));
            QCOMPARE(pid, QCoreApplication::applicationPid());
            lock.unlock();
        }
        live.reset();
        QFile::remove(path);
    }

    // A real later start finds the lock held and hands its arguments, switches included, to the
    // running instance, which takes them on the first attempt; the later start ends with 0.
    void laterStartHandsOver_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("received"); // empty: the arguments as given; "@" is the working folder
        QTest::newRow("no arguments: show") << QStringList() << QStringList();
        QTest::newRow("tray switch") << QStringList { QStringLiteral("--tray") } << QStringList();
        QTest::newRow("switches and requests")
            << QStringList { QStringLiteral("--tray"), QStringLiteral("https://example.com/a b.zip"),
                   QStringLiteral("--TRAY"), QStringLiteral("C:\\Users\\me\\f.torrent"),
                   QStringLiteral("magnet:?xt=urn:btih:0123456789abcdef"), QStringLiteral("ملف.torrent") }
            << QStringList();
        // The running instance has a working folder of its own: files named by relative paths
        // reach it absolute. The later start runs in a folder holding x.torrent and sub/y.torrent.
        QTest::newRow("relative file paths")
            << QStringList { QStringLiteral("./x.torrent"), QStringLiteral("sub/../sub/y.torrent"),
                   QStringLiteral("missing.torrent"), QStringLiteral("--tray"),
                   QStringLiteral("@/x.torrent") }
            << QStringList { QStringLiteral("@/x.torrent"), QStringLiteral("@/sub/y.torrent"),
                   QStringLiteral("missing.torrent"), QStringLiteral("--tray"),
                   QStringLiteral("@/x.torrent") };
    }

    void laterStartHandsOver()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, received);
        QTemporaryDir here;
        const QString folder = QDir(here.path()).canonicalPath();
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
        QVERIFY(writeAll(folder + QStringLiteral("/x.torrent"), "d4:infoe"));
        QVERIFY(writeAll(folder + QStringLiteral("/sub/y.torrent"), "d4:infoe"));
        arguments.replaceInStrings(QStringLiteral("@"), folder);
        received.replaceInStrings(QStringLiteral("@"), folder);
        if (received.isEmpty())
            received = arguments;
        QLockFile running(instanceLockPath());
        QVERIFY(takeInstanceLock(running));
        NativeHost host;
        QTest::ignoreMessage(
            QtInfoMsg, QRegularExpression(QStringLiteral("^\\[NativeHost\\] listening on ")));
        QVERIFY(host.start(0));
        QSignalSpy shows(&host, &NativeHost::showRequested);
        QSignalSpy handed(&host, &NativeHost::argumentsReceived);

        QProcess later;
        later.setWorkingDirectory(folder);
        later.start(secondStartTool(),
            QStringList { QString::number(host.port()), QStringLiteral("--") } + arguments);
        QTRY_VERIFY_WITH_TIMEOUT(later.state() == QProcess::NotRunning, 20000);
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        if (arguments.isEmpty()) {
            QCOMPARE(shows.size(), 1);
            QCOMPARE(handed.size(), 0);
        } else {
            QCOMPARE(shows.size(), 0);
            QCOMPARE(handed.size(), 1); // once: the first attempt was accepted
            QCOMPARE(handed.at(0).at(0).toStringList(), received);
        }
    }

    // Nothing answers on the port while a live process holds the lock: the later start waits
    // for the lock a bounded time and then ends with its own code, instead of running a second
    // full instance on the same store and files.
    void laterStartEndsWhileAnotherInstanceHoldsTheLock()
    {
        QLockFile running(instanceLockPath());
        QVERIFY(takeInstanceLock(running));
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        QProcess later;
        later.start(secondStartTool(),
            { QString::number(closedPort), QStringLiteral("--attempts"), QStringLiteral("3"),
                QStringLiteral("--lock-wait"), QStringLiteral("300"), QStringLiteral("--"),
                QStringLiteral("--tray") });
        QVERIFY(later.waitForFinished(20000));
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 5);
        QCOMPARE(later.readAllStandardOutput(), QByteArray());
        QVERIFY(later.readAllStandardError().contains("does not answer; not starting a second one"));
        QVERIFY(running.isLocked());
    }

    // A restart: the old instance has stopped answering and lets go of the lock while the new
    // start waits for it; the new start takes the lock and runs as the instance.
    void laterStartTakesTheLockWhenItsHolderEnds()
    {
        auto running = std::make_unique<QLockFile>(instanceLockPath());
        QVERIFY(takeInstanceLock(*running));
        ScriptedInstance silent({});
        QVERIFY(silent.listen());
        QProcess later;
        later.start(secondStartTool(),
            { QString::number(silent.port()), QStringLiteral("--attempts"), QStringLiteral("2"),
                QStringLiteral("--lock-wait"), QStringLiteral("60000"), QStringLiteral("--"),
                QStringLiteral("--tray") });
        // Its first request shows it has found the lock held; then the holder goes away.
        QTRY_VERIFY_WITH_TIMEOUT(!silent.requests.isEmpty(), 20000);
        running.reset();
        QTRY_VERIFY_WITH_TIMEOUT(later.state() == QProcess::NotRunning, 30000);
        QCOMPARE(later.exitCode(), 3);
        QCOMPARE(later.readAllStandardOutput(), QByteArray("full instance, lock taken\n"));
    }

    // What counts as the running instance's acceptance, and how often the request goes out.
    void clientAttempts_data()
    {
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("requests");

        using Answers = QList<QByteArray>;
        QTest::newRow("accepted at once") << Answers { "{\"ok\":true}\n" } << true << 1;
        QTest::newRow("busy, then accepted") << Answers { "", "{\"ok\":true}\n" } << true << 2;
        QTest::newRow("any answer with the ok key") << Answers { "{\"ok\":false}\n" } << true << 1;
        QTest::newRow("answer in two pieces") << Answers { "{\"o|k\":true}\n" } << true << 1;
        QTest::newRow("answers without the key")
            << Answers { "{\"error\":1}\n", "{\"error\":1}\n", "{\"error\":1}\n" } << false << 3;
        QTest::newRow("never answers") << Answers {} << false << 3;
    }

    void clientAttempts()
    {
        QFETCH(QList<QByteArray>, answers);
        QFETCH(bool, accepted);
        QFETCH(int, requests);
        ScriptedInstance instance(answers);
        QVERIFY(instance.listen());

        InstanceClientTimings timings;
        timings.attempts = 3;
        timings.connectWaitMs = 2000;
        timings.writeWaitMs = 2000;
        timings.replyWaitMs = 300;
        timings.pauseMs = 10;
        const QByteArray line = instanceRequestLine({ QStringLiteral("--tray") });
        std::atomic<int> result { -1 };
        const quint16 port = instance.port();
        std::unique_ptr<QThread> client(QThread::create(
            [&result, line, port, timings] { result = sendInstanceRequest(line, port, timings); }));
        client->start();
        QTRY_VERIFY_WITH_TIMEOUT(client->isFinished(), 20000);

        QCOMPARE(result.load(), int(accepted));
        QCOMPARE(instance.requests, QList<QByteArray>(requests, line));
    }
};

QV_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
