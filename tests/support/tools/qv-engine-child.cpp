// A download in a process of its own, for tests that kill it mid-transfer: downloads URL into
// DIR with the task kept in the store, resuming the stored task when one exists. Exits 0 when
// the download completed, 1 when it failed.
//
//   qv-engine-child URL DIR [--segments]
//
// With --segments it prints, every 100 ms, a line "segments B0 B1 ..." with the bytes each segment
// of the task has received so far, so the test that kills it knows what it had.

#include "testenv.h"

#include "engine/downloadengine.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qv::test::setApplicationIdentity();
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString url = args.at(1);
    const QString dir = args.at(2);
    const bool reportSegments = args.contains(QStringLiteral("--segments"));

    Database db;
    if (!db.open())
        return 3;
    DownloadEngine engine;
    engine.setDatabase(&db);
    QObject::connect(&engine, &DownloadEngine::taskStateChanged, &engine, [&](qint64 id) {
        if (DownloadTask *t = engine.task(id))
            db.saveTask(t);
    });
    QObject::connect(
        &engine, &DownloadEngine::taskFinished, &app, [&](qint64, bool ok) { app.exit(ok ? 0 : 1); });

    qint64 id = db.findTaskIdByUrl(url);
    if (id > 0) {
        // What start-up recovery does with a download the previous run left active.
        std::unique_ptr<DownloadTask> stored(db.loadTask(id));
        if (stored && DownloadTask::isActiveStatus(stored->status)) {
            stored->status = DownloadTask::Paused;
            db.saveTask(stored.get());
        }
        engine.startTask(id);
    } else {
        id = engine.addTask(url, QString(), dir, false);
        db.saveTask(engine.task(id));
        engine.startTask(id);
    }

    QTimer report;
    QObject::connect(&report, &QTimer::timeout, &engine, [&engine, id] {
        const DownloadTask *t = engine.task(id);
        if (!t || t->segments.isEmpty())
            return;
        QByteArray line("segments");
        for (const DownloadTask::Segment *seg : t->segments)
            line += ' ' + QByteArray::number(seg->downloaded);
        std::printf("%s\n", line.constData());
        std::fflush(stdout);
    });
    if (reportSegments)
        report.start(100);
    return app.exec();
}
