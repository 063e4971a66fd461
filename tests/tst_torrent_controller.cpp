// The controller's torrent side: the import's start, the torrent start queue under
// "torrent/maxActive", the preferences that reach the session, and the upload policy with boost.

#include "testenv.h"

#include "app/appcontroller.h"
#include "controllerfixture.h"
#include "engine/downloadengine.h"
#include "enginetestaccess.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"
#include "torrent/torrentsession.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace qv::test;
namespace lt = libtorrent;

namespace {

// A magnet link no one serves: its task waits for metadata, active, for as long as a test runs.
QString deadMagnet(int n)
{
    return QStringLiteral("magnet:?xt=urn:btih:%1&dn=t%2")
        .arg(QString::number(n).repeated(40).left(40))
        .arg(n);
}

int statusOf(AppController &app, qint64 id)
{
    const DownloadTask *t = app.engine->task(id);
    return t ? t->status : -1;
}

} // namespace

class TestTorrentController : public QObject
{
    Q_OBJECT

private slots:
    // Nothing happens without the pledge (-1) or with torrent support off (0).
    void refusedBeforeAnything()
    {
        resetControllerState(false);
        auto app = std::make_unique<AppController>(ControllerServices::headlessBuiltIn());
        const qint64 before = app->database->getNextTaskId();
        QCOMPARE(app->startTorrentDownload(deadMagnet(1), QDir::tempPath(), {}, false), -1);
        app->setPledgeAccepted(true);
        app->setTorrentSupportEnabled(false);
        QVERIFY(!app->engine->torrentSession()->isRunning());
        QCOMPARE(app->startTorrentDownload(deadMagnet(1), QDir::tempPath(), {}, false), 0);
        QCOMPARE(app->database->getNextTaskId(), before);
        app->setTorrentSupportEnabled(true);
        QVERIFY(app->engine->torrentSession()->isRunning());
    }

    // With one slot, the second torrent waits Queued in the start queue and starts once the first
    // stops; "Queue" queues even without a limit, and the next pass starts it.
    void startQueue()
    {
        auto app = headlessController();
        QVERIFY(app->engine->torrentSession()->isRunning());
        const QString folder = QDir::tempPath() + QStringLiteral("/tarrowind-torrent-queue");
        app->setMaxActiveTorrents(1);
        const qint64 a = app->startTorrentDownload(deadMagnet(1), folder, {}, false);
        const qint64 b = app->startTorrentDownload(deadMagnet(2), folder, {}, false);
        QVERIFY(a > 0 && b > a);
        QCOMPARE(statusOf(*app, a), int(DownloadTask::Downloading));
        QCOMPARE(statusOf(*app, b), int(DownloadTask::Queued));
        QCOMPARE(app->activeTorrentCount(), 1);
        std::unique_ptr<DownloadTask> stored(app->database->loadTask(b));
        QVERIFY(stored);
        QCOMPARE(stored->status, int(DownloadTask::Queued));
        // The same magnet again is the same task.
        QCOMPARE(app->startTorrentDownload(deadMagnet(1), folder, {}, false), a);

        app->processTorrentQueue();
        QCOMPARE(statusOf(*app, b), int(DownloadTask::Queued));
        app->engine->pauseTask(a);
        app->processTorrentQueue();
        QCOMPARE(statusOf(*app, b), int(DownloadTask::Downloading));

        app->setMaxActiveTorrents(-3);
        QCOMPARE(app->maxActiveTorrents(), 0);
        const qint64 c = app->startTorrentDownload(deadMagnet(3), folder, {}, false, false, true, true);
        QCOMPARE(statusOf(*app, c), int(DownloadTask::Queued));
        app->processTorrentQueue();
        QCOMPARE(statusOf(*app, c), int(DownloadTask::Downloading));

        // Not started: Paused, and stored so.
        const qint64 d = app->startTorrentDownload(deadMagnet(4), folder, {}, false, false, false);
        QCOMPARE(statusOf(*app, d), int(DownloadTask::Paused));
    }

    // Turning support off pauses running torrent tasks and ends the session; the cap and boost
    // preferences reach the session.
    void preferencesReachTheSession()
    {
        auto app = headlessController();
        const QString folder = QDir::tempPath() + QStringLiteral("/tarrowind-torrent-prefs");
        const qint64 a = app->startTorrentDownload(deadMagnet(5), folder, {}, false);
        QCOMPARE(statusOf(*app, a), int(DownloadTask::Downloading));
        app->setTorrentUploadLimitKBps(100);
        app->setTorrentUploadLimitEnabled(true);
        QCOMPARE(app->engine->torrentSession()->appliedUploadRateLimit(), 102400);
        app->setTorrentUploadBoostSeeding(true);
        // A torrent downloads: the cap holds.
        QCOMPARE(app->engine->torrentSession()->appliedUploadRateLimit(), 102400);

        QSignalSpy state(app->engine, &DownloadEngine::taskStateChanged);
        app->setTorrentSupportEnabled(false);
        QVERIFY(!app->engine->torrentSession()->isRunning());
        QCOMPARE(statusOf(*app, a), int(DownloadTask::Paused));
        QCOMPARE(state.size(), 1);
        std::unique_ptr<DownloadTask> stored(app->database->loadTask(a));
        QCOMPARE(stored->status, int(DownloadTask::Paused));
        // Resuming without a session does nothing; starting fails with the reason.
        app->engine->resumeTask(a);
        QCOMPARE(statusOf(*app, a), int(DownloadTask::Paused));
    }

    // A recheck of a torrent in the session runs it checking; one without a torrent in the session
    // forgets its progress and resume data, so that its next start checks everything. The summed
    // rates are those of the torrent tasks.
    void forceRecheckAndRates()
    {
        auto app = headlessController();
        const QString folder = QDir::tempPath() + QStringLiteral("/tarrowind-torrent-recheck");
        const qint64 a = app->startTorrentDownload(deadMagnet(6), folder, {}, false);
        QVERIFY(app->engine->torrentSession()->torrentHandles.contains(a));
        QSignalSpy changed(app.get(), &AppController::tasksChanged);
        app->forceRecheck(a);
        QCOMPARE(statusOf(*app, a), int(DownloadTask::Resuming));
        QVERIFY(!changed.isEmpty());
        std::unique_ptr<DownloadTask> stored(app->database->loadTask(a));
        QCOMPARE(stored->status, int(DownloadTask::Resuming));

        app->setTorrentSupportEnabled(false);
        DownloadTask *task = app->engine->task(a);
        task->downloaded = 500;
        task->resumeData = QStringLiteral("ZA==");
        app->forceRecheck(a);
        QCOMPARE(task->status, int(DownloadTask::Resuming));
        QCOMPARE(task->downloaded, 0);
        QVERIFY(task->resumeData.isEmpty());
        stored.reset(app->database->loadTask(a));
        QVERIFY(stored->resumeData.isEmpty());

        task->speed = 1500.7;
        task->uploadSpeed = 300.2;
        QCOMPARE(app->totalTorrentDownloadSpeed(), 1500);
        QCOMPARE(app->totalTorrentUploadSpeed(), 300);
    }

    // The upload policy: the session's rate and how often settings were applied for it.
    void uploadPolicy_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("boost");
        QTest::addColumn<int>("taskStatus"); // -1: no torrent task
        QTest::addColumn<int>("applied");
        QTest::addColumn<int>("applications");
        QTest::newRow("no cap") << qint64(0) << false << -1 << 0 << 1;
        QTest::newRow("cap, no boost") << qint64(102400) << false << -1 << 102400 << 1;
        QTest::newRow("cap, boost, downloading")
            << qint64(102400) << true << int(DownloadTask::Downloading) << 102400 << 1;
        QTest::newRow("cap, boost, checking")
            << qint64(102400) << true << int(DownloadTask::Resuming) << 0 << 2;
        QTest::newRow("cap, boost, nothing") << qint64(102400) << true << -1 << 0 << 2;
        QTest::newRow("cap above int") << qint64(5000000000) << false << -1 << 2147483647 << 1;
        QTest::newRow("negative cap") << qint64(-5) << false << -1 << 0 << 1;
    }
    void uploadPolicy()
    {
        QFETCH(qint64, limit);
        QFETCH(bool, boost);
        QFETCH(int, taskStatus);
        QFETCH(int, applied);
        QFETCH(int, applications);
        DownloadEngine engine;
        engine.torrentSession()->setSettingsOverlay(TorrentSession::loopbackSettings());
        // As the controller does it: boost, cap, then the session.
        engine.setTorrentUploadBoostSeeding(boost);
        engine.setTorrentUploadLimit(limit);
        QCOMPARE(engine.torrentSession()->settingsApplications(), 0);
        engine.setTorrentSupportEnabled(true);
        engine.setTorrentSupportEnabled(true);
        QCOMPARE(engine.torrentSession()->settingsApplications(), 1);
        if (taskStatus >= 0) {
            auto *t = new DownloadTask;
            t->id = 1;
            t->isTorrent = true;
            t->status = taskStatus;
            EngineTestAccess::register_(engine, t);
        }
        engine.updateTorrentUploadRate();
        engine.updateTorrentUploadRate();
        QCOMPARE(engine.torrentSession()->appliedUploadRateLimit(), applied);
        QCOMPARE(engine.torrentSession()->settingsApplications(), applications);
        QVERIFY(engine.torrentSession()->uploadLimit() >= 0);
        const lt::settings_pack live = engine.torrentSession()->session()->get_settings();
        QCOMPARE(live.get_int(lt::settings_pack::upload_rate_limit), applied);
        QCOMPARE(live.get_int(lt::settings_pack::choking_algorithm),
            applied > 0 ? int(lt::settings_pack::rate_based_choker)
                        : int(lt::settings_pack::fixed_slots_choker));
        QCOMPARE(live.get_bool(lt::settings_pack::enable_dht), false);
        QCOMPARE(live.get_int(lt::settings_pack::connections_limit), 500);
    }
};

QV_TEST_GUI_MAIN(TestTorrentController)

#include "tst_torrent_controller.moc"
