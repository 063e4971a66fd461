// tarrowind-fetch URL DIR [--connections N]
// Downloads one URL with the engine, without a window, printing progress once a second and the
// throughput at the end. A benchmark and diagnosis tool.

#include "engine/downloadengine.h"
#include "tasks/downloadtask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int connections = 0;
    const qsizetype flag = args.indexOf(QStringLiteral("--connections"));
    if (flag >= 0 && flag + 1 < args.size()) {
        connections = args.at(flag + 1).toInt();
        args.remove(flag, 2);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: tarrowind-fetch URL DIR [--connections N]\n");
        return 2;
    }

    DownloadEngine engine;
    QElapsedTimer clock;
    clock.start();
    const qint64 id = engine.addTask(args.at(0), QString(), args.at(1), false);
    if (connections > 0)
        engine.limitConnections(id, connections);

    int exitCode = 1;
    QObject::connect(&engine, &DownloadEngine::taskFinished, &app, [&](qint64 taskId, bool ok) {
        if (taskId != id)
            return;
        const DownloadTask *t = engine.task(id);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const qint64 bytes = t ? t->downloaded : 0;
        if (ok) {
            std::printf("done %lld bytes in %.3f s: %.1f MiB/s\n", static_cast<long long>(bytes), seconds,
                        double(bytes) / 1048576.0 / seconds);
            exitCode = 0;
        } else {
            std::printf("failed after %.3f s: %s\n", seconds, t ? qPrintable(t->errorText) : "");
        }
        std::fflush(stdout);
        app.quit();
    });
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, &app, [&] {
        if (const DownloadTask *t = engine.task(id)) {
            std::printf("%s %s of %s at %s\n", qPrintable(t->statusString()), qPrintable(DownloadTask::humanSize(t->downloaded)),
                        qPrintable(DownloadTask::humanSize(t->totalBytes)), qPrintable(DownloadTask::humanSpeed(t->speed)));
            std::fflush(stdout);
        }
    });
    progress.start(1000);
    engine.startTask(id);
    app.exec();
    return exitCode;
}
