// Start-up recovery: a download whose process was killed comes back Paused before the window
// exists and resumes without a prompt; the sweep removes side files no stored task owns and
// nothing else.

#include "testenv.h"

#include "app/appcontroller.h"
#include "browser/clipboardmonitor.h"
#include "enginerecorder.h"
#include "httptestcase.h"
#include "storefixture.h"
#include "tasklist/tasklistmodel.h"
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

        AppController app(ControllerServices::headlessBuiltIn());
        const QList<qint64> ids = app.database->loadActiveIds(-1);
        QCOMPARE(ids.size(), 1);
        const qint64 id = ids.first();
        QVERIFY(
            DownloadTask::isActiveStatus(std::unique_ptr<DownloadTask>(app.database->loadTask(id))->status));

        app.performStartupCleanup();
        // Before any window: stored as Paused, remembered for the window's start-up, and its
        // partial data kept by the sweep.
        QCOMPARE(
            std::unique_ptr<DownloadTask>(app.database->loadTask(id))->status, int(DownloadTask::Paused));
        QVERIFY(app.hasPreviousUnfinishedDownloads());
        QVERIFY(QFile::exists(meta));
        QVERIFY(QFile::exists(folder + QStringLiteral("/killed.iso.part")));

        EngineRecorder rec(app.engine);
        QSignalSpy prompts(&app, &AppController::requestUrlRefresh);
        app.restorePreviousDownloads();
        QVERIFY(!app.hasPreviousUnfinishedDownloads());
        QVERIFY(rec.waitFinished(id, 60000));
        QCOMPARE(rec.finishedResult(id), 1);
        QCOMPARE(prompts.size(), 0);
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
        AppController app(ControllerServices::headlessBuiltIn());
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("sweep"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder + QStringLiteral("/sub"));

        // A long history: the owner of keep.bin is far beyond the first 1050 tasks.
        QVERIFY(app.database->beginTransaction());
        storeTask(*app.database, 5, DownloadTask::Completed, folder);
        for (qint64 id = 100; id < 1300; ++id)
            storeTask(*app.database, id, id % 2 ? DownloadTask::Paused : DownloadTask::Completed, dir.path());
        QVERIFY(app.database->commitTransaction());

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
            app.database->close();
        app.performStartupCleanup();
        QCOMPARE(listing(folder), after);
        QVERIFY(QFile::exists(folder + QStringLiteral("/sub/deep.bin.part.meta")));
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
