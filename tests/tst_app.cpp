#include "testenv.h"

#include "app/appcontroller.h"
#include "controllerfixture.h"
#include "storefixture.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"
#include "testhttpserver.h"

#include <QDir>
#include <QProcess>
#include <QSettings>

#include <csignal>
#include <memory>

using namespace qv::test;

// The program itself, started as a user would, in the test's private home.
class TestApp : public QObject
{
    Q_OBJECT
    TestHttpServer server;

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), "build the tarrowind target first");
        QVERIFY(server.start());
    }

    void init()
    {
        wipeAppData();
        QSettings().clear();
    }

    // It starts, logs, shows its window (also when asked to start in a tray that does not
    // exist); SIGTERM or SIGINT ends it the way Quit does: its quit runs, it removes the crash
    // marker and exits with 0.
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
        startProgram(program, arguments);
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(logFilePath()).contains("[Startup] main window ready"), 60000);

        const QByteArray log = readAll(logFilePath());
        QVERIFY(log.contains(" [INFO] [Startup] Tarrowind 1.3.4 starting, pid "));
        const bool trayAsked = arguments.contains(QStringLiteral("--tray"));
        QCOMPARE(log.contains(
                     "[WARN] [Startup] no system tray: showing the window although asked to start hidden"),
            trayAsked);
        QCOMPARE(QSettings().value(QStringLiteral("onboarding/tutorialShown")).toBool(),
            arguments.contains(QStringLiteral("--post-install")));

        const QString marker = appDataDir() + QStringLiteral("/session.lock");
        QVERIFY(QFile::exists(marker));
        QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(!QFile::exists(marker));
        const QByteArray end = readAll(logFilePath());
        QVERIFY(end.contains(
            QStringLiteral("[Startup] signal %1 received: quitting").arg(signalNumber).toUtf8()));
        QVERIFY(end.contains("[Startup] quitting"));
        QVERIFY(end.contains("[Startup] exit code 0"));
    }

    // Logout or shutdown while a download runs: the program shuts down as after Quit. The side
    // file keeps the progress, the store is closed (backed up, its log emptied) with the task
    // still unfinished, and the next start reports no crash.
    void signalWhileDownloadingShutsDownLikeQuit()
    {
        const QString folder = appDataDir() + QStringLiteral("/dl");
        QVERIFY(QDir().mkpath(folder));
        const qint64 size = 64 * 1024 * 1024;
        {
            std::unique_ptr<Database> db = freshStore();
            DownloadTask row;
            row.id = 1;
            row.url = server.url(QStringLiteral("/term.bin?size=%1&seed=7&rate=500000").arg(size));
            row.originalUrl = row.url;
            row.fileName = QStringLiteral("term.bin");
            row.savePath = folder;
            // Left running by an earlier run: this start resumes it.
            row.status = DownloadTask::Downloading;
            db->saveTask(&row);
        }
        QVERIFY(QDir().mkpath(folder));
        const QString meta = folder + QStringLiteral("/term.bin.part.meta");

        QProcess program;
        startProgram(program);
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(recordedBytes(meta) > 0, 60000);
        const qint64 before = recordedBytes(meta);
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        const qint64 after = recordedBytes(meta);
        QVERIFY2(after >= before, qPrintable(QStringLiteral("%1 < %2").arg(after).arg(before)));
        QVERIFY(after < size);
        QVERIFY(QFile::exists(folder + QStringLiteral("/term.bin.part")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/term.bin")));
        // Closed as on quit: backed up, and the log checkpointed into the store file.
        QVERIFY(QFile::exists(storePath() + QStringLiteral(".bak")));
        QCOMPARE(QFileInfo(storePath() + QStringLiteral("-wal")).size(), qint64(0));

        AppController next(ControllerServices::headlessBuiltIn());
        next.initCrashGuard();
        QVERIFY(!next.hasPendingCrash());
        const std::unique_ptr<DownloadTask> stored(next.database->loadTask(1));
        QVERIFY(stored);
        QVERIFY2(stored->status == DownloadTask::Paused || stored->status == DownloadTask::Downloading,
            qPrintable(stored->statusString()));
    }

    // A shut-down that hangs still ends: at a second signal, or when its deadline passes. Either
    // way the crash marker goes and the process ends with the signal's default action.
    void hungShutDownEnds_data()
    {
        QTest::addColumn<int>("second"); // 0: none, wait for the deadline
        QTest::addColumn<QString>("deadline");
        QTest::newRow("second signal") << int(SIGINT) << QStringLiteral("600");
        QTest::newRow("deadline") << 0 << QStringLiteral("1");
    }
    void hungShutDownEnds()
    {
        QFETCH(int, second);
        QFETCH(QString, deadline);
        const QString child
            = QCoreApplication::applicationDirPath() + QStringLiteral("/qv-hung-shutdown-child");
        QVERIFY(QFile::exists(child));
        const QString marker = appDataDir() + QStringLiteral("/hung.lock");
        QProcess program;
        QByteArray said;
        const auto says = [&](const QByteArray &text) {
            said += program.readAllStandardOutput();
            return said.contains(text);
        };
        program.start(child, { marker, deadline });
        QVERIFY(program.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return says("ready"); }, 20000));
        QVERIFY(QFile::exists(marker));
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY(QTest::qWaitFor([&] { return says("shutting down"); }, 20000));
        if (second != 0)
            QCOMPARE(::kill(pid_t(program.processId()), second), 0);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.exitCode(), second != 0 ? second : int(SIGTERM));
        QVERIFY(!QFile::exists(marker));
    }

    // A run that is killed leaves its crash marker; the next start reports the crash with the end
    // of the killed run's log, and writes its own marker.
    void killedRunIsReportedAtNextStart()
    {
        QProcess program;
        startProgram(program);
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(logFilePath()).contains("[Startup] main window ready"), 60000);
        const QString marker = appDataDir() + QStringLiteral("/session.lock");
        QVERIFY(readAll(marker).startsWith("ZRW 1.3.4 (build 2026110201) started "));
        QCOMPARE(::kill(pid_t(program.processId()), SIGKILL), 0);
        QVERIFY(program.waitForFinished(20000));
        QVERIFY(QFile::exists(marker));

        AppController next(ControllerServices::headlessBuiltIn());
        next.initCrashGuard();
        QVERIFY(next.hasPendingCrash());
        QVERIFY(next.crashLogTail().contains(QStringLiteral("[Startup] main window ready")));
        QVERIFY(QFile::exists(marker));
    }
};

QV_TEST_GUI_MAIN(TestApp)
#include "tst_app.moc"
