// What the program does while it runs no torrent session: the window's torrent members answer
// empty and create nothing, and the engine never runs a torrent task. These are the promises of
// the members that wait for the torrent session; its own work replaces this file.

#include "testenv.h"

#include "app/appcontroller.h"
#include "controllerfixture.h"
#include "enginerecorder.h"
#include "enginetestaccess.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QSignalSpy>

using namespace qv::test;

namespace {

const QString kMagnet = QStringLiteral("magnet:?xt=urn:btih:abc");

} // namespace

class TestPlaceholdersTorrent : public QObject
{
    Q_OBJECT

private slots:
    // Nothing claims to have worked, and nothing is created.
    void controllerWithoutASession()
    {
        auto app = headlessController();
        const qint64 before = app->database->getNextTaskId();
        QCOMPARE(app->startTorrentDownload(kMagnet, QDir::tempPath(), {}, false), -1);
        QCOMPARE(app->database->getNextTaskId(), before);
        QVERIFY(app->getTorrentFiles(1).isEmpty());
        QVERIFY(app->getTorrentDetails(kMagnet).isEmpty());
        QVERIFY(!app->verifyTorrentFilesExist(kMagnet, QDir::tempPath(), QStringLiteral("x")));
        QCOMPARE(app->totalTorrentDownloadSpeed(), 0);
        QCOMPARE(app->totalTorrentUploadSpeed(), 0);

        QSignalSpy changed(app.get(), &AppController::tasksChanged);
        app->setTorrentFilePriority(1, 0, 4);
        app->forceRecheck(1);
        QMetaObject::invokeMethod(app.get(), "onSchedulerTick");
        QCOMPARE(changed.size(), 0);
        QVERIFY(app->engine->liveTaskIds().isEmpty());
        QCOMPARE(app->database->getNextTaskId(), before);
    }

    // Starting a torrent task fails with the text of a missing session; resuming one, adopting
    // one and the torrent ticks leave it as it is.
    void engineNeverRunsATorrentTask()
    {
        DownloadEngine engine;
        EngineRecorder rec(&engine);
        auto *task = new DownloadTask;
        task->id = 3;
        task->isTorrent = true;
        task->url = kMagnet;
        task->status = DownloadTask::Paused;
        engine.adoptTask(task);
        QCOMPARE(rec.events, QStringList { QStringLiteral("added:3") });

        engine.resumeTask(3);
        EngineTestAccess::tick(engine);
        QCOMPARE(task->status, int(DownloadTask::Paused));
        QCOMPARE(rec.events, QStringList { QStringLiteral("added:3") });

        engine.startTask(3);
        QCOMPARE(task->status, int(DownloadTask::Failed));
        QCOMPARE(task->errorText, QStringLiteral("Torrent Support is Disabled. Enable it in Settings."));
        QCOMPARE(rec.eventsFor(3),
            (QStringList { QStringLiteral("added:3"), QStringLiteral("state:3"), QStringLiteral("updated:3"),
                QStringLiteral("finished:3:0") }));
    }
};

QV_TEST_GUI_MAIN(TestPlaceholdersTorrent)
#include "tst_placeholders_torrent.moc"
