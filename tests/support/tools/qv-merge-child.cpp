// A merge in a process of its own, for the test that kills the program while ffmpeg runs: the
// task's two stream files in DIR are named pipes nobody writes, so ffmpeg waits on them for as
// long as it lives. Prints "merging PID" once the journal lists the ffmpeg child, then runs until
// it is killed.
//
//   qv-merge-child DIR

#include "testenv.h"

#include "engine/downloadengine.h"
#include "media/streammerger.h"
#include "tasks/downloadtask.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

#include <sys/stat.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qv::test::setApplicationIdentity();
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;

    DownloadEngine engine;
    engine.setMediaSteps(new StreamMerger(&engine));
    auto *task = new DownloadTask;
    task->id = 1;
    task->fileName = QStringLiteral("clip.mp4");
    task->savePath = args.at(1);
    task->isVideoDownload = true;
    task->audioUrl = QStringLiteral("http://127.0.0.1:9/audio");
    task->tempVideoPath = task->fullPath() + QStringLiteral(".video");
    task->tempAudioPath = task->fullPath() + QStringLiteral(".audio");
    for (const QString &pipe : { task->tempVideoPath, task->tempAudioPath }) {
        if (::mkfifo(QFile::encodeName(pipe).constData(), 0600) != 0)
            return 3;
    }
    engine.adoptTask(task);
    engine.finalizeTask(task);

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&poll] {
        QFile journal(DownloadEngine::mergeJournalPath());
        if (!journal.open(QIODevice::ReadOnly))
            return;
        const QByteArray pid = journal.readAll().trimmed();
        if (pid.isEmpty())
            return;
        std::printf("merging %s\n", pid.constData());
        std::fflush(stdout);
        poll.stop();
    });
    poll.start(20);
    return app.exec();
}
