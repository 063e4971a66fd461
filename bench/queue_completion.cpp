// What one completion costs while 1,000 downloads wait in a queue: the finished task is stored
// and announced, the queues are asked to move on, and the drained-queue and all-work-done checks
// count what is left. The waiting tasks carry cookies and headers, as browser downloads do, so a
// check that read whole tasks would decrypt them all.
//
// Prints the median and the slowest of the rounds, for a task of another queue (every waiting
// row has to be looked at) and of the waiting tasks' own queue.

#include "benchsupport.h"

#include "app/appcontroller.h"
#include "app/taskcompletion.h"
#include "engine/downloadengine.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QApplication>
#include <QSettings>

#include <algorithm>

using namespace bench;

namespace {

constexpr int kWaiting = 1000;
constexpr int kRounds = 25;

bool seedWaiting(Database &store, const QString &folder)
{
    if (!store.beginTransaction())
        return false;
    for (int i = 0; i < kWaiting; ++i) {
        DownloadTask task;
        task.id = 1 + i;
        task.url = QStringLiteral("https://files.example/q/%1.bin").arg(i);
        task.fileName = QStringLiteral("waiting %1.bin").arg(i);
        task.savePath = folder;
        task.queueId = 1;
        task.queueOrder = i;
        task.status = DownloadTask::Queued;
        task.cookies = QStringLiteral("session=%1; theme=dark; consent=yes").arg(i * 7919);
        task.headersJson
            = QStringLiteral("{\"Referer\":\"https://files.example/list\",\"X-Token\":\"%1\"}").arg(i);
        store.saveTask(&task);
    }
    return store.commitTransaction();
}

// Finishes one live download of queue `queueId` and returns how long the completion took.
double finishOne(AppController &app, qint64 queueId, const QString &folder)
{
    const qint64 id = app.engine->addTask(
        QStringLiteral("https://files.example/done.bin"), QStringLiteral("done.bin"), folder, false);
    DownloadTask *task = app.engine->task(id);
    task->queueId = queueId;
    task->status = DownloadTask::Completed;
    task->totalBytes = task->downloaded = 1000;
    app.database->saveTask(task);
    return timedMs([&] { emit app.engine->taskFinished(id, true); });
}

void report(const char *name, QList<double> samples)
{
    std::sort(samples.begin(), samples.end());
    figure(name, "median", samples.at(samples.size() / 2), "ms");
    figure(name, "slowest", samples.last(), "ms");
}

} // namespace

int main(int argc, char **argv)
{
    Sandbox sandbox("queue-completion");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarrowind"));
    QSettings().setValue(QStringLiteral("app/pledgeAccepted"), true);

    ControllerServices services = ControllerServices::headlessBuiltIn();
    // Only the completion is measured: no timer pass runs in between.
    services.queueIntervalMs = services.schedulerTickMs = 3600000;
    AppController app(services);
    if (!seedWaiting(*app.database, sandbox.downloads()))
        return 1;
    // A queue that powers off when drained, so its check counts what is left.
    QVariantMap sync = app.database->getQueueSettings(2);
    sync.insert(QStringLiteral("postAction"), 1);
    app.database->saveQueue(2, sync);

    note(QStringLiteral("%1 queued downloads with cookies and headers; %2 completions each")
             .arg(kWaiting)
             .arg(kRounds));
    QList<double> other;
    QList<double> own;
    for (int round = 0; round < kRounds; ++round) {
        other << finishOne(app, 2, sandbox.downloads());
        own << finishOne(app, 1, sandbox.downloads());
        QCoreApplication::processEvents();
    }
    report("completion, task of another queue:", other);
    report("completion, task of the waiting queue:", own);

    // The count of what is left on its own, as the completion asks it.
    TaskCompletion counting(*app.engine, *app.database, *app.taskModel, *app.preferences,
        [](const QString &name, const QString &) { return name; });
    QList<double> drained;
    QList<double> waiting;
    for (int round = 0; round < 200; ++round) {
        drained << timedMs([&] { counting.hasRemainingWork(2); });
        waiting << timedMs([&] { counting.hasRemainingWork(1); });
    }
    report("remaining work of another queue:", drained);
    report("remaining work of the waiting queue:", waiting);
    return 0;
}
