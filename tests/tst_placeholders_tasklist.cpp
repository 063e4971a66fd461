// What the program does while the queue page's data and the playlist import are missing: the
// queue page's lists are empty and the operations that need them change nothing. These are the promises of
// the members that wait for them; their own work replaces this file.

#include "testenv.h"

#include "app/appcontroller.h"
#include "controllerfixture.h"
#include "enginetestaccess.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QSignalSpy>

#include <memory>

using namespace qv::test;

class TestPlaceholdersTasklist : public QObject
{
    Q_OBJECT

private slots:
    void queuePageIsEmpty()
    {
        auto app = headlessController();
        std::unique_ptr<DownloadTask> queued(makeTestTask(71, DownloadTask::Queued, 1));
        queued->playlistName = QStringLiteral("Series");
        app->database->saveTask(queued.get());
        QVERIFY(app->getQueueTasks(1).isEmpty());
        QVERIFY(app->getQueuedDownloads().isEmpty());
        QVERIFY(app->getPlaylistsProgress().isEmpty());

        QSignalSpy changed(app.get(), &AppController::tasksChanged);
        app->removeFolderFromQueue(QStringLiteral("Series"));
        app->removeFolderHistory(QStringLiteral("Series"));
        const qint64 before = app->database->getNextTaskId();
        app->addPlaylistDownloads(QStringLiteral("PL1"), QStringLiteral("Series"),
            { QVariantMap { { QStringLiteral("url"), QStringLiteral("https://www.youtube.com/watch?v=a1") },
                { QStringLiteral("title"), QStringLiteral("One") } } },
            QStringLiteral("720p"), QString(), true);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(app->database->getNextTaskId(), before);
        const std::unique_ptr<DownloadTask> stored(app->database->loadTask(71));
        QCOMPARE(stored->queueId, qint64(1));
        QCOMPARE(stored->playlistName, QStringLiteral("Series"));
    }
};

QV_TEST_GUI_MAIN(TestPlaceholdersTasklist)
#include "tst_placeholders_tasklist.moc"
