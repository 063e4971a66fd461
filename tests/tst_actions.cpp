// Task actions: the refresh wait and fresh links, downloading again, and stopping categories.

#include "controllerfixture.h"
#include "testenv.h"

#include "app/appcontroller.h"
#include "enginerecorder.h"
#include "enginetestaccess.h"
#include "httptestcase.h"
#include "platform/desktop.h"
#include "storefixture.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include <memory>

using namespace qv::test;
using qv::platform::RecordingDesktopServices;

namespace {

struct Fixture
{
    std::unique_ptr<AppController> app;
    RecordingDesktopServices *desktop = nullptr;
};

Fixture freshController()
{
    resetControllerState();
    Fixture f;
    f.app = std::make_unique<AppController>(ControllerServices::headlessBuiltIn());
    auto desktop = std::make_unique<RecordingDesktopServices>();
    f.desktop = desktop.get();
    f.app->setDesktopServices(std::move(desktop));
    return f;
}

DownloadTask *liveTask(AppController &app, qint64 id, int status, qint64 queueId = 0, bool torrent = false)
{
    DownloadTask *task = makeTestTask(id, status, queueId);
    task->isTorrent = torrent;
    EngineTestAccess::register_(*app.engine, task);
    return task;
}

} // namespace

class TestActions : public HttpTestCase
{
    Q_OBJECT

private slots:
    void refreshWait_data()
    {
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("opened"); // empty: nothing opened
        QTest::newRow("referer") << "{\"Referer\":\"https://127.0.0.1:9/page\"}"
                                 << "http://127.0.0.1:9/f.bin"
                                 << "https://127.0.0.1:9/page";
        QTest::newRow("page url first")
            << "{\"referer\":\"http://127.0.0.1:9/r\",\"__qv_page_url\":\"http://127.0.0.1:9/p\"}"
            << "http://127.0.0.1:9/f.bin"
            << "http://127.0.0.1:9/p";
        QTest::newRow("own link") << QString() << "http://127.0.0.1:9/f.bin"
                                  << "http://127.0.0.1:9/f.bin";
        QTest::newRow("unsafe scheme") << "{\"__qv_page_url\":\"file:///etc/passwd\"}"
                                       << "http://127.0.0.1:9/f.bin" << QString();
    }

    void refreshWait()
    {
        QFETCH(QString, headers);
        QFETCH(QString, url);
        QFETCH(QString, opened);
        Fixture f = freshController();
        DownloadTask *task = liveTask(*f.app, 12, DownloadTask::Failed);
        task->headersJson = headers;
        task->url = url;
        QSignalSpy waiting(f.app.get(), &AppController::refreshWaitingTaskIdChanged);
        f.app->startUrlRefreshWaiting(12);
        QCOMPARE(f.app->refreshWaitingTaskId(), 12);
        QCOMPARE(waiting.size(), 1);
        if (opened.isEmpty()) {
            QVERIFY(f.desktop->calls.isEmpty());
        } else {
            QCOMPARE(f.desktop->calls.size(), 1);
            QCOMPARE(f.desktop->calls.first().arguments.first(), opened);
        }
        f.app->cancelUrlRefreshWaiting();
        QCOMPARE(f.app->refreshWaitingTaskId(), 0);
        QCOMPARE(waiting.size(), 2);
        f.app->cancelUrlRefreshWaiting();
        QCOMPARE(waiting.size(), 2);
    }

    void refreshGoesToTheLastWaitingTask()
    {
        Fixture f = freshController();
        liveTask(*f.app, 1, DownloadTask::Paused);
        liveTask(*f.app, 2, DownloadTask::Paused);
        f.app->startUrlRefreshWaiting(1);
        f.app->startUrlRefreshWaiting(2);
        const QString fresh = server.url(QStringLiteral("/fresh.bin?size=1000"));
        QCOMPARE(f.app->addDownload(fresh), 2);
        QCOMPARE(f.app->engine->task(2)->url, fresh);
        QCOMPARE(f.app->engine->task(1)->url, QStringLiteral("http://127.0.0.1:9/t1.bin"));

        // A pasted link keeps the wait, and the task's cookie and headers when it is of the same
        // site; a link elsewhere gets none of the old site's session.
        f.app->startUrlRefreshWaiting(1);
        DownloadTask *t1 = f.app->engine->task(1);
        t1->url = t1->originalUrl = server.url(QStringLiteral("/expired.bin"));
        t1->cookies = QStringLiteral("c=1");
        t1->headersJson = QStringLiteral(
            "{\"Authorization\":\"Bearer x\",\"User-Agent\":\"UA\",\"__qv_page_url\":\"http://p/\"}");
        f.app->refreshTaskUrl(1, QString());
        QCOMPARE(t1->url, server.url(QStringLiteral("/expired.bin")));
        f.app->refreshTaskUrl(1, fresh);
        QCOMPARE(t1->url, fresh);
        QCOMPARE(t1->cookies, QStringLiteral("c=1"));
        QVERIFY(t1->headersJson.contains(QStringLiteral("Bearer x")));
        QCOMPARE(f.app->refreshWaitingTaskId(), 1);
        const QString elsewhere
            = server.url(QStringLiteral("/fresh.bin?size=1000"), QStringLiteral("127.0.0.2"));
        f.app->refreshTaskUrl(1, elsewhere);
        QCOMPARE(t1->url, elsewhere);
        QCOMPARE(t1->cookies, QString());
        QCOMPARE(t1->headersJson, QStringLiteral("{\"User-Agent\":\"UA\",\"__qv_page_url\":\"http://p/\"}"));
    }

    void redownloadFinishedTask()
    {
        Fixture f = freshController();
        AppController &app = *f.app;
        EngineRecorder rec(app.engine);
        const qint64 size = 400000;
        const QString url = server.url(QStringLiteral("/a.zip?size=%1&seed=8").arg(size));
        const qint64 id = app.addDownload(url);
        QVERIFY(rec.waitFinished(id, 30000));
        QTRY_VERIFY(!app.engine->task(id));
        const QString folder = std::unique_ptr<DownloadTask>(app.database->loadTask(id))->savePath;

        rec.events.clear();
        app.redownloadTask(id);
        QVERIFY(rec.waitFinished(id, 30000));
        QCOMPARE(rec.finishedResult(id), 1);
        QVERIFY(!QFile::exists(folder + QStringLiteral("/a.zip")));
        QCOMPARE(TestHttpServer::fileSha256Hex(folder + QStringLiteral("/a (1).zip")),
            TestHttpServer::sha256Hex(size, 8));
        const std::unique_ptr<DownloadTask> row(app.database->loadTask(id));
        QCOMPARE(row->fileName, QStringLiteral("a (1).zip"));
        QCOMPARE(row->status, int(DownloadTask::Completed));
    }

    void redownloadWhileRunning()
    {
        // The old transfers are still reporting and the cancelled task is released later:
        // neither may touch the restarted download.
        Fixture f = freshController();
        AppController &app = *f.app;
        EngineRecorder rec(app.engine);
        const qint64 size = 6 * 1024 * 1024;
        const QString url = server.url(QStringLiteral("/run.iso?size=%1&seed=9&rate=2000000").arg(size));
        const qint64 id = app.addDownload(url);
        QTRY_VERIFY_WITH_TIMEOUT(app.engine->task(id) && app.engine->task(id)->downloaded > 0, 20000);
        const QString folder = app.engine->task(id)->savePath;

        app.redownloadTask(id);
        app.redownloadTask(id); // a second click while the first waits changes nothing
        QVERIFY(rec.waitFinished(id, 60000));
        QCOMPARE(rec.finishedResult(id), 1);
        QCOMPARE(TestHttpServer::fileSha256Hex(folder + QStringLiteral("/run (1).iso")),
            TestHttpServer::sha256Hex(size, 9));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/run.iso.part")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/run.iso.part.meta")));
        QCOMPARE(app.database->loadActiveIds(-1).size(), 0);
    }

    void stopCategories_data()
    {
        QTest::addColumn<QList<bool>>("flags");
        QTest::addColumn<QList<int>>("expected"); // statuses of tasks 1..5 afterwards
        QTest::addColumn<QList<bool>>("reported");
        // 1 home Downloading, 2 queue Merging, 3 torrent seeding, 4 torrent Downloading,
        // 5 home Failed.
        QTest::newRow("none means all") << QList<bool> { false, false, false } << QList<int> { 3, 3, 3, 3, 8 }
                                        << QList<bool> { true, true, true };
        QTest::newRow("home only") << QList<bool> { true, false, false } << QList<int> { 3, 6, 7, 2, 8 }
                                   << QList<bool> { true, false, false };
        QTest::newRow("torrents only") << QList<bool> { false, false, true } << QList<int> { 2, 6, 3, 3, 8 }
                                       << QList<bool> { false, false, true };
    }

    void stopCategories()
    {
        QFETCH(QList<bool>, flags);
        QFETCH(QList<int>, expected);
        QFETCH(QList<bool>, reported);
        Fixture f = freshController();
        AppController &app = *f.app;
        QSettings().setValue(QStringLiteral("queue/queueActive"), true);
        liveTask(app, 1, DownloadTask::Downloading);
        liveTask(app, 2, DownloadTask::Merging, 1);
        liveTask(app, 3, DownloadTask::Completed, 0, true);
        liveTask(app, 4, DownloadTask::Downloading, 0, true);
        liveTask(app, 5, DownloadTask::Failed);
        QSignalSpy confirmed(&app, &AppController::stopAllConfirmed);
        app.stopCategories(flags.at(0), flags.at(1), flags.at(2));
        QList<int> statuses;
        for (qint64 id = 1; id <= 5; ++id)
            statuses << app.engine->task(id)->status;
        QCOMPARE(statuses, expected);
        QCOMPARE(confirmed.size(), 1);
        QCOMPARE((QList<bool> { confirmed.at(0).at(0).toBool(), confirmed.at(0).at(1).toBool(),
                     confirmed.at(0).at(2).toBool() }),
            reported);
        QCOMPARE(QSettings().value(QStringLiteral("queue/queueActive")).toBool(), !reported.at(1));
    }

    void stopAllPausesStoredRowsToo()
    {
        Fixture f = freshController();
        AppController &app = *f.app;
        DownloadTask row;
        row.id = 30;
        row.url = QStringLiteral("http://127.0.0.1:9/r.bin");
        row.fileName = QStringLiteral("r.bin");
        row.savePath = QDir::tempPath();
        row.status = DownloadTask::Downloading;
        row.queueId = 1;
        app.database->saveTask(&row);
        liveTask(app, 31, DownloadTask::Paused);
        app.stopAll();
        QCOMPARE(
            std::unique_ptr<DownloadTask>(app.database->loadTask(30))->status, int(DownloadTask::Paused));
        QCOMPARE(app.engine->task(31)->status, int(DownloadTask::Paused));
    }

    void deleteTaskDropsRowAndFiles()
    {
        Fixture f = freshController();
        AppController &app = *f.app;
        DownloadTask *task = liveTask(app, 40, DownloadTask::Completed);
        task->savePath = dir.path();
        app.database->saveTask(task);
        QVERIFY(writeAll(task->fullPath(), "done"));
        app.deleteTask(40, true);
        QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/t40.bin")));
        QVERIFY(!app.database->loadTask(40));
    }

    // A task only the store holds is deleted with the files a live one would lose; files whose
    // name another task uses in the same folder stay.
    void deleteStoredTask_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("deleteFiles");
        QTest::addColumn<QString>("sameNameTask"); // "", "stored" or "live"
        QTest::addColumn<QStringList>("left");
        const QStringList all
            = { QStringLiteral("s.bin"), QStringLiteral("s.bin.part"), QStringLiteral("s.bin.part.meta") };
        QTest::newRow("paused") << int(DownloadTask::Paused) << false << QString()
                                << QStringList { QStringLiteral("s.bin") };
        QTest::newRow("paused, with files")
            << int(DownloadTask::Paused) << true << QString() << QStringList();
        QTest::newRow("finished") << int(DownloadTask::Completed) << false << QString()
                                  << QStringList { QStringLiteral("s.bin") };
        QTest::newRow("finished, with files")
            << int(DownloadTask::Completed) << true << QString() << QStringList();
        QTest::newRow("name used by a stored task")
            << int(DownloadTask::Completed) << true << QStringLiteral("stored") << all;
        QTest::newRow("name used by a live task")
            << int(DownloadTask::Completed) << true << QStringLiteral("live") << all;
    }
    void deleteStoredTask()
    {
        QFETCH(int, status);
        QFETCH(bool, deleteFiles);
        QFETCH(QString, sameNameTask);
        QFETCH(QStringList, left);
        Fixture f = freshController();
        AppController &app = *f.app;
        const QString folder
            = dir.path() + QStringLiteral("/stored-") + QString::fromLatin1(QTest::currentDataTag());
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const auto named = [&](qint64 id, int taskStatus) {
            DownloadTask *task = makeTestTask(id, taskStatus);
            task->fileName = QStringLiteral("s.bin");
            task->savePath = folder;
            return task;
        };
        std::unique_ptr<DownloadTask> stored(named(50, status));
        app.database->saveTask(stored.get());
        if (sameNameTask == QLatin1String("stored"))
            app.database->saveTask(std::unique_ptr<DownloadTask>(named(51, DownloadTask::Paused)).get());
        else if (sameNameTask == QLatin1String("live"))
            EngineTestAccess::register_(*app.engine, named(51, DownloadTask::Paused));
        for (const char *file : { "s.bin", "s.bin.part", "s.bin.part.meta" })
            QVERIFY(writeAll(folder + QLatin1Char('/') + QLatin1String(file), "data"));
        QVERIFY(!app.engine->task(50));

        app.deleteTask(50, deleteFiles);
        QVERIFY(!app.database->loadTask(50));
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), left);
    }
};

QV_TEST_GUI_MAIN(TestActions)
#include "tst_actions.moc"
