// Task actions through the controller: downloading again while the controller lets go of the old
// run, deleting with the stored row, and the queue's switch. The refresh wait and fresh links are in
// tst_linkrefresh.cpp and tst_downloadintake.cpp.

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

// Owns the controller. `desktop` points at the recording desktop layer that the controller owns,
// so it stays valid only while `app` lives.
struct Fixture
{
    std::unique_ptr<AppController> app;
    RecordingDesktopServices *desktop = nullptr;
};

Fixture freshController()
{
    // Called before the controller is built, so the constructor sees the reset state.
    resetControllerState();
    Fixture f;
    f.app = std::make_unique<AppController>(ControllerServices::headlessBuiltIn());
    auto desktop = std::make_unique<RecordingDesktopServices>();
    f.desktop = desktop.get();
    // Swaps in the recording layer after construction, so desktop requests from the actions under
    // test are recorded rather than carried out.
    f.app->setDesktopServices(std::move(desktop));
    return f;
}

DownloadTask *liveTask(AppController &app, qint64 id, int status)
{
    DownloadTask *task = makeTestTask(id, status);
    // Puts the task into the engine through the test access, as if it had been added and run,
    // without any transfer taking place.
    EngineTestAccess::register_(*app.engine, task);
    return task;
}

} // namespace

class TestActions : public HttpTestCase
{
    Q_OBJECT

private slots:
    // Downloads again after the first run has fully ended, and checks that the new file takes a
    // free name beside the old one.
    void redownloadFinishedTask()
    {
        Fixture f = freshController();
        AppController &app = *f.app;
        EngineRecorder rec(app.engine);
        const qint64 size = 400000;
        const QString url = server.url(QStringLiteral("/a.zip?size=%1&seed=8").arg(size));
        const qint64 id = app.addDownload(url);
        QVERIFY(rec.waitFinished(id, 30000));
        // The engine drops a finished task a little later, so the test waits for that before
        // reading the save folder back from the store.
        QTRY_VERIFY(!app.engine->task(id));
        const QString folder = std::unique_ptr<DownloadTask>(app.database->loadTask(id))->savePath;

        // Clears the recorded events so the first run's finish cannot satisfy the wait for the
        // second one.
        rec.events.clear();
        app.redownloadTask(id);
        QVERIFY(rec.waitFinished(id, 30000));
        QCOMPARE(rec.finishedResult(id), 1);
        QVERIFY(!QFile::exists(folder + QStringLiteral("/a.zip")));
        // The server's content depends only on size and seed, so a matching hash proves the
        // renamed file is complete.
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
        // Six MiB with the `rate` parameter keeps the transfer running long enough for redownload
        // to land mid-transfer.
        const qint64 size = 6 * 1024 * 1024;
        const QString url = server.url(QStringLiteral("/run.iso?size=%1&seed=9&rate=2000000").arg(size));
        const qint64 id = app.addDownload(url);
        // Waits until the engine holds the task and bytes have arrived, so the redownload hits a
        // transfer that is really under way.
        QTRY_VERIFY_WITH_TIMEOUT(app.engine->task(id) && app.engine->task(id)->downloaded > 0, 20000);
        const QString folder = app.engine->task(id)->savePath;

        app.redownloadTask(id);
        app.redownloadTask(id); // a second click while the first waits changes nothing
        QVERIFY(rec.waitFinished(id, 60000));
        QCOMPARE(rec.finishedResult(id), 1);
        QCOMPARE(TestHttpServer::fileSha256Hex(folder + QStringLiteral("/run (1).iso")),
            TestHttpServer::sha256Hex(size, 9));
        // The old run's partial file and its side file must both be gone, even though its
        // transfers were still reporting when it was cancelled.
        QVERIFY(!QFile::exists(folder + QStringLiteral("/run.iso.part")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/run.iso.part.meta")));
        // No row may still be counted as active once the restarted run has finished.
        QCOMPARE(app.database->loadActiveIds(-1).size(), 0);
    }

    // The facade gives the task actions the queue's own switch: stopping the queues switches it
    // off, stopping other categories only leaves it on.
    void stopCategoriesSwitchesTheQueue_data()
    {
        // The three flags go to `stopCategories` in order. The row names tie the first to home and
        // the third to torrents, and all false stops everything.
        QTest::addColumn<QList<bool>>("flags");
        QTest::addColumn<bool>("queueActive");
        QTest::newRow("none means all") << QList<bool> { false, false, false } << false;
        QTest::newRow("home only") << QList<bool> { true, false, false } << true;
        QTest::newRow("torrents only") << QList<bool> { false, false, true } << true;
    }

    void stopCategoriesSwitchesTheQueue()
    {
        QFETCH(QList<bool>, flags);
        QFETCH(bool, queueActive);
        Fixture f = freshController();
        AppController &app = *f.app;
        // The switch starts on, so each row shows whether the call turns it off.
        QSettings().setValue(QStringLiteral("queue/queueActive"), true);
        // A downloading task gives the stop something to act on.
        liveTask(app, 1, DownloadTask::Downloading);
        QSignalSpy confirmed(&app, &AppController::stopAllConfirmed);
        QSignalSpy changed(&app, &AppController::tasksChanged);
        app.stopCategories(flags.at(0), flags.at(1), flags.at(2));
        QCOMPARE(confirmed.size(), 1);
        // Checked as at least one, because more than one change announcement is allowed.
        QVERIFY(changed.size() >= 1);
        QCOMPARE(QSettings().value(QStringLiteral("queue/queueActive")).toBool(), queueActive);
    }

    void deleteTaskDropsRowAndFiles()
    {
        Fixture f = freshController();
        AppController &app = *f.app;
        DownloadTask *task = liveTask(app, 40, DownloadTask::Completed);
        // The save folder is pointed at the test directory, and the row is stored before the file
        // is written, so both the row and the file exist before the delete.
        task->savePath = dir.path();
        app.database->saveTask(task);
        QVERIFY(writeAll(task->fullPath(), "done"));
        app.deleteTask(40, true);
        // The checked name, t40.bin, has to be the full path that `makeTestTask` gives task 40.
        QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/t40.bin")));
        QVERIFY(!app.database->loadTask(40));
    }

    // A task only the store holds is deleted with the files a live one would lose; files whose
    // name another task uses in the same folder stay.
    void deleteStoredTask_data()
    {
        // `left` is the folder's sorted file list after the delete. The rows show the partial and
        // side files going even without `deleteFiles`, the final file going only with it, and all
        // three staying when another task uses the same name.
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
        // Each data row gets its own folder, named after its tag, so rows never see each other's
        // files.
        const QString folder
            = dir.path() + QStringLiteral("/stored-") + QString::fromLatin1(QTest::currentDataTag());
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        // Every task it makes has the same file name and folder, so any extra task clashes with
        // task 50's files.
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
        // Confirms task 50 is held only by the store, which is the case under test.
        QVERIFY(!app.engine->task(50));

        app.deleteTask(50, deleteFiles);
        QVERIFY(!app.database->loadTask(50));
        // Listed by name, so the order is fixed and matches the sorted `left` lists.
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), left);
    }
};

QV_TEST_GUI_MAIN(TestActions)
#include "tst_actions.moc"
