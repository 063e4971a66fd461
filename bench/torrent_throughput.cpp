// tarrowind-torrent-throughput [MiB] [DIR]
// Moves one torrent of random data (1024 MiB unless given) between two libtorrent sessions on
// loopback, twice: once into the engine (a torrent task added from the .torrent file, as the
// program runs it) and once into a plain libtorrent session with the same settings (the ceiling of
// the library on this machine). Prints the time, MiB/s and the CPU time of the whole process (both
// sessions) for each. DIR (default: a temporary folder) must have room for three copies.

#include "engine/downloadengine.h"
#include "tasks/downloadtask.h"
#include "torrent/torrentsession.h"
#include "torrentseeder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <sys/resource.h>

#include <cstdio>

namespace lt = libtorrent;

namespace {

double cpuSeconds()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    const auto secs = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(ru.ru_utime) + secs(ru.ru_stime);
}

struct Run
{
    bool ok = false;
    double seconds = 0;
    double cpu = 0;
};

void report(const char *what, const Run &run, qint64 bytes)
{
    if (!run.ok) {
        std::printf("%-34s FAILED\n", what);
        return;
    }
    const double mib = double(bytes) / (1024.0 * 1024.0);
    std::printf("%-34s %8.2f s %9.1f MiB/s %8.2f CPU s (%5.1f CPU s per GiB)\n", what, run.seconds,
        mib / run.seconds, run.cpu, run.cpu / (mib / 1024.0));
}

lt::tcp::endpoint seederEndpoint(const qv::test::TorrentSeeder &seeder)
{
    return { lt::make_address("127.0.0.1"), std::uint16_t(seeder.port()) };
}

// Loopback only, and TCP only: uTP over loopback measures its congestion control, not the program.
lt::settings_pack benchSettings()
{
    lt::settings_pack pack = TorrentSession::loopbackSettings();
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
    pack.set_bool(lt::settings_pack::enable_incoming_utp, false);
    return pack;
}

Run throughEngine(const QString &torrentFile, const QString &folder, const qv::test::TorrentSeeder &seeder)
{
    Run run;
    DownloadEngine engine;
    engine.torrentSession()->setSettingsOverlay(benchSettings());
    engine.setTorrentSupportEnabled(true);
    const double cpu0 = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    const qint64 id = engine.addTorrentTask(torrentFile, folder, true, {}, false, false, nullptr);
    engine.torrentSession()->torrentHandles.value(id).connect_peer(seederEndpoint(seeder));
    bool finished = false;
    QObject::connect(&engine, &DownloadEngine::taskFinished, [&](qint64 done, bool ok) {
        if (done == id) {
            finished = true;
            run.ok = ok;
        }
    });
    while (!finished && timer.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    run.seconds = double(timer.elapsed()) / 1000.0;
    run.cpu = cpuSeconds() - cpu0;
    return run;
}

Run plainLibtorrent(const QString &torrentFile, const QString &folder, const qv::test::TorrentSeeder &seeder)
{
    Run run;
    // The session object the engine uses, driven directly: no tasks, no tick, no store.
    TorrentSession plain;
    plain.setSettingsOverlay(benchSettings());
    plain.open();
    lt::session &session = *plain.session();
    lt::add_torrent_params params;
    params.ti = TorrentSession::readTorrentFile(torrentFile, nullptr);
    params.save_path = folder.toStdString();
    params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
    const double cpu0 = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    lt::torrent_handle handle = session.add_torrent(std::move(params));
    handle.connect_peer(seederEndpoint(seeder));
    while (timer.elapsed() < 600000) {
        if (handle.status({}).is_finished) {
            run.ok = true;
            break;
        }
        QThread::msleep(20);
    }
    run.seconds = double(timer.elapsed()) / 1000.0;
    run.cpu = cpuSeconds() - cpu0;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const qint64 mib = args.isEmpty() ? 1024 : args.at(0).toLongLong();
    if (mib < 1) {
        std::fprintf(stderr, "usage: tarrowind-torrent-throughput [MiB] [DIR]\n");
        return 2;
    }
    QTemporaryDir temp(args.size() > 1 ? args.at(1) + QStringLiteral("/torrent-bench-XXXXXX") : QString());
    if (!temp.isValid()) {
        std::fprintf(stderr, "no working folder\n");
        return 1;
    }
    const qint64 bytes = mib * 1024 * 1024;
    const QString torrentFile = temp.filePath(QStringLiteral("payload.torrent"));
    // The seeding peer runs the same tuned settings.
    lt::settings_pack seederSettings = TorrentSession::tunedSettings(0);
    TorrentSession::overlaySettings(benchSettings(), seederSettings);
    qv::test::TorrentSeeder seeder(seederSettings);
    std::printf("# making and seeding %lld MiB of random data...\n", mib);
    std::fflush(stdout);
    if (!seeder.seed(
            temp.filePath(QStringLiteral("seed")), QStringLiteral("payload.bin"), { bytes }, torrentFile)) {
        std::fprintf(stderr, "could not make the torrent\n");
        return 1;
    }
    std::printf("# %lld MiB over loopback, TCP only, writes to %s\n", mib, qPrintable(temp.path()));
    const Run engine = throughEngine(torrentFile, temp.filePath(QStringLiteral("engine")), seeder);
    report("engine (torrent task)", engine, bytes);
    const Run plain = plainLibtorrent(torrentFile, temp.filePath(QStringLiteral("plain")), seeder);
    report("plain libtorrent, same settings", plain, bytes);
    return engine.ok && plain.ok ? 0 : 1;
}
