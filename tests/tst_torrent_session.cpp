// Torrent tasks against a real peer: a second libtorrent session on loopback seeds a torrent made
// from random data, and the engine fetches it by magnet link or .torrent file into a real store.

#include "testenv.h"

#include "engine/downloadengine.h"
#include "engine/enginehost.h"
#include "enginerecorder.h"
#include "enginetestaccess.h"
#include "storefixture.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"
#include "torrent/torrentsession.h"
#include "torrentseeder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <functional>
#include <memory>

using namespace qv::test;
namespace lt = libtorrent;

namespace {

class SeedingHost : public EngineHost
{
public:
    bool seeding = true;
    bool seedingAllowed() const override { return seeding; }
    bool qualityFallbackAllowed() const override { return false; }
    bool isResolving(qint64) const override { return false; }
    void askForFreshLink(qint64, const QString &, const QString &) override { }
};

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Waits, letting the engine tick, until `done` holds; false after `ms`.
template <typename Pred> bool waitFor(Pred done, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// The engine of one run of the program: on the given store, with a session kept on loopback.
std::unique_ptr<DownloadEngine> makeEngine(Database *db, EngineHost *host)
{
    auto engine = std::make_unique<DownloadEngine>();
    engine->setDatabase(db);
    engine->setHost(host);
    engine->torrentSession()->setSettingsOverlay(TorrentSession::loopbackSettings());
    engine->setTorrentSupportEnabled(true);
    return engine;
}

lt::torrent_handle handleOf(DownloadEngine &engine, qint64 id)
{
    return engine.torrentSession()->torrentHandles.value(id);
}

void connectToSeeder(DownloadEngine &engine, qint64 id, const TorrentSeeder &seeder)
{
    handleOf(engine, id)
        .connect_peer(lt::tcp::endpoint(lt::make_address("127.0.0.1"), std::uint16_t(seeder.port())));
}

// How many times the engine decided to check a torrent's data again while `adopt` ran.
int rechecksDuring(const std::function<void()> &adopt)
{
    static int count = 0;
    count = 0;
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &msg) {
              if (msg.contains(QStringLiteral("Recheck Triggered: YES")))
                  ++count;
          });
    adopt();
    qInstallMessageHandler(previous);
    return count;
}

} // namespace

class TestTorrentSession : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString seedDir() const { return m_dir.filePath(QStringLiteral("seed")); }
    QString downloadDir(const QString &name) const { return m_dir.filePath(QStringLiteral("dl-") + name); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Both ways in fetch the metadata and the data from the peer; the files are identical, the
    // task goes Downloading then Completed (through Resuming only while libtorrent checks),
    // taskFinished comes once, and the store holds Base64 resume data.
    void downloadsFromAPeer_data()
    {
        QTest::addColumn<bool>("byMagnet");
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::newRow("magnet, one file") << true << QList<qint64> { 3 * 1024 * 1024 + 123 };
        QTest::newRow("torrent file, three files") << false << QList<qint64> { 1500000, 0, 700001 };
    }
    void downloadsFromAPeer()
    {
        QFETCH(bool, byMagnet);
        QFETCH(QList<qint64>, sizes);
        const QString name = byMagnet ? QStringLiteral("single.bin") : QStringLiteral("Album");
        const QString torrentFile = m_dir.filePath(name + QStringLiteral(".torrent"));
        TorrentSeeder seeder;
        QVERIFY(seeder.seed(seedDir(), name, sizes, torrentFile));

        auto db = freshStore();
        SeedingHost host;
        auto engine = makeEngine(db.get(), &host);
        EngineRecorder rec(engine.get());
        const QString dir = downloadDir(name);
        bool created = false;
        const QString link = byMagnet ? seeder.magnet() : torrentFile;
        // The trail starts before the task exists: record every change and pick the task's later.
        QList<int> trail;
        connect(engine.get(), &DownloadEngine::taskStateChanged, this, [&](qint64 id) {
            const DownloadTask *t = engine->task(id);
            if (t && (trail.isEmpty() || trail.last() != t->status))
                trail << t->status;
        });
        const qint64 id = engine->addTorrentTask(link, dir, true, {}, false, false, &created);
        QVERIFY(id > 0);
        QVERIFY(created);
        DownloadTask *task = engine->task(id);
        QVERIFY(task);
        QVERIFY(task->isTorrent);
        QCOMPARE(task->fileName, name);
        QCOMPARE(task->segments.size(), 8);
        QCOMPARE(task->segments.last()->start, 105);
        if (!byMagnet)
            connectToSeeder(*engine, id, seeder);

        QVERIFY(rec.waitFinished(id, 60000));
        QCOMPARE(rec.finishedResult(id), 1);
        QCOMPARE(task->status, int(DownloadTask::Completed));
        QCOMPARE(task->fileName, name);
        qint64 total = 0;
        for (qint64 s : sizes)
            total += s;
        QCOMPARE(task->totalBytes, total);
        QCOMPARE(task->downloaded, total);
        for (const DownloadTask::Segment *seg : task->segments)
            QCOMPARE(seg->downloaded, seg->end - seg->start + 1);

        // Downloading comes before Completed; Resuming (a check) only ever leads to Downloading.
        QVERIFY2(trail.contains(DownloadTask::Downloading), qPrintable(QString::number(trail.size())));
        QCOMPARE(trail.last(), int(DownloadTask::Completed));
        QVERIFY(trail.indexOf(DownloadTask::Downloading) < trail.indexOf(DownloadTask::Completed));
        for (int i = 0; i + 1 < trail.size(); ++i) {
            if (trail.at(i) == DownloadTask::Resuming)
                QCOMPARE(trail.at(i + 1), int(DownloadTask::Downloading));
        }

        if (sizes.size() == 1) {
            QCOMPARE(contents(QDir(dir).filePath(name)), contents(QDir(seedDir()).filePath(name)));
        } else {
            for (int i = 0; i < sizes.size(); ++i) {
                const QString rel = name + QStringLiteral("/file%1.bin").arg(i);
                QCOMPARE(contents(QDir(dir).filePath(rel)).size(), sizes.at(i));
                QCOMPARE(contents(QDir(dir).filePath(rel)), contents(QDir(seedDir()).filePath(rel)));
            }
        }
        QVERIFY(engine->verifyTorrentFilesExist(link, dir, task->fileName));

        // Seeding goes on and completion is not announced again.
        for (int i = 0; i < 12; ++i)
            EngineTestAccess::tick(*engine);
        QCOMPARE(rec.eventsFor(id).filter(QStringLiteral("finished")).size(), 1);

        // The quit handler's save: within its budget (plus one wait for alerts).
        QElapsedTimer quitting;
        quitting.start();
        engine->persistAllTorrentResumeData(2000);
        QVERIFY(quitting.elapsed() < 2100);
        std::unique_ptr<DownloadTask> stored(db->loadTask(id));
        QVERIFY(stored);
        QVERIFY(!stored->resumeData.isEmpty());
        const QByteArray raw
            = QByteArray::fromBase64(stored->resumeData.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(raw.startsWith('d'));
        QCOMPARE(QString::fromLatin1(raw.toBase64()), stored->resumeData);
    }

    // The engine of the next run adopts a finished torrent from its stored resume data without
    // checking the data again: a byte changed on disk meanwhile goes unnoticed. A task whose
    // resume data was lost (the program was killed before a save) is checked again, and the
    // check finds the damaged piece.
    void restartAdoptsWithoutRecheck()
    {
        const QString name = QStringLiteral("restart.bin");
        const QString dir = downloadDir(name);
        const qint64 size = 2 * 1024 * 1024;
        const QString torrentFile = m_dir.filePath(QStringLiteral("restart.torrent"));
        auto db = freshStore();
        SeedingHost host;
        qint64 id = 0;
        {
            TorrentSeeder seeder;
            QVERIFY(seeder.seed(seedDir(), name, { size }, torrentFile));
            auto engine = makeEngine(db.get(), &host);
            EngineRecorder rec(engine.get());
            id = engine->addTorrentTask(torrentFile, dir, true, {}, false, false, nullptr);
            connectToSeeder(*engine, id, seeder);
            QVERIFY(rec.waitFinished(id, 60000));
            // The engine's teardown saves the resume data.
        }
        std::unique_ptr<DownloadTask> stored(db->loadTask(id));
        QVERIFY(stored);
        QVERIFY(!stored->resumeData.isEmpty());
        QCOMPARE(stored->status, int(DownloadTask::Completed));

        // Damage the data where no check would miss it.
        {
            QFile f(QDir(dir).filePath(name));
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(size / 2);
            const char byte = f.peek(1).at(0);
            f.write(QByteArray(1, char(byte ^ 0x5a)));
        }

        {
            auto engine = makeEngine(db.get(), &host);
            EngineRecorder rec(engine.get());
            engine->adoptTask(db->loadTask(id));
            DownloadTask *task = engine->task(id);
            QVERIFY(task);
            QVERIFY(waitFor([&] {
                const lt::torrent_status st = handleOf(*engine, id).status();
                return st.state == lt::torrent_status::seeding;
            }));
            for (int i = 0; i < 4; ++i)
                EngineTestAccess::tick(*engine);
            QCOMPARE(task->status, int(DownloadTask::Completed));
            QCOMPARE(task->downloaded, size);
            QCOMPARE(rec.finishedResult(id), -1);
        }

        // Killed before any save: no resume data, bytes recorded as done.
        stored.reset(db->loadTask(id));
        stored->resumeData.clear();
        stored->status = DownloadTask::Downloading;
        db->saveTask(stored.get());
        {
            auto engine = makeEngine(db.get(), &host);
            QCOMPARE(rechecksDuring([&] { engine->adoptTask(db->loadTask(id)); }), 1);
            DownloadTask *task = engine->task(id);
            // The check finds the damaged piece: the torrent downloads again, short of it.
            QVERIFY(waitFor([&] {
                EngineTestAccess::tick(*engine);
                return task->status == DownloadTask::Downloading && task->totalBytes == size
                    && task->downloaded < size;
            }));
        }
    }

    // A program killed mid-download loses at most what its last periodic save did not hold: the
    // next run adopts the task from that resume data without checking the data again, and the
    // download completes byte for byte.
    void killedProgramResumesFromItsLastSave()
    {
        const QString child = QCoreApplication::applicationDirPath() + QStringLiteral("/qv-torrent-child");
        QVERIFY(QFile::exists(child));
        const QString name = QStringLiteral("killed.bin");
        const QString torrentFile = m_dir.filePath(QStringLiteral("killed.torrent"));
        const QString dir = downloadDir(name);
        const qint64 size = 6 * 1024 * 1024;
        // Every peer comes from 127.0.0.1: the killed program's connection may linger at the
        // seeder while the next run connects.
        lt::settings_pack lenient;
        lenient.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
        TorrentSeeder seeder(lenient);
        QVERIFY(seeder.seed(seedDir(), name, { size }, torrentFile));
        freshStore().reset();

        QProcess p;
        qint64 done = 0;
        qint64 storedResume = 0;
        connect(&p, &QProcess::readyReadStandardOutput, &p, [&] {
            while (p.canReadLine()) {
                const QList<QByteArray> words = p.readLine().trimmed().split(' ');
                if (words.size() == 3 && words.first() == "progress") {
                    done = words.at(1).toLongLong();
                    storedResume = words.at(2).toLongLong();
                }
            }
        });
        // Slow enough that the kill lands mid-download, after a periodic save.
        p.start(child, { torrentFile, dir, QString::number(seeder.port()), QString::number(1024 * 1024) });
        QVERIFY(p.waitForStarted());
        p.setProcessChannelMode(QProcess::SeparateChannels);
        QTRY_VERIFY2_WITH_TIMEOUT(storedResume > 0 && done > 1024 * 1024,
            qPrintable(QStringLiteral("done %1, stored %2, state %3: %4")
                           .arg(done)
                           .arg(storedResume)
                           .arg(p.state())
                           .arg(QString::fromLocal8Bit(p.readAllStandardError().right(1500)))),
            30000);
        QVERIFY(done < size);
        p.kill();
        QVERIFY(p.waitForFinished(5000));

        Database db;
        QVERIFY(db.open());
        const qint64 id = db.findTaskIdByUrl(torrentFile);
        QVERIFY(id > 0);
        SeedingHost host;
        auto engine = makeEngine(&db, &host);
        EngineRecorder rec(engine.get());
        QCOMPARE(rechecksDuring([&] { engine->adoptTask(db.loadTask(id)); }), 0);
        // The peer is named once the torrent runs again.
        QVERIFY(
            waitFor([&] { return handleOf(*engine, id).status().state == lt::torrent_status::downloading; }));
        connectToSeeder(*engine, id, seeder);
        QVERIFY(rec.waitFinished(id, 60000));
        QCOMPARE(rec.finishedResult(id), 1);
        QCOMPARE(contents(QDir(dir).filePath(name)), contents(QDir(seedDir()).filePath(name)));
    }

    // With seeding disabled a finished torrent is paused in the tick that completes it.
    void seedingDisabledStopsAfterCompletion()
    {
        const QString name = QStringLiteral("noseed.bin");
        TorrentSeeder seeder;
        QVERIFY(seeder.seed(seedDir(), name, { 1000000 }, m_dir.filePath(QStringLiteral("noseed.torrent"))));
        auto db = freshStore();
        SeedingHost host;
        host.seeding = false;
        auto engine = makeEngine(db.get(), &host);
        EngineRecorder rec(engine.get());
        const qint64 id
            = engine->addTorrentTask(seeder.magnet(), downloadDir(name), true, {}, false, false, nullptr);
        QVERIFY(rec.waitFinished(id, 60000));
        QCOMPARE(engine->task(id)->status, int(DownloadTask::Completed));
        QVERIFY(bool(handleOf(*engine, id).status().flags & lt::torrent_flags::paused));

        // Seeding allowed again: the next tick resumes it, and the status stays.
        host.seeding = true;
        engine->resumeAllCompletedTorrents();
        EngineTestAccess::tick(*engine);
        QVERIFY(!(handleOf(*engine, id).status().flags & lt::torrent_flags::paused));
        QCOMPARE(engine->task(id)->status, int(DownloadTask::Completed));
    }

    // A file of priority 0 is never written; the torrent completes without it, the file list says
    // so, and the data counts as present.
    void deselectedFileIsNotDownloaded()
    {
        const QString name = QStringLiteral("Pick");
        const QString torrentFile = m_dir.filePath(QStringLiteral("pick.torrent"));
        TorrentSeeder seeder;
        QVERIFY(seeder.seed(seedDir(), name, { 600000, 900000 }, torrentFile));
        auto db = freshStore();
        SeedingHost host;
        auto engine = makeEngine(db.get(), &host);
        EngineRecorder rec(engine.get());
        const QString dir = downloadDir(name);
        // Indexes count libtorrent's padding between the files too.
        const auto info = TorrentSession::readTorrentFile(torrentFile, nullptr);
        QVERIFY(info);
        QList<int> priorities;
        for (const lt::file_index_t i : info->files().file_range())
            priorities << (info->files().file_name(i) == "file1.bin" ? 0 : 4);
        const qint64 id = engine->addTorrentTask(torrentFile, dir, true, priorities, false, false, nullptr);
        connectToSeeder(*engine, id, seeder);
        QVERIFY(rec.waitFinished(id, 60000));
        const QString kept = QDir(dir).filePath(name + QStringLiteral("/file0.bin"));
        const QString skipped = QDir(dir).filePath(name + QStringLiteral("/file1.bin"));
        QCOMPARE(contents(kept), contents(QDir(seedDir()).filePath(name + QStringLiteral("/file0.bin"))));
        QVERIFY2(!QFile::exists(skipped), qPrintable(QString::number(QFileInfo(skipped).size())));
        QCOMPARE(engine->task(id)->totalBytes, 600000);

        const QVariantList files = engine->getTorrentFiles(id);
        QCOMPARE(files.size(), 2);
        QCOMPARE(files.at(0).toMap().value(QStringLiteral("progress")).toDouble(), 1.0);
        QCOMPARE(files.at(0).toMap().value(QStringLiteral("selected")).toBool(), true);
        QCOMPARE(files.at(1).toMap().value(QStringLiteral("selected")).toBool(), false);
        QCOMPARE(files.at(1).toMap().value(QStringLiteral("index")).toInt(), priorities.indexOf(0));
        QVERIFY(TorrentSession::verifyTorrentFilesExist(torrentFile, dir, name, priorities));
        QVERIFY(!TorrentSession::verifyTorrentFilesExist(torrentFile, dir, name));
        // Adding it again finds the task complete: the file left out is not missing data.
        bool created = true;
        QCOMPARE(engine->addTorrentTask(torrentFile, dir, true, {}, false, false, &created), id);
        QVERIFY(!created);
        QCOMPARE(engine->task(id)->status, int(DownloadTask::Completed));
        QCOMPARE(engine->task(id)->downloaded, 600000);
    }

    // The torrent's top folder, or its single file, takes the task's name; a single file keeps
    // its extension, and the task's name takes it too.
    void renaming_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<QString>("taskName");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("expectedFile");
        QTest::newRow("several files")
            << QStringLiteral("Disc") << QList<qint64> { 300000, 200000 } << QStringLiteral("Best Disc")
            << QStringLiteral("Best Disc") << QStringLiteral("Best Disc/file1.bin");
        QTest::newRow("one file") << QStringLiteral("disk.iso") << QList<qint64> { 400000 }
                                  << QStringLiteral("mydisk") << QStringLiteral("mydisk.iso")
                                  << QStringLiteral("mydisk.iso");
        QTest::newRow("one file, extension given")
            << QStringLiteral("disk2.iso") << QList<qint64> { 400000 } << QStringLiteral("mine.iso")
            << QStringLiteral("mine.iso") << QStringLiteral("mine.iso");
    }
    void renaming()
    {
        QFETCH(QString, name);
        QFETCH(QList<qint64>, sizes);
        QFETCH(QString, taskName);
        QFETCH(QString, expectedName);
        QFETCH(QString, expectedFile);
        const QString torrentFile = m_dir.filePath(name + QStringLiteral(".torrent"));
        TorrentSeeder seeder;
        QVERIFY(seeder.seed(seedDir(), name, sizes, torrentFile));
        auto db = freshStore();
        SeedingHost host;
        auto engine = makeEngine(db.get(), &host);
        EngineRecorder rec(engine.get());
        const QString dir = downloadDir(taskName);
        const qint64 id = engine->addTorrentTask(torrentFile, dir, false, {}, false, false, nullptr);
        engine->task(id)->fileName = taskName;
        engine->startTask(id);
        connectToSeeder(*engine, id, seeder);
        QVERIFY(rec.waitFinished(id, 60000));
        QCOMPARE(engine->task(id)->fileName, expectedName);
        QVERIFY(waitFor([&] { return QFile::exists(QDir(dir).filePath(expectedFile)); }));
        QVERIFY(!QFile::exists(QDir(dir).filePath(name)));
        QVERIFY(engine->verifyTorrentFilesExist(torrentFile, dir, expectedName));
    }

    // The same magnet again names the same task; while its torrent leaves the session, the same
    // torrent cannot be added.
    void duplicates()
    {
        const QString name = QStringLiteral("dup.bin");
        TorrentSeeder seeder;
        QVERIFY(seeder.seed(seedDir(), name, { 200000 }, m_dir.filePath(QStringLiteral("dup.torrent"))));
        auto db = freshStore();
        SeedingHost host;
        auto engine = makeEngine(db.get(), &host);
        bool created = false;
        const qint64 first
            = engine->addTorrentTask(seeder.magnet(), downloadDir(name), true, {}, false, false, &created);
        QVERIFY(created);
        const qint64 again
            = engine->addTorrentTask(seeder.magnet(), downloadDir(name), true, {}, false, false, &created);
        QCOMPARE(again, first);
        QVERIFY(!created);
        QCOMPARE(engine->liveTaskIds().size(), 1);

        // As the program does: the task leaves the store and the engine.
        db->deleteTask(first);
        engine->removeTask(first, false);
        QVERIFY(engine->torrentSession()->torrentsPendingRemoval.contains(first));
        QCOMPARE(
            engine->addTorrentTask(seeder.magnet(), downloadDir(name), true, {}, false, false, &created), -1);
        QVERIFY(!created);
        // Once the session has let it go, the torrent can come back as a new task.
        QVERIFY(waitFor([&] {
            EngineTestAccess::tick(*engine);
            return !engine->torrentSession()->torrentHandles.contains(first);
        }));
        QVERIFY(!engine->torrentSession()->torrentsPendingRemoval.contains(first));
        const qint64 fresh
            = engine->addTorrentTask(seeder.magnet(), downloadDir(name), false, {}, false, false, &created);
        QVERIFY(fresh > first);
        QVERIFY(created);
    }

    // Without a session, starting a torrent task fails with the reason; resuming one, adopting
    // one and the ticks leave it as it is.
    void withoutASession()
    {
        DownloadEngine engine;
        EngineRecorder rec(&engine);
        auto *task = new DownloadTask;
        task->id = 3;
        task->isTorrent = true;
        task->url = QStringLiteral("magnet:?xt=urn:btih:abc");
        task->status = DownloadTask::Paused;
        engine.adoptTask(task);
        engine.resumeTask(3);
        EngineTestAccess::tick(engine);
        QCOMPARE(task->status, int(DownloadTask::Paused));
        QCOMPARE(rec.events, QStringList { QStringLiteral("added:3") });
        engine.startTask(3);
        QCOMPARE(task->status, int(DownloadTask::Failed));
        QCOMPARE(task->errorText, QStringLiteral("Torrent Support is Disabled. Enable it in Settings."));
        QCOMPARE(rec.finishedResult(3), 0);
        // Switching off without a session does nothing.
        engine.setTorrentSupportEnabled(false);
        QVERIFY(!engine.torrentSession()->isRunning());
    }

    // A magnet that brings no metadata within its allowance fails once and is paused; a pause
    // in between starts the allowance again.
    void deadMagnetFails()
    {
        auto db = freshStore();
        SeedingHost host;
        auto engine = makeEngine(db.get(), &host);
        EngineRecorder rec(engine.get());
        engine->setMagnetTimeout(0);
        const QString magnet = QStringLiteral("magnet:?xt=urn:btih:%1").arg(QString(40, QLatin1Char('7')));
        const qint64 id = engine->addTorrentTask(
            magnet, downloadDir(QStringLiteral("dead")), true, {}, false, false, nullptr);
        DownloadTask *task = engine->task(id);
        QCOMPARE(task->fileName, QStringLiteral("Magnet Torrent"));
        EngineTestAccess::tick(*engine);
        engine->pauseTask(id);
        EngineTestAccess::tick(*engine);
        engine->resumeTask(id);
        EngineTestAccess::tick(*engine);
        QCOMPARE(task->status, int(DownloadTask::Downloading));
        EngineTestAccess::tick(*engine);
        QCOMPARE(task->status, int(DownloadTask::Failed));
        QVERIFY(task->errorText.startsWith(QStringLiteral("Could not fetch torrent metadata")));
        QCOMPARE(rec.finishedResult(id), 0);
        QVERIFY(
            waitFor([&] { return bool(handleOf(*engine, id).status().flags & lt::torrent_flags::paused); }));
        EngineTestAccess::tick(*engine);
        QCOMPARE(rec.eventsFor(id).filter(QStringLiteral("finished")).size(), 1);
    }

    // A fresh import of a torrent a task already runs takes the torrent over under a new name;
    // the old task is left Paused with no rates, stored and announced.
    void freshImportDetachesTheOldTask()
    {
        auto db = freshStore();
        SeedingHost host;
        auto engine = makeEngine(db.get(), &host);
        const QString magnet
            = QStringLiteral("magnet:?xt=urn:btih:%1&dn=again").arg(QString(40, QLatin1Char('8')));
        const QString dir = downloadDir(QStringLiteral("again"));
        const qint64 old = engine->addTorrentTask(magnet, dir, true, {}, false, false, nullptr);
        QVERIFY(QDir().mkpath(QDir(dir).filePath(QStringLiteral("again"))));
        engine->task(old)->speed = 1000;
        QSignalSpy state(engine.get(), &DownloadEngine::taskStateChanged);
        bool created = false;
        const qint64 fresh = engine->addTorrentTask(magnet, dir, true, {}, false, true, &created);
        QVERIFY(created);
        QVERIFY(fresh != old);
        QVERIFY(engine->task(fresh)->fileName != QStringLiteral("again"));
        QCOMPARE(engine->task(old)->status, int(DownloadTask::Paused));
        QCOMPARE(engine->task(old)->speed, 0.0);
        QVERIFY(!engine->torrentSession()->torrentHandles.contains(old));
        QVERIFY(state.contains(QVariantList { old }));
        std::unique_ptr<DownloadTask> stored(db->loadTask(old));
        QVERIFY(stored);
        QCOMPARE(stored->status, int(DownloadTask::Paused));
    }

    // The sequential choice lives in the resume data: the next run adds the torrent in order again.
    void sequentialSurvivesARestart()
    {
        const QString name = QStringLiteral("inorder.bin");
        const QString torrentFile = m_dir.filePath(QStringLiteral("inorder.torrent"));
        TorrentSeeder seeder;
        QVERIFY(seeder.seed(seedDir(), name, { 300000 }, torrentFile));
        auto db = freshStore();
        SeedingHost host;
        qint64 id = 0;
        {
            auto engine = makeEngine(db.get(), &host);
            id = engine->addTorrentTask(torrentFile, downloadDir(name), true, {}, true, false, nullptr);
            QVERIFY(bool(handleOf(*engine, id).flags() & lt::torrent_flags::sequential_download));
            db->saveTask(engine->task(id));
        }
        std::unique_ptr<DownloadTask> stored(db->loadTask(id));
        QVERIFY(!stored->resumeData.isEmpty());
        QVERIFY(!stored->sequentialDownload);
        auto engine = makeEngine(db.get(), &host);
        engine->adoptTask(stored.release());
        QVERIFY(engine->task(id)->sequentialDownload);
        QVERIFY(bool(handleOf(*engine, id).flags() & lt::torrent_flags::sequential_download));
    }

    // A storage error fails the task once, with the library's reason, and stops the torrent.
    void torrentErrorFailsTheTask()
    {
        const QString name = QStringLiteral("blocked.bin");
        TorrentSeeder seeder;
        QVERIFY(seeder.seed(seedDir(), name, { 500000 }, m_dir.filePath(QStringLiteral("blocked.torrent"))));
        auto db = freshStore();
        SeedingHost host;
        auto engine = makeEngine(db.get(), &host);
        EngineRecorder rec(engine.get());
        const QString dir = downloadDir(name);
        // A folder where the file has to go: libtorrent cannot write it.
        QVERIFY(QDir().mkpath(QDir(dir).filePath(name + QStringLiteral("/x"))));
        const qint64 id = engine->addTorrentTask(seeder.magnet(), dir, true, {}, false, false, nullptr);
        QVERIFY(rec.waitFinished(id, 60000));
        QCOMPARE(rec.finishedResult(id), 0);
        DownloadTask *task = engine->task(id);
        QCOMPARE(task->status, int(DownloadTask::Failed));
        QVERIFY2(task->errorText.startsWith(QStringLiteral("Torrent error: ")), qPrintable(task->errorText));
        QVERIFY(
            waitFor([&] { return bool(handleOf(*engine, id).status().flags & lt::torrent_flags::paused); }));
        for (int i = 0; i < 8; ++i)
            EngineTestAccess::tick(*engine);
        QCOMPARE(rec.eventsFor(id).filter(QStringLiteral("finished")).size(), 1);
        std::unique_ptr<DownloadTask> stored(db->loadTask(id));
        QCOMPARE(stored->status, int(DownloadTask::Failed));
    }
};

QV_TEST_MAIN(TestTorrentSession)

#include "tst_torrent_session.moc"
