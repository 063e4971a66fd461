/*
 * Tests the controller built over headless built-in services, each test on a fresh controller
 * after `init` has cleared settings, app data, the cache folder and the autostart folder. Engine
 * signals are raised directly to check what the controller stores, which signals it forwards and
 * which extractor processes it ends. Data-driven rows drive every preference setter through the
 * meta-object to check normalisation, what reaches QSettings and notify counts. Other tests cover
 * the speed limit reaching the engine, autostart entries, the pledge gate on the clipboard
 * watcher, translation, statistics text, tray picture files, notices without a tray, and window
 * styles captured by a recording frames layer.
 */
#include "controllerfixture.h"
#include "testenv.h"

#include "app/appcontroller.h"
#include "browser/clipboardmonitor.h"
#include "browser/nativehost.h"
#include "engine/downloadengine.h"
#include "enginetestaccess.h"
#include "platform/autostart.h"
#include "platform/windowframe.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"
#include "testhttpserver.h"

#include <QDir>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include <memory>

using namespace qv::test;

namespace {

using Frame = qv::platform::WindowFrameStyle;

// Takes the place of the window-frame layer and keeps every `apply` call, with its window and
// style, in call order, so a test can compare the exact sequence.
class RecordingFrames : public qv::platform::WindowFrames
{
public:
    void apply(QWindow *window, const Frame &style) override { applied.append({ window, style }); }
    QList<QPair<QWindow *, Frame>> applied;
};

QString cacheDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

// A task the engine holds, as if it had been added and run.
DownloadTask *liveTask(AppController &app, qint64 id, int status)
{
    DownloadTask *task = makeTestTask(id, status);
    EngineTestAccess::register_(*app.engine, task);
    return task;
}

// Returns −1 when the store has no row, so "no row" is never mistaken for a stored status.
int storedStatus(Database *db, qint64 id)
{
    const std::unique_ptr<DownloadTask> stored(db->loadTask(id));
    return stored ? stored->status : -1;
}

} // namespace

class TestAppController : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppController> makeController()
    {
        return std::make_unique<AppController>(ControllerServices::headlessBuiltIn());
    }

private slots:
    // A finished torrent reads "SEEDING" only in the engine of a controller that lets it seed.
    void completedTorrentSeedsUnderTheController()
    {
        auto app = makeController();
        DownloadTask *task = liveTask(*app, 77, DownloadTask::Completed);
        task->isTorrent = true;
        // The same task's status text changes with the controller's setting, so the text reads
        // that setting each time it is built.
        app->setDisableSeeding(false);
        QCOMPARE(task->statusString(), QStringLiteral("SEEDING"));
        app->setDisableSeeding(true);
        QCOMPARE(task->statusString(), QStringLiteral("COMPLETED"));
    }

    // QtTest calls this before every test function, including the one declared above it.
    void init()
    {
        QSettings().clear();
        wipeAppData();
        QDir(cacheDir()).removeRecursively();
        // The path for the name "x" is only used to find the folder autostart entries live in;
        // removing it clears entries left by `runAtStartup`.
        QDir(QFileInfo(qv::platform::autostartEntryPath(QStringLiteral("x"))).absolutePath())
            .removeRecursively();
    }

    // The constructor builds every component, opens the store and hands it to the engine,
    // prepares the download folders and the tray pictures; without a tray there is no icon.
    void construction()
    {
        auto app = makeController();
        QVERIFY(app->database->isOpen());
        QCOMPARE(app->engine->database(), app->database);
        QCOMPARE(app->nativeHost->port(), quint16(0));
        QVERIFY(!app->ipcBindFailed());
        // The headless services provide no tray, so there is no tray icon.
        QVERIFY(!app->trayAvailable());
        QVERIFY(app->clipboardMonitor->enabled);
        QCOMPARE(app->engine->parent(), app.get());
        QCOMPARE(app->taskModel->parent(), app.get());

        const QDir root(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
            + QStringLiteral("/Tarrowind"));
        for (const char *folder :
            { "Compressed", "Pictures", "Videos", "Music", "Documents", "Programs", "Downloads", "Torrents" })
            QVERIFY2(root.exists(QLatin1String(folder)), folder);
        // One file for each tray picture, active, idle and torrent, as in `trayPictureFiles`.
        QCOMPARE(QDir(cacheDir()).entryList(QDir::Files).size(), 3);
        QCOMPARE(app->property("appVersion").toString(), QStringLiteral("1.3.4"));
        QCOMPARE(app->property("appBuild").toString(), QStringLiteral("2026110201"));
    }

    // Every state change is stored; only a download the user watches opens a progress window.
    void stateChange_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("transient");
        QTest::addColumn<bool>("torrent");
        QTest::addColumn<bool>("queueBackground");
        QTest::addColumn<bool>("started");

        // Only a plain downloading task emits `taskStarted`: transient, torrent, queue-background,
        // preparing and failed tasks do not.
        QTest::newRow("downloading") << int(DownloadTask::Downloading) << false << false << false << true;
        QTest::newRow("transient downloading")
            << int(DownloadTask::Downloading) << true << false << false << false;
        QTest::newRow("torrent downloading")
            << int(DownloadTask::Downloading) << false << true << false << false;
        QTest::newRow("queue background")
            << int(DownloadTask::Downloading) << false << false << true << false;
        QTest::newRow("preparing") << int(DownloadTask::Preparing) << false << false << false << false;
        QTest::newRow("failed") << int(DownloadTask::Failed) << false << false << false << false;
    }

    void stateChange()
    {
        QFETCH(int, status);
        QFETCH(bool, transient);
        QFETCH(bool, torrent);
        QFETCH(bool, queueBackground);
        QFETCH(bool, started);
        auto app = makeController();
        DownloadTask *task = liveTask(*app, 41, status);
        task->transient = transient;
        task->isTorrent = torrent;
        task->isQueueBackground = queueBackground;
        QSignalSpy starts(app.get(), &AppController::taskStarted);
        QSignalSpy changes(app.get(), &AppController::tasksChanged);

        // Raises the engine's signal directly, as the engine would.
        emit app->engine->taskStateChanged(41);

        QCOMPARE(starts.size(), started ? 1 : 0);
        QCOMPARE(changes.size(), 1);
        // Transient tasks are never written to the store, so no row is expected for them.
        QCOMPARE(storedStatus(app->database, 41), transient ? -1 : status);
    }

    // A cancelled task keeps its row, showing "Cancelled", and the engine lets go of it one
    // turn of the event loop later.
    void cancelledTaskKeepsItsRow()
    {
        auto app = makeController();
        liveTask(*app, 42, DownloadTask::Cancelled);
        // Gives the task model a row for the task, so the test can check that the row survives the
        // release.
        app->taskModel->onTaskAdded(42);

        emit app->engine->taskStateChanged(42);

        // Still held straight after the signal; the release comes on a later turn of the event
        // loop, which is why the check after it retries.
        QVERIFY(app->engine->task(42));
        QTRY_VERIFY(!app->engine->task(42));
        QCOMPARE(app->taskModel->rowCount(), 1);
        QCOMPARE(app->taskModel->taskDetails(42).value(QStringLiteral("status")).toString(),
            QStringLiteral("Cancelled"));
        QCOMPARE(storedStatus(app->database, 42), int(DownloadTask::Cancelled));
    }

    // Pausing a video task while its extractor runs ends the extractor.
    void pausedTaskStopsItsExtractor()
    {
        auto app = makeController();
        liveTask(*app, 43, DownloadTask::Paused);
        // The process is parented to the controller and sleeps long enough to be running when the
        // pause arrives.
        auto *extractor = new QProcess(app.get());
        extractor->start(QStringLiteral("/bin/sleep"), { QStringLiteral("60") });
        QVERIFY(extractor->waitForStarted());
        app->resolveProcesses.insert(43, extractor);
        QPointer<QProcess> watched(extractor);

        emit app->engine->taskStateChanged(43);

        QVERIFY(!app->resolveProcesses.contains(43));
        // The process object goes away later than the map entry, so this check retries until the
        // QPointer is null.
        QTRY_VERIFY(!watched);
    }

    // A state change for a task the engine no longer holds is only announced.
    void stateChangeOfUnknownTask()
    {
        auto app = makeController();
        QSignalSpy changes(app.get(), &AppController::tasksChanged);
        emit app->engine->taskStateChanged(999);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(storedStatus(app->database, 999), -1);
    }

    // What the engine, the local server and the tray report reaches the window.
    void forwardedSignals()
    {
        auto app = makeController();
        DownloadTask *task = liveTask(*app, 44, DownloadTask::Paused);
        // The row is stored first, so the removal must delete it from the store as well.
        app->database->saveTask(task);
        QList<QByteArray> order;
        connect(app.get(), &AppController::tasksChanged, this, [&] { order << "tasksChanged"; });
        connect(app.get(), &AppController::taskRemoved, this,
            [&](qlonglong id) { order << "taskRemoved " + QByteArray::number(id); });
        emit app->engine->taskRemoved(44);
        // The order matters: `tasksChanged` comes before `taskRemoved`.
        QCOMPARE(order, (QList<QByteArray> { "tasksChanged", "taskRemoved 44" }));
        QCOMPARE(storedStatus(app->database, 44), -1);

        QSignalSpy notices(app.get(), &AppController::notificationRequested);
        // A download warning becomes a notice titled "Heads up", with the warning text as its
        // body.
        emit app->engine->downloadWarning(44, QStringLiteral("This link looks like a web page"));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Heads up"));
        QCOMPARE(notices.at(0).at(1).toString(), QStringLiteral("This link looks like a web page"));

        QSignalSpy shows(app.get(), &AppController::showRequested);
        QSignalSpy clips(app.get(), &AppController::clipRequested);
        emit app->nativeHost->showRequested();
        emit app->nativeHost->clipRequested(QStringLiteral("https://example.com/v"));
        QCOMPARE(shows.size(), 1);
        QCOMPARE(clips.size(), 1);
        QCOMPARE(clips.at(0).at(0).toString(), QStringLiteral("https://example.com/v"));
    }

    // Shutting down interrupts running downloads, but the store keeps them as they were, so the
    // next start resumes them instead of showing them as cancelled by the user.
    void shutdownKeepsInterruptedDownloadsResumable()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        auto app = makeController();
        // The folder name includes the process id, so parallel test runs do not share a folder.
        const QString folder = QDir::tempPath() + QStringLiteral("/qv-shutdown-")
            + QString::number(QCoreApplication::applicationPid());
        QDir(folder).removeRecursively();
        const qint64 id
            = app->engine->addTask(server.url(QStringLiteral("/big.bin?size=67108864&rate=262144")),
                QStringLiteral("big.bin"), folder, true);
        QTRY_COMPARE_WITH_TIMEOUT(storedStatus(app->database, id), int(DownloadTask::Downloading), 20000);
        // Waits until bytes have arrived, so the shutdown interrupts a transfer that is really
        // running.
        QTRY_VERIFY_WITH_TIMEOUT(app->engine->task(id)->downloaded > 0, 20000);

        // Destroying the controller is the shutdown under test.
        app.reset();

        // A separate store, opened after the shutdown, reads back exactly what was left on disk.
        Database store;
        QVERIFY(store.open());
        QCOMPARE(storedStatus(&store, id), int(DownloadTask::Downloading));
        store.close();
        QDir(folder).removeRecursively();
    }

    // Setters normalise their value, write only a change (segment count and run-at-startup
    // always) and signal exactly when they wrote.
    void preferenceSetters_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        // `times` is how often the value is set, `stored` is the expected QSettings value (invalid
        // when no key may exist), and `emitted` is the expected notify count.
        QTest::addColumn<int>("times");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("emitted");

        const QVariant absent;
        // The rows give a segment range of 1 to 16, so 0 is stored as 1 and 40 as 16.
        QTest::newRow("segments below range")
            << QByteArray("segmentCount") << "engine/segmentCount" << QVariant(0) << 1 << QVariant(1) << 1;
        QTest::newRow("segments above range")
            << QByteArray("segmentCount") << "engine/segmentCount" << QVariant(40) << 1 << QVariant(16) << 1;
        QTest::newRow("segments: same value signals again")
            << QByteArray("segmentCount") << "engine/segmentCount" << QVariant(8) << 2 << QVariant(8) << 2;
        // A negative value normalises to the default, so nothing is written and no signal fires.
        QTest::newRow("negative speed limit is the stored 0")
            << QByteArray("speedLimitKBps") << "engine/speedLimitKBps" << QVariant(-5) << 1 << absent << 0;
        // Set twice, written and signalled only once.
        QTest::newRow("speed limit") << QByteArray("speedLimitKBps") << "engine/speedLimitKBps"
                                     << QVariant(512) << 2 << QVariant(512) << 1;
        QTest::newRow("negative upload limit")
            << QByteArray("torrentUploadLimitKBps") << "engine/torrentUploadLimitKBps" << QVariant(-1) << 1
            << absent << 0;
        QTest::newRow("subtitle blanks are the default")
            << QByteArray("subtitleLanguage") << "engine/subtitleLanguage" << QVariant(QStringLiteral("   "))
            << 1 << absent << 0;
        QTest::newRow("subtitle trimmed")
            << QByteArray("subtitleLanguage") << "engine/subtitleLanguage"
            << QVariant(QStringLiteral("  ar ")) << 1 << QVariant(QStringLiteral("ar")) << 1;
        QTest::newRow("icon mode lower-cased")
            << QByteArray("appIconMode") << "ui/appIconMode" << QVariant(QStringLiteral("DARK")) << 1
            << QVariant(QStringLiteral("dark")) << 1;
        QTest::newRow("unknown icon mode is auto") << QByteArray("appIconMode") << "ui/appIconMode"
                                                   << QVariant(QStringLiteral("purple")) << 1 << absent << 0;
        QTest::newRow("close to tray off")
            << QByteArray("closeToTray") << "app/closeToTray" << QVariant(false) << 2 << QVariant(false) << 1;
        QTest::newRow("close to tray default")
            << QByteArray("closeToTray") << "app/closeToTray" << QVariant(true) << 1 << absent << 0;
        QTest::newRow("seeding off") << QByteArray("disableSeeding") << "engine/disableSeeding"
                                     << QVariant(true) << 1 << QVariant(true) << 1;
        QTest::newRow("torrent support off")
            << QByteArray("torrentSupportEnabled") << "engine/torrentSupportEnabled" << QVariant(false) << 1
            << QVariant(false) << 1;
        QTest::newRow("language") << QByteArray("language") << "app/language"
                                  << QVariant(QStringLiteral("ar")) << 2 << QVariant(QStringLiteral("ar"))
                                  << 1;
        QTest::newRow("default playlist folder writes nothing")
            << QByteArray("lastPlaylistSaveDir") << "ui/lastPlaylistSaveDir"
            << QVariant(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                   + QStringLiteral("/Tarrowind/Downloads"))
            << 1 << absent << 0;
        // The default folder is written and signalled on every set, even when the value is the
        // same.
        QTest::newRow("default folder always written")
            << QByteArray("defaultSaveDir") << "paths/defaultSaveDir" << QVariant(QStringLiteral("/srv/dl"))
            << 2 << QVariant(QStringLiteral("/srv/dl")) << 2;
    }

    void preferenceSetters()
    {
        QFETCH(QByteArray, property);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(int, times);
        QFETCH(QVariant, stored);
        QFETCH(int, emitted);
        auto app = makeController();
        // Looks up the property by name and spies on its notify signal, so one test body covers
        // every setter.
        const QMetaProperty meta = app->metaObject()->property(app->metaObject()->indexOfProperty(property));
        QVERIFY(meta.isWritable());
        QSignalSpy spy(app.get(), meta.notifySignal());

        for (int i = 0; i < times; ++i)
            QVERIFY(app->setProperty(property, value));

        QCOMPARE(spy.size(), emitted);
        // Values are compared as strings, so ints, bools and strings are all checked the same way.
        QCOMPARE(QSettings().contains(key), stored.isValid());
        if (stored.isValid()) {
            QCOMPARE(QSettings().value(key).toString(), stored.toString());
            QCOMPARE(app->property(property).toString(), stored.toString());
        }
    }

    // Torrent support changes also announce a change of the task set.
    void torrentSupportAnnouncesTasks()
    {
        auto app = makeController();
        QList<QByteArray> order;
        connect(app.get(), &AppController::torrentSupportEnabledChanged, this, [&] { order << "support"; });
        connect(app.get(), &AppController::tasksChanged, this, [&] { order << "tasks"; });
        app->setTorrentSupportEnabled(false);
        QCOMPARE(order, (QList<QByteArray> { "support", "tasks" }));
    }

    // The download speed limit reaches the engine in bytes per second, 0 while switched off.
    void speedLimitReachesTheEngine()
    {
        auto app = makeController();
        app->setSpeedLimitKBps(512);
        QCOMPARE(EngineTestAccess::globalLimit(*app->engine), 0);
        app->setSpeedLimitEnabled(true);
        // 512 KB/s reaches the engine as 512 × 1024 = 524288 bytes, but only once the limit is
        // switched on.
        QCOMPARE(EngineTestAccess::globalLimit(*app->engine), 524288);
        app->setSpeedLimitKBps(2097152); // 2 GiB/s does not overflow
        // 2097152 × 1024 = 2147483648, one past the largest 32-bit int, so this checks that the
        // product is computed in 64 bits.
        QCOMPARE(EngineTestAccess::globalLimit(*app->engine), qint64(2097152) * 1024);
        app->setSpeedLimitEnabled(false);
        QCOMPARE(EngineTestAccess::globalLimit(*app->engine), 0);

        // A stored limit applies from the start.
        app->setSpeedLimitEnabled(true);
        app.reset();
        app = makeController();
        // The new controller applies the limit and the on switch stored by the one before it.
        QCOMPARE(EngineTestAccess::globalLimit(*app->engine), qint64(2097152) * 1024);
    }

    // Start at log-in is an autostart entry that starts the program hidden; the names of the
    // program's earlier versions count as on and go at every change.
    void runAtStartup()
    {
        auto app = makeController();
        QVERIFY(!app->runAtStartup());
        QSignalSpy spy(app.get(), &AppController::runAtStartupChanged);
        app->setRunAtStartup(true);
        app->setRunAtStartup(true);
        // Setting the same value again still signals.
        QCOMPARE(spy.size(), 2);
        QVERIFY(app->runAtStartup());
        QCOMPARE(qv::platform::autostartCommand(QStringLiteral("Tarrowind")),
            QLatin1Char('"') + QCoreApplication::applicationFilePath() + QStringLiteral("\" --tray"));

        app->setRunAtStartup(false);
        QVERIFY(!app->runAtStartup());
        QVERIFY(!QFile::exists(qv::platform::autostartEntryPath(QStringLiteral("Tarrowind"))));

        // An entry under the earlier name Razidave Dovezir alone counts as on, and it is removed
        // by the next change.
        QVERIFY(qv::platform::writeAutostartEntry(
            QStringLiteral("Razidave Dovezir"), QStringLiteral("/opt/old"), QString()));
        QVERIFY(app->runAtStartup());
        app->setRunAtStartup(true);
        QVERIFY(!QFile::exists(qv::platform::autostartEntryPath(QStringLiteral("Razidave Dovezir"))));
        app->setRunAtStartup(false);
        QVERIFY(!app->runAtStartup());
    }

    // The deferred start waits for both the window and the pledge; the clipboard watcher stays
    // off behind the pledge screen.
    void pledge()
    {
        auto app = makeController();
        QVERIFY(!app->pledgeAccepted());
        // The window has arrived but the pledge has not, so the clipboard watcher stays off.
        app->afterQmlLoaded();
        QVERIFY(!app->clipboardMonitor->enabled);

        QSignalSpy spy(app.get(), &AppController::pledgeAcceptedChanged);
        // The second call with the same value neither signals nor changes anything.
        app->setPledgeAccepted(true);
        app->setPledgeAccepted(true);
        QCOMPARE(spy.size(), 1);
        QVERIFY(app->clipboardMonitor->enabled);
        QCOMPARE(QSettings().value(QStringLiteral("app/pledgeAccepted")).toBool(), true);

        // Accepted in an earlier run: the window's arrival starts the deferred work at once.
        app.reset();
        QSettings().setValue(QStringLiteral("ui/autoDetectPlaylist"), false);
        app = makeController();
        QVERIFY(app->pledgeAccepted());
        // Playlist auto-detection was stored off before construction, so even with the pledge
        // already accepted the watcher starts off.
        QVERIFY(!app->clipboardMonitor->enabled);
        app->setAutoDetectPlaylist(true);
        // Turning auto-detection on enables the watcher before `afterQmlLoaded`, and the later
        // call keeps it on.
        QVERIFY(app->clipboardMonitor->enabled);
        app->afterQmlLoaded();
        QVERIFY(app->clipboardMonitor->enabled);
    }

    // Texts go through the controller's table, also Qt's own translation calls; English and
    // anything the table lacks come back as they are.
    void translation()
    {
        auto app = makeController();
        QCOMPARE(app->trans(QStringLiteral("Heads up")), QStringLiteral("Heads up"));
        QCOMPARE(QCoreApplication::translate("AppController", "Heads up"), QStringLiteral("Heads up"));
        app->setLanguage(QStringLiteral("ar"));
        const QString arabic = app->trans(QStringLiteral("Heads up"));
        QVERIFY(arabic != QStringLiteral("Heads up"));
        // Qt's own translate call returns the controller's translation, so the controller has
        // installed a translator.
        QCOMPARE(QCoreApplication::translate("AppController", "Heads up"), arabic);
        // The lookup is case-sensitive, so a lower-case variant comes back untranslated.
        QCOMPARE(app->trans(QStringLiteral("heads up")), QStringLiteral("heads up"));
        QCOMPARE(QCoreApplication::translate("AppController", "Not in the table"),
            QStringLiteral("Not in the table"));
        app.reset();
        // The translator leaves with the controller.
        QCOMPARE(QCoreApplication::translate("AppController", "Heads up"), QStringLiteral("Heads up"));
    }

    void statistics_data()
    {
        QTest::addColumn<QVariant>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("none stored") << QVariant() << QStringLiteral("0 B");
        // 1536 bytes is 1.5 KB, shown with one decimal.
        QTest::newRow("1536 bytes") << QVariant(qint64(1536)) << QStringLiteral("1.5 KB");
        // 5368709120 bytes is 5 × 1024³, shown with two decimals, and is too large for 32 bits.
        QTest::newRow("above 4 GiB") << QVariant(qint64(5368709120)) << QStringLiteral("5.00 GB");
    }

    void statistics()
    {
        QFETCH(QVariant, bytes);
        QFETCH(QString, text);
        if (bytes.isValid())
            QSettings().setValue(QStringLiteral("stats/totalBytesDownloaded"), bytes);
        auto app = makeController();
        QCOMPARE(app->totalDownloadedText(), text);
        // The count stays 0 whatever byte total is stored.
        QCOMPARE(app->totalDownloadedCount(), 0);
    }

    // Every refresh writes a new set of 22 x 22 tray pictures and removes the older sets only.
    void trayPictureFiles()
    {
        QDir().mkpath(cacheDir());
        // A file that is not a tray picture, which the refreshes must leave alone.
        QVERIFY(writeAll(cacheDir() + QStringLiteral("/keep.png"), "x"));
        auto app = makeController();
        for (int i = 0; i < 3; ++i)
            app->updateTrayIconFiles();
        QStringList files = QDir(cacheDir()).entryList(QDir::Files, QDir::Name);
        // Construction wrote set 1 and the three refreshes wrote sets 2 to 4, so only the set
        // numbered 4 remains beside keep.png.
        QCOMPARE(files,
            (QStringList { QStringLiteral("keep.png"), QStringLiteral("tray_active_4.png"),
                QStringLiteral("tray_idle_4.png"), QStringLiteral("tray_torrent_4.png") }));
        const QImage picture(cacheDir() + QStringLiteral("/tray_idle_4.png"));
        QCOMPARE(picture.size(), QSize(22, 22));
        // The centre pixel must not be transparent, so the picture has visible content.
        QVERIFY(picture.pixelColor(11, 11).alpha() > 0);
        // Both calls return the same URL.
        QCOMPARE(app->getTrayIconUrl(false), app->getTrayIconUrl(true));
        QCOMPARE(app->getTorrentTrayIconUrl(), QStringLiteral("qrc:/resources/tray_icon_3.png"));
    }

    // Without a tray a notice still reaches the window; tooltips are dropped quietly.
    void notificationWithoutTray()
    {
        auto app = makeController();
        QSignalSpy notices(app.get(), &AppController::notificationRequested);
        app->showNotification(QStringLiteral("Done"), QStringLiteral("file.zip finished"));
        app->setTrayToolTip(QStringLiteral("file.zip - 50%"));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(
            notices.at(0), (QList<QVariant> { QStringLiteral("Done"), QStringLiteral("file.zip finished") }));
    }

    // What the window manager is asked for each kind of window; objects that are not windows,
    // and windows without a native window yet, are left alone.
    void windowDecorations()
    {
        auto app = makeController();
        auto frames = std::make_unique<RecordingFrames>();
        RecordingFrames *recorded = frames.get();
        app->setWindowFrames(std::move(frames));

        QQuickWindow notCreated;
        QObject notAWindow;
        // A window without a native handle, an object that is not a window and null all produce no
        // apply call, and neither does acrylic on the window without a handle.
        app->applyWindowDecorations(&notCreated);
        app->applyWindowDecorations(&notAWindow);
        app->applyWindowDecorations(nullptr);
        app->setWindowAcrylic(&notCreated, true);
        QVERIFY(recorded->applied.isEmpty());

        QQuickWindow window;
        window.create();
        QVERIFY(window.handle());
        app->applyWindowDecorations(&window);
        // With false the style is the main style with a frame margin of 0, which is the `dialog`
        // value expected below.
        app->applyWindowDecorations(&window, false);
        app->applyProgressWindowDecorations(&window);
        app->setWindowAcrylic(&window, true);
        app->setWindowAcrylic(&window, false);

        Frame main;
        main.roundCorners = true;
        main.frameMargin = 1;
        main.backdrop = Frame::Backdrop::None;
        Frame dialog = main;
        dialog.frameMargin = 0;
        Frame progress;
        progress.roundCorners = true;
        progress.noBorderColour = true;
        progress.frameMargin = 0;
        progress.backdrop = Frame::Backdrop::Automatic;
        // The acrylic and plain styles set only their backdrop; every other field keeps its
        // default.
        Frame acrylic;
        acrylic.backdrop = Frame::Backdrop::Acrylic;
        Frame plain;
        plain.backdrop = Frame::Backdrop::None;
        // Five calls on the created window give five styles, in the order they were asked for.
        QCOMPARE(recorded->applied.size(), 5);
        const QList<Frame> expected { main, dialog, progress, acrylic, plain };
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(recorded->applied.at(i).first, &window);
            QVERIFY2(recorded->applied.at(i).second == expected.at(i), qPrintable(QString::number(i)));
        }
    }
};

QV_TEST_GUI_MAIN(TestAppController)
#include "tst_appcontroller.moc"
