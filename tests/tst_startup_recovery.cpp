// Start-up recovery on its own (store, engine, list, preferences): a download whose process was
// killed comes back Paused before the window exists and resumes without a prompt; the sweep
// removes side files no stored task owns and nothing else; the deferred start-up fills the list
// and adopts what must stay live. Through the controller: the deferred start-up waits for the
// pledge.

#include "testenv.h"

#include "app/appcontroller.h"
#include "app/startuprecovery.h"
#include "browser/clipboardmonitor.h"
#include "engine/enginehost.h"
#include "enginerecorder.h"
#include "httptestcase.h"
#include "storefixture.h"
#include "tasklist/tasklistmodel.h"
#include "taskparts.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include <memory>

using namespace qv::test;

namespace {

void resetSandbox()
{
    QSettings().clear();
    QSettings().setValue(QStringLiteral("app/pledgeAccepted"), true);
    QSettings().sync();
    wipeAppData();
    QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).removeRecursively();
}

void storeTask(Database &db, qint64 id, int status, const QString &folder)
{
    DownloadTask t;
    t.id = id;
    t.url = QStringLiteral("http://127.0.0.1:9/s%1").arg(id);
    t.fileName = QStringLiteral("s%1.bin").arg(id);
    t.savePath = folder;
    t.status = status;
    db.saveTask(&t);
}

QStringList listing(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// An engine owner that counts the requests for fresh links.
struct PromptCounter : EngineHost
{
    int prompts = 0;
    bool seedingAllowed() const override { return true; }
    bool qualityFallbackAllowed() const override { return true; }
    bool isResolving(qint64) const override { return false; }
    void askForFreshLink(qint64, const QString &, const QString &) override { ++prompts; }
};

// The recovery on its own; `fresh` false keeps the store and settings a previous run left.
struct Parts
{
    explicit Parts(bool fresh = true)
        : parts(fresh)
    {
        parts.engine.setHost(&host);
    }
    PromptCounter host;
    TaskParts parts;
    StartupRecovery recovery { parts.engine, *parts.store, parts.list, parts.preferences };
};

} // namespace

class TestStartupRecovery : public HttpTestCase
{
    Q_OBJECT

private slots:
    void killedDownloadResumesAtStart()
    {
        resetSandbox();
        const QString child = QCoreApplication::applicationDirPath() + QStringLiteral("/qv-controller-child");
        QVERIFY(QFile::exists(child));
        const qint64 size = 8 * 1024 * 1024;
        // Each of the four transfers of the first run stops after 1 MiB and waits, so the run is
        // still under way whenever its progress reaches the side file; the resumed ones go through.
        const QString url = server.url(
            QStringLiteral("/killed.iso?size=%1&seed=44&rate=1500000&stall=1048576&stalls=4").arg(size));
        const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                                   .filePath(QStringLiteral("Tarrowind/Compressed"));
        const QString meta = folder + QStringLiteral("/killed.iso.part.meta");

        QProcess process;
        process.start(child, { url });
        QVERIFY(process.waitForStarted());
        // Killed once its progress has reached the side file.
        QTRY_VERIFY_WITH_TIMEOUT(recordedBytes(meta) > 0, 60000);
        process.kill();
        QVERIFY(process.waitForFinished(5000));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/killed.iso")));
        server.clearLog();

        Parts p(false);
        Database &store = *p.parts.store;
        const QList<qint64> ids = store.loadActiveIds(-1);
        QCOMPARE(ids.size(), 1);
        const qint64 id = ids.first();
        QVERIFY(DownloadTask::isActiveStatus(std::unique_ptr<DownloadTask>(store.loadTask(id))->status));

        p.recovery.performStartupCleanup();
        // Before any window: stored as Paused, remembered for the window's start-up, and its
        // partial data kept by the sweep.
        QCOMPARE(std::unique_ptr<DownloadTask>(store.loadTask(id))->status, int(DownloadTask::Paused));
        QVERIFY(p.recovery.hasPreviousUnfinishedDownloads());
        QVERIFY(QFile::exists(meta));
        QVERIFY(QFile::exists(folder + QStringLiteral("/killed.iso.part")));

        EngineRecorder rec(&p.parts.engine);
        p.recovery.restorePreviousDownloads();
        QVERIFY(!p.recovery.hasPreviousUnfinishedDownloads());
        QVERIFY(rec.waitFinished(id, 60000));
        QCOMPARE(rec.finishedResult(id), 1);
        QCOMPARE(p.host.prompts, 0);
        QCOMPARE(TestHttpServer::fileSha256Hex(folder + QStringLiteral("/killed.iso")),
            TestHttpServer::sha256Hex(size, 44));
        // Resumed, not started over: the server was asked only for what was missing.
        qint64 asked = 0;
        for (const TestHttpRequest &r : server.requests()) {
            const QByteArray range = r.header("Range").mid(6);
            if (r.method == "GET" && !range.isEmpty() && !range.endsWith('-'))
                asked += range.split('-').at(1).toLongLong() - range.split('-').at(0).toLongLong() + 1;
        }
        QVERIFY2(asked > 0 && asked < size, qPrintable(QString::number(asked)));
    }

    void sweep_data()
    {
        QTest::addColumn<bool>("storeOpen");
        QTest::addColumn<QStringList>("after");
        const auto names = [](std::initializer_list<const char *> list) {
            QStringList out;
            for (const char *n : list)
                out << QLatin1String(n);
            return out;
        };
        const QStringList untouched = names({ "broken.part.meta", "keep.bin.part", "keep.bin.part.meta",
            "movie.mp4", "movie.mp4.audio", "movie.mp4.part", "movie.mp4.part.meta", "movie.mp4.tmp_audio",
            "movie.mp4.video", "notes.txt", "stale.tmp_audio" });
        QTest::newRow("store open") << true
                                    << names({ "broken.part.meta", "keep.bin.part", "keep.bin.part.meta",
                                           "movie.mp4", "notes.txt" });
        // Without a readable store nothing can be called an orphan.
        QTest::newRow("store not open") << false << untouched;
    }

    void sweep()
    {
        QFETCH(bool, storeOpen);
        QFETCH(QStringList, after);
        resetSandbox();
        Parts p;
        Database &store = *p.parts.store;
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("sweep"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder + QStringLiteral("/sub"));

        // A long history: the owner of keep.bin is far beyond the first 1050 tasks.
        QVERIFY(store.beginTransaction());
        storeTask(store, 5, DownloadTask::Completed, folder);
        for (qint64 id = 100; id < 1300; ++id)
            storeTask(store, id, id % 2 ? DownloadTask::Paused : DownloadTask::Completed, dir.path());
        QVERIFY(store.commitTransaction());

        const auto put = [&](const QString &name, const QByteArray &data) {
            QVERIFY(writeAll(folder + QLatin1Char('/') + name, data));
        };
        put(QStringLiteral("keep.bin.part.meta"), "{\"id\":5}");
        put(QStringLiteral("keep.bin.part"), "x");
        put(QStringLiteral("movie.mp4.part.meta"), "{\"id\":99999}");
        for (const char *name : { "movie.mp4.part", "movie.mp4", "movie.mp4.video", "movie.mp4.audio",
                 "movie.mp4.tmp_audio", "stale.tmp_audio", "notes.txt" })
            put(QLatin1String(name), "x");
        put(QStringLiteral("broken.part.meta"), "not json");
        put(QStringLiteral("sub/deep.bin.part.meta"), "{\"id\":99999}");

        if (!storeOpen)
            store.close();
        p.recovery.performStartupCleanup();
        QCOMPARE(listing(folder), after);
        QVERIFY(QFile::exists(folder + QStringLiteral("/sub/deep.bin.part.meta")));
    }

    // Rows of every state: the running ones are paused and remembered, the rest stay as they
    // are; the deferred start-up shows the unfinished and the newest finished tasks and adopts
    // the remembered ones and the seeding torrents, without starting any.
    void rememberPauseAndAdopt()
    {
        resetSandbox();
        Parts p;
        Database &store = *p.parts.store;
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("states"));
        for (int status = DownloadTask::Queued; status <= DownloadTask::Cancelled; ++status)
            storeTask(store, 1 + status, status, folder);
        DownloadTask torrent;
        torrent.id = 20;
        torrent.url = QStringLiteral("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567");
        torrent.fileName = QStringLiteral("seeding");
        torrent.savePath = folder;
        torrent.isTorrent = true;
        torrent.status = DownloadTask::Completed;
        store.saveTask(&torrent);
        for (qint64 id = 100; id < 160; ++id)
            storeTask(store, id, DownloadTask::Completed, folder);

        p.recovery.performStartupCleanup();
        QVERIFY(p.recovery.hasPreviousUnfinishedDownloads());
        QList<int> statuses;
        for (qint64 id = 1; id <= 10; ++id)
            statuses << std::unique_ptr<DownloadTask>(store.loadTask(id))->status;
        QCOMPARE(statuses, (QList<int> { 0, 3, 3, 3, 3, 3, 3, 7, 8, 9 }));

        p.recovery.fillListAndAdopt();
        QList<qint64> live = p.parts.engine.liveTaskIds();
        std::sort(live.begin(), live.end());
        QCOMPARE(live, (QList<qint64> { 2, 3, 5, 6, 7, 20 }));
        for (qint64 id : std::as_const(live))
            QVERIFY(!DownloadTask::isActiveStatus(p.parts.engine.task(id)->status));
        // The 7 unfinished rows and the 50 newest finished ones; the seeding torrent, older than
        // those, joins the list when the engine adopts it.
        QCOMPARE(store.loadActiveIds(-1).size(), 7);
        QCOMPARE(p.parts.list.rowCount(), 7 + 50 + 1);
    }

    // The window's restore also runs the queues and refreshes the list when nothing was left
    // running.
    void restoreWithNothingRemembered()
    {
        resetSandbox();
        Parts p;
        p.recovery.performStartupCleanup();
        QVERIFY(!p.recovery.hasPreviousUnfinishedDownloads());
        QStringList order;
        QObject::connect(
            &p.recovery, &StartupRecovery::queueRunRequested, [&] { order << QStringLiteral("queue"); });
        QObject::connect(
            &p.recovery, &StartupRecovery::tasksChanged, [&] { order << QStringLiteral("list"); });
        p.recovery.restorePreviousDownloads();
        QCOMPARE(order, (QStringList { QStringLiteral("queue"), QStringLiteral("list") }));
    }

    // ---- Through the controller ----

    // The window's calls reach the recovery: the row is paused and remembered before the window,
    // and the restore resumes it and refreshes the list.
    void cleanupAndRestoreThroughTheController()
    {
        resetSandbox();
        const QString folder = freshDir(QStringLiteral("recovery"), QStringLiteral("facade"));
        {
            Database db;
            QVERIFY(db.open());
            DownloadTask t;
            t.id = 3;
            t.url = server.url(QStringLiteral("/f.bin?size=5000&seed=3"));
            t.fileName = QStringLiteral("f.bin");
            t.savePath = folder;
            t.status = DownloadTask::Downloading;
            db.saveTask(&t);
        }
        AppController app(ControllerServices::headlessBuiltIn());
        app.performStartupCleanup();
        QCOMPARE(std::unique_ptr<DownloadTask>(app.database->loadTask(3))->status, int(DownloadTask::Paused));
        QVERIFY(app.hasPreviousUnfinishedDownloads());
        EngineRecorder rec(app.engine);
        QSignalSpy changed(&app, &AppController::tasksChanged);
        app.restorePreviousDownloads();
        QVERIFY(!app.hasPreviousUnfinishedDownloads());
        QVERIFY(changed.size() >= 1);
        QVERIFY(rec.waitFinished(3, 30000));
        QCOMPARE(rec.finishedResult(3), 1);
    }

    void deferredStartupWaitsForThePledge()
    {
        resetSandbox();
        QSettings().setValue(QStringLiteral("app/pledgeAccepted"), false);
        {
            Database db;
            QVERIFY(db.open());
            for (qint64 id = 1; id <= 60; ++id)
                storeTask(db, id, DownloadTask::Completed, dir.path());
            storeTask(db, 61, DownloadTask::Paused, dir.path());
        }
        AppController app(ControllerServices::headlessBuiltIn());
        app.afterQmlLoaded();
        QCOMPARE(app.taskModel->rowCount(), 0);
        QVERIFY(!app.clipboardMonitor->enabled);
        QVERIFY(!QSettings().value(QStringLiteral("app/firstLaunchPermissionsTriggered"), false).toBool());

        app.setPledgeAccepted(true);
        // 1 unfinished and the 50 newest finished tasks.
        QCOMPARE(app.taskModel->rowCount(), 51);
        QVERIFY(QSettings().value(QStringLiteral("app/firstLaunchPermissionsTriggered")).toBool());
        QVERIFY(QSettings().value(QStringLiteral("startup/defaultApplied")).toBool());
    }
};

QV_TEST_GUI_MAIN(TestStartupRecovery)
#include "tst_startup_recovery.moc"
