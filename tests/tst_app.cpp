#include "testenv.h"

#include "app/appcontroller.h"

#include <QProcess>
#include <QSettings>

#include <csignal>

using namespace qv::test;

namespace {

QString programPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../tarrowind");
}

QString logPath()
{
    return appDataDir() + QStringLiteral("/qml_debug.txt");
}

} // namespace

// The program itself, started as a user would (offscreen, without the local server so no test
// ever touches the real port), in the test's private home.
class TestApp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(QFile::exists(programPath()), "build the tarrowind target first"); }

    void init()
    {
        wipeAppData();
        QSettings().clear();
    }

    // It starts, logs, shows its window (also when asked to start in a tray that does not
    // exist), and SIGTERM or SIGINT ends it with that signal after removing the crash marker.
    void startAndEndBySignal_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("SIGTERM") << int(SIGTERM) << QStringList();
        QTest::newRow("SIGINT, tray and post-install switches")
            << int(SIGINT) << QStringList { QStringLiteral("--tray"), QStringLiteral("--post-install") };
    }

    void startAndEndBySignal()
    {
        QFETCH(int, signalNumber);
        QFETCH(QStringList, arguments);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QV_HEADLESS_TEST"), QStringLiteral("1"));
        program.setProcessEnvironment(env);
        program.start(programPath(), arguments);
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(logPath()).contains("[Startup] main window ready"), 60000);

        const QByteArray log = readAll(logPath());
        QVERIFY(log.contains(" [INFO] [Startup] Tarrowind 1.3.4 starting, pid "));
        const bool trayAsked = arguments.contains(QStringLiteral("--tray"));
        QCOMPARE(log.contains(
                     "[WARN] [Startup] no system tray: showing the window although asked to start hidden"),
            trayAsked);
        QCOMPARE(QSettings().value(QStringLiteral("onboarding/tutorialShown")).toBool(),
            arguments.contains(QStringLiteral("--post-install")));

        const QString marker = appDataDir() + QStringLiteral("/session.lock");
        QVERIFY(writeAll(marker, "run"));
        QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QVERIFY(!QFile::exists(marker));
    }

    // A run that is killed leaves its crash marker; the next start reports the crash with the end
    // of the killed run's log, and writes its own marker.
    void killedRunIsReportedAtNextStart()
    {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QV_HEADLESS_TEST"), QStringLiteral("1"));
        program.setProcessEnvironment(env);
        program.start(programPath(), {});
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(logPath()).contains("[Startup] main window ready"), 60000);
        const QString marker = appDataDir() + QStringLiteral("/session.lock");
        QVERIFY(readAll(marker).startsWith("ZRW 1.3.4 (build 2026110201) started "));
        QCOMPARE(::kill(pid_t(program.processId()), SIGKILL), 0);
        QVERIFY(program.waitForFinished(20000));
        QVERIFY(QFile::exists(marker));

        qputenv("QV_HEADLESS_TEST", "1");
        AppController next;
        next.initCrashGuard();
        QVERIFY(next.hasPendingCrash());
        QVERIFY(next.crashLogTail().contains(QStringLiteral("[Startup] main window ready")));
        QVERIFY(QFile::exists(marker));
    }
};

QV_TEST_GUI_MAIN(TestApp)
#include "tst_app.moc"
