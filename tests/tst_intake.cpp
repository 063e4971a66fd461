// Download intake end to end: requested URLs through the controller into files of the default
// folder tree, and the controller's members and signals of the intake, the refresh wait, file
// naming and save folders. The intake's own cases are in tst_downloadintake.cpp.

#include "testenv.h"

#include "app/appcontroller.h"
#include "enginerecorder.h"
#include "httptestcase.h"
#include "platform/desktop.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include <memory>

using namespace qv::test;

namespace {

QString treeRoot()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
        .filePath(QStringLiteral("Tarrowind"));
}

std::unique_ptr<AppController> freshController(
    bool pledge = true, const ControllerServices &services = ControllerServices::headlessBuiltIn())
{
    QSettings().clear();
    QSettings().setValue(QStringLiteral("app/pledgeAccepted"), pledge);
    QDir(treeRoot()).removeRecursively();
    wipeAppData();
    return std::make_unique<AppController>(services);
}

std::unique_ptr<DownloadTask> stored(AppController &app, qint64 id)
{
    return std::unique_ptr<DownloadTask>(app.database->loadTask(id));
}

} // namespace

class TestIntake : public HttpTestCase
{
    Q_OBJECT

private slots:
    void downloadLandsInItsCategoryFolder()
    {
        auto app = freshController();
        EngineRecorder rec(app->engine);
        const qint64 size = 3 * 1024 * 1024 + 17;
        const QString url = server.url(QStringLiteral("/pack.zip?size=%1&seed=5").arg(size));

        const qint64 first = app->addDownload(url);
        QVERIFY(first > 0);
        // While the first is live, the same name is taken.
        const qint64 second = app->addDownload(url);
        QVERIFY(second > first);
        QVERIFY(rec.waitFinished(first, 30000));
        QVERIFY(rec.waitFinished(second, 30000));
        QCOMPARE(rec.finishedResult(first), 1);
        QCOMPARE(rec.finishedResult(second), 1);

        const QString folder = QDir(treeRoot()).filePath(QStringLiteral("Compressed"));
        QCOMPARE(TestHttpServer::fileSha256Hex(folder + QStringLiteral("/pack.zip")),
            TestHttpServer::sha256Hex(size, 5));
        QCOMPARE(TestHttpServer::fileSha256Hex(folder + QStringLiteral("/pack (1).zip")),
            TestHttpServer::sha256Hex(size, 5));
        QCOMPARE(stored(*app, first)->status, int(DownloadTask::Completed));
        QCOMPARE(stored(*app, second)->fileName, QStringLiteral("pack (1).zip"));

        // A third request of the name after both finished still moves out of their way.
        QCOMPARE(app->getUniqueFilename(QStringLiteral("pack.zip"), folder), QStringLiteral("pack (2).zip"));
    }

    // The controller is the window's door to the intake, the refresh wait, file naming and save
    // folders: its members forward, and what those report reaches the window as its own signals.
    void controllerForwards()
    {
        qint64 now = 5000;
        ControllerServices services = ControllerServices::headlessBuiltIn();
        services.clock = [&now] { return QDateTime::fromMSecsSinceEpoch(now); };
        auto app = freshController(true, services);
        auto desktop = std::make_unique<qv::platform::RecordingDesktopServices>();
        auto *opened = desktop.get();
        app->setDesktopServices(std::move(desktop));
        QSignalSpy dialogs(app.get(), &AppController::showAddDialog);
        QSignalSpy playlists(app.get(), &AppController::playlistIntercepted);
        QSignalSpy imports(app.get(), &AppController::showTorrentImportDialog);
        QSignalSpy shown(app.get(), &AppController::showRequested);
        QSignalSpy notices(app.get(), &AppController::notificationRequested);
        QSignalSpy waiting(app.get(), &AppController::refreshWaitingTaskIdChanged);
        QSignalSpy changed(app.get(), &AppController::tasksChanged);
        const auto intercept = [&](const QString &url, const QString &mediaType) {
            QMetaObject::invokeMethod(app.get(), "onUrlIntercepted", Q_ARG(QString, url),
                Q_ARG(QString, QString()), Q_ARG(qlonglong, 7), Q_ARG(QString, QString()),
                Q_ARG(QString, QString()), Q_ARG(QString, mediaType));
        };

        // Intercepts, with the controller's clock behind the duplicate filter.
        const QString page = QStringLiteral("http://127.0.0.1:9/get.php?file=setup.exe");
        intercept(page, QString());
        intercept(page, QString());
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first().at(1).toString(), QStringLiteral("setup.exe"));
        QCOMPARE(dialogs.first().at(2).toLongLong(), 7);
        now += 2000;
        intercept(page, QString());
        QCOMPARE(dialogs.size(), 2);
        intercept(QStringLiteral("https://www.youtube.com/playlist?list=1"), QStringLiteral("playlist"));
        QCOMPARE(playlists.size(), 1);

        // Arguments and torrent input.
        const QString magnet = QStringLiteral("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567");
        QMetaObject::invokeMethod(
            app.get(), "onArgumentsReceived", Q_ARG(QStringList, QStringList { magnet }));
        QCOMPARE(imports.size(), 1);
        QCOMPARE(shown.size(), 0);
        QMetaObject::invokeMethod(app.get(), "onArgumentsReceived", Q_ARG(QStringList, QStringList()));
        QCOMPARE(shown.size(), 1);
        QVERIFY(app->isTorrentRoute(QStringLiteral("a.torrent"), QString(), QString()));
        QCOMPARE(app->cleanTorrentPathOrMagnet(QStringLiteral("file:///tmp/a.torrent")),
            QStringLiteral("/tmp/a.torrent"));
        app->safeEmitShowTorrentImportDialog(magnet);
        QCOMPARE(imports.size(), 2);

        // A refused link reaches the window (and the tray) as a notice.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused a link")));
        QCOMPARE(app->addDownload(QStringLiteral("ftp://127.0.0.1/x.iso")), -1);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(0).toString(), QStringLiteral("Link not supported"));

        // The refresh wait: the page opens through the controller's desktop layer, and the next
        // intercept is handed to the waiting task.
        DownloadTask t;
        t.id = 60;
        t.url = QStringLiteral("http://127.0.0.1:9/old.bin");
        t.fileName = QStringLiteral("old.bin");
        t.savePath = QDir::tempPath();
        t.status = DownloadTask::Failed;
        app->database->saveTask(&t);
        app->startUrlRefreshWaiting(60);
        QCOMPARE(app->refreshWaitingTaskId(), 60);
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(opened->calls.size(), 1);
        QCOMPARE(opened->calls.first().arguments.first(), QStringLiteral("http://127.0.0.1:9/old.bin"));
        changed.clear();
        intercept(QStringLiteral("http://127.0.0.1:9/new.bin"), QString());
        QCOMPARE(app->refreshWaitingTaskId(), 0);
        QCOMPARE(waiting.size(), 2);
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("Download URL Refreshed"));
        QVERIFY(changed.size() > 0);
        QCOMPARE(app->engine->task(60)->url, QStringLiteral("http://127.0.0.1:9/new.bin"));
        app->refreshTaskUrl(60, QStringLiteral("http://127.0.0.1:9/pasted.bin"));
        QCOMPARE(app->engine->task(60)->url, QStringLiteral("http://127.0.0.1:9/pasted.bin"));
        app->setRefreshWaitingTaskId(60);
        app->cancelUrlRefreshWaiting();
        QCOMPARE(waiting.size(), 4);

        // File naming and save folders.
        QCOMPARE(app->suggestFilename(page), QStringLiteral("setup.exe"));
        QCOMPARE(app->getFilenameFromContentDisposition(
                     QStringLiteral("{\"content-disposition\":\"attachment; filename=r.pdf\"}")),
            QStringLiteral("r.pdf"));
        QCOMPARE(app->resolveSavePath(QStringLiteral("a.mp3"), QString(), false),
            QDir(treeRoot()).filePath(QStringLiteral("Music")));
        QVERIFY(app->validateSavePath(QDir(treeRoot()).filePath(QStringLiteral("Music"))));
        QVERIFY(!app->validateSavePath(QDir(treeRoot()).filePath(QStringLiteral("Nowhere"))));
    }
};

QV_TEST_GUI_MAIN(TestIntake)
#include "tst_intake.moc"
