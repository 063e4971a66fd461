/*
 * Tests the application controller's use of desktop services, its local listening port, its backup
 * timer and its factory reset. Each test builds a fresh controller through makeController, which
 * puts a recording desktop layer in place, so opening a folder, picking a file or starting a
 * process is captured in the recorder's calls list rather than carried out. The tests then read
 * those calls in order to check what the controller asked for. init wipes the app data and clears
 * the settings before every row, so no state carries from one test to the next.
 */
#include "storefixture.h"
#include "testenv.h"

#include "app/appcontroller.h"
#include "browser/nativehost.h"
#include "platform/desktop.h"
#include "tasklist/tasklistmodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

using namespace qv::test;
using Desktop = qv::platform::RecordingDesktopServices;

// The desktop services (through the recording layer), restart and the factory reset.
class TestControllerServices : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppController> makeController(
        const ControllerServices &services = ControllerServices::headlessBuiltIn())
    {
        // The controller is built with the given services first, and its desktop layer is replaced
        // only afterwards, so the recorder holds only calls made after construction.
        auto app = std::make_unique<AppController>(services);
        app->setDesktopServices(std::make_unique<Desktop>());
        return app;
    }

    // The unchecked cast is valid only for controllers made by makeController, whose desktop layer
    // is always a Desktop recorder.
    static Desktop *recorder(AppController &app) { return static_cast<Desktop *>(app.desktopServices()); }

private slots:
    // Set once before any test builds a controller, so every controller in the run sees it.
    void initTestCase() { qputenv("QV_HEADLESS_TEST", "1"); }

    void init()
    {
        // Runs before every row, so backups, markers or files left by an earlier test cannot
        // decide a check here.
        wipeAppData();
        QSettings().clear();
    }

    // The local server listens where the services say: on a free port when asked for one, and
    // nowhere without one; a port another program holds is reported, and the program goes on.
    void localServerPort_data()
    {
        QTest::addColumn<QString>("port");
        QTest::newRow("a free port") << QStringLiteral("free");
        QTest::newRow("none") << QStringLiteral("none");
        QTest::newRow("taken by another program") << QStringLiteral("taken");
    }
    void localServerPort()
    {
        QFETCH(QString, port);
        ControllerServices services = ControllerServices::headlessBuiltIn();
        // Declared in every row but listening only in the taken row, where it holds the port the
        // controller will try to claim.
        QTcpServer other;
        if (port == QLatin1String("free")) {
            // Port 0 asks the system for any free port, so the later check expects a nonzero port.
            services.listenPort = 0;
        } else if (port == QLatin1String("taken")) {
            // With no port given, listen picks a free one; serverPort passes that number to the
            // controller, whose own listen must fail while other holds it.
            QVERIFY(other.listen(QHostAddress::LocalHost));
            services.listenPort = other.serverPort();
            // Registered before the controller exists because the warning is printed while it is
            // built; the pattern is anchored only at the start, so any detail after the prefix is
            // accepted.
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("^\\[NativeHost\\] listen failed")));
        }
        auto app = makeController(services);
        // In the none row the built-in services are left unchanged: the controller neither listens
        // nor reports a bind failure.
        QCOMPARE(app->ipcBindFailed(), port == QLatin1String("taken"));
        if (port != QLatin1String("free")) {
            QCOMPARE(app->nativeHost->port(), quint16(0));
            return;
        }
        QVERIFY(app->nativeHost->port() != 0);
        // A later start of the program reaches this one there.
        QSignalSpy shown(app.get(), &AppController::showRequested);
        QTcpSocket later;
        later.connectToHost(QHostAddress::LocalHost, app->nativeHost->port());
        QVERIFY(later.waitForConnected(5000));
        // One JSON command per line, ended by a newline; the spy is created before the write so
        // the showRequested emission is counted.
        later.write("{\"cmd\":\"show\"}\n");
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 5000);
    }

    // The controller's timers run at the intervals the services give; here the store's backup,
    // otherwise made every five minutes and at the end.
    void timersRunAtTheGivenIntervals()
    {
        ControllerServices services = ControllerServices::headlessBuiltIn();
        // A 20 ms interval lets the first backup appear well within the ten-second wait.
        services.backupIntervalMs = 20;
        auto app = makeController(services);
        const QString backup = storePath() + QStringLiteral(".bak");
        // Checked right after construction, so a backup that was already present cannot satisfy
        // the later wait.
        QVERIFY(!QFileInfo::exists(backup));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(backup), 10000);
    }

    // A file that still exists is shown selected, falling back to its folder when no file manager
    // answers; a missing one opens its folder straight away.
    void showInFolder_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("fileManagerFails");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("shown") << true << false << QStringList { QStringLiteral("showItem") };
        QTest::newRow("no file manager")
            << true << true << QStringList { QStringLiteral("showItem"), QStringLiteral("openUrl") };
        QTest::newRow("file gone") << false << false << QStringList { QStringLiteral("openUrl") };
    }

    void showInFolder()
    {
        QFETCH(bool, exists);
        QFETCH(bool, fileManagerFails);
        QFETCH(QStringList, calls);
        // Under the app data folder, which init wipes, so the file exists only in the rows that
        // write it.
        const QString folder = appDataDir() + QStringLiteral("/done");
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("/movie.mkv");
        if (exists)
            QVERIFY(writeAll(file, "x"));
        auto app = makeController();
        // When true, the recorder reports showItem as failed, which drives the controller to its
        // openUrl fallback.
        recorder(*app)->showItemFails = fileManagerFails;
        app->showInFolder(file);
        QStringList made;
        for (const Desktop::Call &call : std::as_const(recorder(*app)->calls))
            made.append(call.what);
        QCOMPARE(made, calls);
        // openUrl receives the folder as a file URL string, while showItem receives the plain file
        // path; the last call decides which form is expected.
        if (calls.last() == QLatin1String("openUrl"))
            QCOMPARE(recorder(*app)->calls.last().arguments,
                QStringList { QUrl::fromLocalFile(folder).toString() });
        else
            QCOMPARE(recorder(*app)->calls.last().arguments, QStringList { file });
    }

    void pickersStartWhereAsked()
    {
        auto app = makeController();
        recorder(*app)->pickedFolder = QStringLiteral("/chosen");
        // An empty start folder: the recorder answers with pickedFolder, and the recorded
        // arguments show the default save folder used as the start.
        QCOMPARE(app->browseForFolder(QString()), QStringLiteral("/chosen"));
        // A folder that does not exist is still passed through unchanged as the start folder.
        app->browseForFolder(QStringLiteral("/no/such/folder"));
        app->browseForFile(QStringLiteral("Pick a torrent"), QStringLiteral("Torrents (*.torrent)"));
        const QList<Desktop::Call> calls = recorder(*app)->calls;
        // Recorded arguments are the title and then the start folder; the file picker adds its
        // filter as the third.
        QCOMPARE(
            calls.at(0).arguments, (QStringList { QStringLiteral("Choose folder"), app->defaultSaveDir() }));
        QCOMPARE(calls.at(1).arguments.at(1), QStringLiteral("/no/such/folder"));
        QCOMPARE(calls.at(2).arguments,
            (QStringList { QStringLiteral("Pick a torrent"), app->defaultSaveDir(),
                QStringLiteral("Torrents (*.torrent)") }));
    }

    // The reset removes the data folders and every preference, keeps downloaded files, and
    // starts the program again.
    void factoryReset()
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString localData = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        // A file in the downloads location, outside the data folders the reset removes, so it must
        // survive.
        const QString downloaded = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
            + QStringLiteral("/Tarrowind/Videos/kept.mp4");
        auto app = makeController();
        QVERIFY(QDir().mkpath(QFileInfo(downloaded).absolutePath()));
        QVERIFY(writeAll(downloaded, "video"));
        QVERIFY(writeAll(data + QStringLiteral("/qml_debug.txt"), "log"));
        QVERIFY(QDir().mkpath(localData + QStringLiteral("/update")));
        QVERIFY(writeAll(localData + QStringLiteral("/update/Tarrowind_Update.exe"), "old"));
        // A preference, a setting and two task ids give the reset something to clear; the row
        // count must drop to zero.
        app->setPledgeAccepted(true);
        app->setSegmentCount(3);
        app->taskModel->setInitialIds({ 5, 6 });

        app->resetApp();
        QCOMPARE(app->taskModel->rowCount(), 0);
        QVERIFY(!QFileInfo::exists(data + QStringLiteral("/qml_debug.txt")));
        QVERIFY(!QFileInfo::exists(localData + QStringLiteral("/update")));
        QVERIFY(QSettings().allKeys().isEmpty());
        QCOMPARE(readAll(downloaded), QByteArray("video"));
        const QList<Desktop::Call> calls = recorder(*app)->calls;
        // Exactly one desktop call: the restart, launching this same executable detached.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).what, QStringLiteral("startDetached"));
        QCOMPARE(calls.at(0).arguments.at(0), QCoreApplication::applicationFilePath());
    }
};

QV_TEST_GUI_MAIN(TestControllerServices)
#include "tst_controllerservices.moc"
