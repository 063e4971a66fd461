// Download intake end to end: requested URLs through the controller into files of the default
// folder tree, the routing of torrents, video pages, stored and live tasks, the refresh
// hand-over, browser intercepts, arguments and the program's own link scheme.

#include "testenv.h"

#include "app/appcontroller.h"
#include "enginerecorder.h"
#include "httptestcase.h"
#include "platform/desktop.h"
#include "storefixture.h"
#include "tasklist/tasklistmodel.h"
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

const QString kWatch = QStringLiteral("https://www.youtube.com/watch?v=abc123");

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

    void routing_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<bool>("autoStart");
        QTest::addColumn<QString>("expect");

        const QString file = QStringLiteral("http://127.0.0.1:9/a/clip.mp4");
        QTest::newRow("pledge not accepted") << file << QString() << QString() << true << "refused";
        QTest::newRow("magnet") << QStringLiteral(
            "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567")
                                << QString() << QString() << true << "import";
        QTest::newRow("remote .torrent") << QStringLiteral("http://127.0.0.1:9/x/linux.torrent") << QString()
                                         << QString() << true << "remote torrent";
        QTest::newRow("video page by host") << kWatch << QString() << QString() << false << "video";
        QTest::newRow("video page by headers")
            << QStringLiteral("http://127.0.0.1:9/stream")
            << QStringLiteral("{\"__qv_page_url\":\"%1\",\"__qv_quality\":\"1080p\"}").arg(kWatch)
            << QString() << false << "video";
        QTest::newRow("media host without page")
            << QStringLiteral("http://r1.googlevideo.com/videoplayback?id=1") << QString() << QString()
            << false << "stored";
        QTest::newRow("codec suffix") << QStringLiteral("http://127.0.0.1:9/a/v.mp4|codec=avc1") << QString()
                                      << QString() << true << "live avc1";
        QTest::newRow("codec marker at start")
            << QStringLiteral("|codec=avc1") << QString() << QString() << true << "live";
        QTest::newRow("separate audio")
            << QStringLiteral("http://127.0.0.1:9/a/v.mp4") << QString()
            << QStringLiteral("http://127.0.0.1:9/a/a.m4a") << true << "audio aac";
        QTest::newRow("separate audio with codec")
            << QStringLiteral("http://127.0.0.1:9/a/v.mp4") << QString()
            << QStringLiteral("http://127.0.0.1:9/a/a.webm|codec=opus") << false << "audio opus";
        QTest::newRow("kept for later") << file << QString() << QString() << false << "stored";
        QTest::newRow("waiting refresh") << QStringLiteral("http://127.0.0.1:9/fresh.bin|codec=avc1")
                                         << QString() << QString() << true << "refresh";
    }

    void routing()
    {
        QFETCH(QString, url);
        QFETCH(QString, headers);
        QFETCH(QString, audio);
        QFETCH(bool, autoStart);
        QFETCH(QString, expect);
        auto app = freshController(expect != QLatin1String("refused"));
        QSignalSpy imports(app.get(), &AppController::showTorrentImportDialog);
        QSignalSpy notices(app.get(), &AppController::notificationRequested);
        QSignalSpy changed(app.get(), &AppController::tasksChanged);

        qint64 waiting = 0;
        if (expect == QLatin1String("refresh")) {
            // A stored download that waits for a fresh link.
            DownloadTask t;
            t.id = 40;
            t.url = QStringLiteral("http://127.0.0.1:9/expired.bin");
            t.fileName = QStringLiteral("expired.bin");
            t.savePath = QDir::tempPath();
            t.status = DownloadTask::Failed;
            t.cookies = QStringLiteral("old=1");
            app->database->saveTask(&t);
            app->setRefreshWaitingTaskId(40);
            waiting = 40;
        }

        const qint64 id = app->addDownload(url, QString(), QString(), autoStart, QString(), headers, audio);

        if (expect == QLatin1String("refused")) {
            QCOMPARE(id, -1);
            QCOMPARE(changed.size(), 0);
            QVERIFY(app->database->loadActiveIds(-1).isEmpty());
        } else if (expect == QLatin1String("import")) {
            QCOMPARE(id, -1);
            QCOMPARE(imports.size(), 1);
            QCOMPARE(imports.at(0).at(0).toString(), url);
        } else if (expect == QLatin1String("remote torrent")) {
            QCOMPARE(id, -1);
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Torrent Intercepted"));
            const QList<qint64> ids = app->database->loadActiveIds(-1);
            QCOMPARE(ids.size(), 1);
            const auto t = stored(*app, ids.first());
            QCOMPARE(t->savePath, QDir(treeRoot()).filePath(QStringLiteral("Torrents")));
            QCOMPARE(t->queueId, 0);
            QVERIFY(app->engine->task(ids.first()));
        } else if (expect == QLatin1String("video")) {
            const auto t = stored(*app, id);
            QVERIFY(t);
            QVERIFY(t->isVideoDownload);
            QCOMPARE(t->url, kWatch);
            QCOMPARE(t->originalUrl, kWatch);
            QCOMPARE(t->queueId, 1);
            QCOMPARE(t->videoFormatId, headers.isEmpty() ? QString() : QStringLiteral("1080p"));
            QVERIFY(!app->engine->task(id));
        } else if (expect == QLatin1String("stored")) {
            const auto t = stored(*app, id);
            QCOMPARE(t->status, int(DownloadTask::Queued));
            QCOMPARE(t->queueId, 1);
            QCOMPARE(t->url, url);
            QVERIFY(t->originalUrl.isEmpty());
            QVERIFY(!t->isVideoDownload);
            QVERIFY(!app->engine->task(id));
        } else if (expect.startsWith(QLatin1String("live"))) {
            const DownloadTask *t = app->engine->task(id);
            QVERIFY(t);
            QCOMPARE(t->queueId, 0);
            QCOMPARE(t->url,
                url.section(QLatin1Char('|'), 0, 0).isEmpty() ? url : url.section(QLatin1Char('|'), 0, 0));
            QCOMPARE(t->property("videoCodec").toString(), expect.section(QLatin1Char(' '), 1));
        } else if (expect.startsWith(QLatin1String("audio"))) {
            const auto t = stored(*app, id);
            QCOMPARE(t->queueId, 1);
            QVERIFY(t->isVideoDownload);
            QCOMPARE(t->audioUrl, audio.section(QLatin1Char('|'), 0, 0));
            QCOMPARE(t->audioCodec, expect.section(QLatin1Char(' '), 1));
            QCOMPARE(t->tempVideoPath, t->fullPath() + QStringLiteral(".video"));
            QCOMPARE(t->tempAudioPath, t->fullPath() + QStringLiteral(".audio"));
            QCOMPARE(bool(app->engine->task(id)), autoStart);
        } else if (expect == QLatin1String("refresh")) {
            QCOMPARE(id, waiting);
            QCOMPARE(app->refreshWaitingTaskId(), 0);
            const DownloadTask *t = app->engine->task(id);
            QVERIFY(t);
            // The codec note never becomes part of the link.
            QCOMPARE(t->url, QStringLiteral("http://127.0.0.1:9/fresh.bin"));
            QCOMPARE(t->originalUrl, QStringLiteral("http://127.0.0.1:9/fresh.bin"));
            QCOMPARE(t->cookies, QStringLiteral("old=1"));
            QVERIFY(t->errorText.isEmpty());
            QCOMPARE(notices.last().at(0).toString(), QStringLiteral("Download URL Refreshed"));
            QCOMPARE(app->database->loadActiveIds(-1), (QList<qint64> { 40 }));
        } else {
            QFAIL("unknown expectation");
        }
        if (expect != QLatin1String("refused") && expect != QLatin1String("import")
            && expect != QLatin1String("remote torrent") && expect != QLatin1String("refresh"))
            QCOMPARE(changed.size() > 0, true);
    }

    // Only http and https links become downloads; other schemes are refused with a notice and
    // nothing is stored, while torrent input keeps its own route.
    void linksThatAreNotHttpAreRefused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("torrents");
        QTest::addColumn<bool>("imported");
        const QString magnet = QStringLiteral("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/pub/x.iso") << true << false;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << true << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << true << false;
        QTest::newRow("data") << QStringLiteral("data:text/plain,hello") << true << false;
        QTest::newRow("http without a host") << QStringLiteral("http:///x.bin") << true << false;
        QTest::newRow("the program's own scheme")
            << QStringLiteral("quorvane://extensions/edge") << true << false;
        QTest::newRow("magnet with torrents off") << magnet << false << false;
        QTest::newRow("magnet") << magnet << true << true;
        QTest::newRow("local .torrent as a file: link") << QStringLiteral("file") << true << true;
    }
    void linksThatAreNotHttpAreRefused()
    {
        QFETCH(QString, url);
        QFETCH(bool, torrents);
        QFETCH(bool, imported);
        auto app = freshController();
        app->setTorrentSupportEnabled(torrents);
        if (url == QLatin1String("file")) {
            const QString torrent = QDir(dir.path()).filePath(QStringLiteral("local.torrent"));
            QVERIFY(writeAll(torrent, "d4:infode"));
            url = QUrl::fromLocalFile(torrent).toString();
        }
        QSignalSpy imports(app.get(), &AppController::showTorrentImportDialog);
        QSignalSpy notices(app.get(), &AppController::notificationRequested);
        if (!imported)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("refused a link that is not http")));

        QCOMPARE(app->addDownload(url), -1);
        QVERIFY(app->engine->liveTaskIds().isEmpty());
        QVERIFY(app->database->loadActiveIds(-1).isEmpty());
        QCOMPARE(imports.size(), imported ? 1 : 0);
        if (!imported) {
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices.first().at(0).toString(), QStringLiteral("Link not supported"));
            QVERIFY(notices.first().at(1).toString().contains(url));
        }
    }

    void torrentSupportOffDownloadsTheFile()
    {
        auto app = freshController();
        app->setTorrentSupportEnabled(false);
        const qint64 id = app->addDownload(
            QStringLiteral("http://127.0.0.1:9/x/linux.torrent"), QString(), QString(), false);
        QVERIFY(id > 0);
        QCOMPARE(stored(*app, id)->savePath, QDir(treeRoot()).filePath(QStringLiteral("Torrents")));
    }

    void interceptDuplicateFilter()
    {
        qint64 now = 1000000;
        ControllerServices services = ControllerServices::headlessBuiltIn();
        services.clock = [&now] { return QDateTime::fromMSecsSinceEpoch(now); };
        auto app = freshController(true, services);
        QSignalSpy dialogs(app.get(), &AppController::showAddDialog);
        const QString a = QStringLiteral("http://127.0.0.1:9/a.bin");
        const QString b = QStringLiteral("http://127.0.0.1:9/b.bin");
        const auto intercept = [&](const QString &url, qint64 at) {
            now = 1000000 + at;
            QMetaObject::invokeMethod(app.get(), "onUrlIntercepted", Q_ARG(QString, url),
                Q_ARG(QString, QString()), Q_ARG(qlonglong, 0), Q_ARG(QString, QString()),
                Q_ARG(QString, QString()), Q_ARG(QString, QString()));
            return dialogs.size();
        };
        QCOMPARE(intercept(a, 0), 1);
        QCOMPARE(intercept(a, 1999), 1); // dropped
        QCOMPARE(intercept(a, 2000), 2); // a dropped one did not move the window
        QCOMPARE(intercept(b, 2100), 3);
        QCOMPARE(intercept(a, 2200), 4); // only the last passed URL is remembered
        QCOMPARE(dialogs.last().at(1).toString(), QStringLiteral("a.bin"));

        QSignalSpy playlists(app.get(), &AppController::playlistIntercepted);
        QMetaObject::invokeMethod(app.get(), "onUrlIntercepted",
            Q_ARG(QString, QStringLiteral("https://www.youtube.com/playlist?list=1")),
            Q_ARG(QString, QString()), Q_ARG(qlonglong, 0), Q_ARG(QString, QString()),
            Q_ARG(QString, QString()), Q_ARG(QString, QStringLiteral("playlist")));
        QCOMPARE(playlists.size(), 1);
        QCOMPARE(dialogs.size(), 4);
    }

    void arguments()
    {
        auto app = freshController();
        app->setTorrentSupportEnabled(false);
        QSignalSpy shown(app.get(), &AppController::showRequested);
        QSignalSpy imports(app.get(), &AppController::showTorrentImportDialog);

        QMetaObject::invokeMethod(app.get(), "onArgumentsReceived",
            Q_ARG(QStringList,
                (QStringList { QStringLiteral("https://127.0.0.1:9/x.zip"), QStringLiteral("--x"),
                    QStringLiteral("/nowhere/missing.torrent") })));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(imports.size(), 0);
        QVERIFY(app->database->loadActiveIds(-1).isEmpty());

        const QString torrent = QDir(dir.path()).filePath(QStringLiteral("my file.torrent"));
        QVERIFY(writeAll(torrent, "d4:infode"));
        const QString magnet = QStringLiteral("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567");
        QMetaObject::invokeMethod(app.get(), "onArgumentsReceived",
            Q_ARG(QStringList, (QStringList { magnet, QUrl::fromLocalFile(torrent).toString() })));
        QVERIFY(app->torrentSupportEnabled()); // switched on for the magnet
        QCOMPARE(imports.size(), 2);
        QCOMPARE(imports.at(0).at(0).toString(), magnet);
        QCOMPARE(imports.at(1).at(0).toString(), torrent);
        QCOMPARE(shown.size(), 1);
    }

    void customUrlLaunchesTheBrowserOnPath()
    {
        auto app = freshController();
        // A fake browser that writes down what it was asked to open.
        const QString bin = QDir(dir.path()).filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        const QString out = QDir(dir.path()).filePath(QStringLiteral("opened.txt"));
        const QString script = bin + QStringLiteral("/microsoft-edge");
        QVERIFY(writeAll(script, QStringLiteral("#!/bin/sh\nprintf '%s' \"$*\" > '%1'\n").arg(out).toUtf8()));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ':' + oldPath);

        QSignalSpy shown(app.get(), &AppController::showRequested);
        QMetaObject::invokeMethod(app.get(), "onArgumentsReceived",
            Q_ARG(QStringList, QStringList { QStringLiteral("QUORVANE://extensions/Edge/") }));
        QCOMPARE(shown.size(), 0); // a scheme link counts as handled
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(readAll(out), QByteArray("edge://extensions/"), 5000);

        // A browser the program does not know, or a link that is not about extensions, launches
        // nothing; a known browser is still launched from the path.
        auto recorder = std::make_unique<qv::platform::RecordingDesktopServices>();
        const auto *launched = recorder.get();
        app->setDesktopServices(std::move(recorder));
        app->handleCustomUrl(QStringLiteral("quorvane://extensions/netscape"));
        app->handleCustomUrl(QStringLiteral("quorvane://settings/edge"));
        QVERIFY(launched->calls.isEmpty());
        app->handleCustomUrl(QStringLiteral("quorvane://extensions/edge"));
        QCOMPARE(launched->calls.size(), 1);
        QCOMPARE(launched->calls.at(0).what, QStringLiteral("startDetached"));
        QCOMPARE(
            launched->calls.at(0).arguments, (QStringList { script, QStringLiteral("edge://extensions/") }));
        qputenv("PATH", oldPath);
    }
};

QV_TEST_GUI_MAIN(TestIntake)
#include "tst_intake.moc"
