// A torrent download in a process of its own, for tests that kill it mid-transfer: fetches the
// .torrent TORRENT into DIR from the peer at 127.0.0.1:PORT with the task kept in the store,
// adopting the stored task when one exists. Every 100 ms it prints "progress DONE STORED": the
// bytes done and the length of the resume data the store holds for the task. Exits 0 when the
// download completed, 1 when it failed. LIMIT caps the task's download rate (bytes per second).
//
//   qv-torrent-child TORRENT DIR PORT [LIMIT]

#include "testenv.h"

#include "engine/downloadengine.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"
#include "torrent/torrentsession.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qv::test::setApplicationIdentity();
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString torrent = args.at(1);
    const QString dir = args.at(2);
    const auto port = std::uint16_t(args.at(3).toUInt());
    const qint64 limit = args.size() > 4 ? args.at(4).toLongLong() : 0;

    Database db;
    if (!db.open())
        return 3;
    DownloadEngine engine;
    engine.setDatabase(&db);
    engine.torrentSession()->setSettingsOverlay(TorrentSession::loopbackSettings());
    engine.setTorrentSupportEnabled(true);
    QObject::connect(
        &engine, &DownloadEngine::taskFinished, &app, [&](qint64, bool ok) { app.exit(ok ? 0 : 1); });

    qint64 id = db.findTaskIdByUrl(torrent);
    if (id > 0) {
        engine.adoptTask(db.loadTask(id));
    } else {
        id = engine.addTorrentTask(torrent, dir, true, {}, false, false, nullptr);
        db.saveTask(engine.task(id));
    }
    const libtorrent::torrent_handle handle = engine.torrentSession()->torrentHandles.value(id);
    if (!handle.is_valid())
        return 4;
    engine.task(id)->speedLimitBps = limit;
    handle.connect_peer({ libtorrent::make_address("127.0.0.1"), port });

    QTimer report;
    QObject::connect(&report, &QTimer::timeout, &engine, [&] {
        const DownloadTask *t = engine.task(id);
        const std::unique_ptr<DownloadTask> stored(db.loadTask(id));
        std::printf("progress %lld %lld\n", t ? static_cast<long long>(t->downloaded) : 0LL,
            stored ? static_cast<long long>(stored->resumeData.size()) : 0LL);
        std::fflush(stdout);
    });
    report.start(100);
    return app.exec();
}
