// Running downloads as a whole: how far the resume side file keeps up with every connection
// when the program ends mid-way, and speed limits changed while the transfers run.

#include "enginerecorder.h"
#include "storefixture.h"
#include "testenv.h"
#include "testhttpserver.h"
#include "transferharness.h"

#include "engine/downloadengine.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <numeric>

using namespace qv::test;

namespace {

const QString kDirGroup = QStringLiteral("dl");

QList<qint64> segmentBytes(const DownloadTask *task)
{
    QList<qint64> bytes;
    if (task) {
        for (const DownloadTask::Segment *seg : task->segments)
            bytes << seg->downloaded;
    }
    return bytes;
}

// What each segment of a download had received, sampled over time.
class SegmentLog
{
public:
    void add(qint64 ms, const QList<qint64> &bytes)
    {
        if (!bytes.isEmpty())
            m_samples.append({ ms, bytes });
    }
    bool isEmpty() const { return m_samples.isEmpty(); }
    QList<qint64> last() const { return m_samples.isEmpty() ? QList<qint64>() : m_samples.last().second; }
    // The last sample taken at or before `ms`; zeros before the first one.
    QList<qint64> at(qint64 ms) const
    {
        QList<qint64> found;
        for (const auto &sample : m_samples) {
            if (sample.first > ms)
                break;
            found = sample.second;
        }
        if (found.isEmpty() && !m_samples.isEmpty())
            found = QList<qint64>(m_samples.first().second.size(), 0);
        return found;
    }
    qint64 totalAt(qint64 ms) const
    {
        const QList<qint64> bytes = at(ms);
        return std::accumulate(bytes.cbegin(), bytes.cend(), qint64(0));
    }
    // True once every segment has received at least `bytes`.
    bool everySegmentPast(qint64 bytes) const
    {
        const QList<qint64> latest = last();
        return !latest.isEmpty() && *std::min_element(latest.cbegin(), latest.cend()) >= bytes;
    }

private:
    QList<QPair<qint64, QList<qint64>>> m_samples;
};

struct Recorded
{
    QList<qint64> start;
    QList<qint64> done;
    qint64 total() const { return std::accumulate(done.cbegin(), done.cend(), qint64(0)); }
};

Recorded readSideFile(const QString &path)
{
    Recorded r;
    const QJsonArray segs
        = QJsonDocument::fromJson(readAll(path)).object().value(QStringLiteral("segments")).toArray();
    for (const QJsonValue &v : segs) {
        r.start << v.toObject().value(QStringLiteral("start")).toInteger();
        r.done << v.toObject().value(QStringLiteral("downloaded")).toInteger();
    }
    return r;
}

// What each segment had `behindMs` before `atMs`, less `slack` bytes (for a busy machine).
QList<qint64> receivedBefore(const SegmentLog &log, qint64 atMs, qint64 behindMs, qint64 slack)
{
    QList<qint64> bytes = log.at(atMs - behindMs);
    for (qint64 &b : bytes)
        b -= slack;
    return bytes;
}

// Empty when every segment's recorded progress is at least `atLeast`, and every recorded byte is
// in the data file with the content the server sent; else what is wrong.
QString checkRecorded(
    const Recorded &recorded, const QList<qint64> &atLeast, const QString &dataFile, quint64 seed)
{
    if (recorded.done.size() != atLeast.size())
        return QStringLiteral("%1 segments recorded, %2 running")
            .arg(recorded.done.size())
            .arg(atLeast.size());
    QFile data(dataFile);
    if (!data.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + dataFile;
    for (int i = 0; i < atLeast.size(); ++i) {
        if (recorded.done.at(i) < atLeast.at(i)) {
            QStringList all;
            for (qint64 done : recorded.done)
                all << QString::number(done);
            return QStringLiteral("segment %1 recorded %2 bytes, expected at least %3 (all recorded: %4)")
                .arg(i)
                .arg(recorded.done.at(i))
                .arg(atLeast.at(i))
                .arg(all.join(QLatin1Char(' ')));
        }
        data.seek(recorded.start.at(i));
        if (data.read(recorded.done.at(i))
            != TestHttpServer::content(seed, recorded.start.at(i), recorded.done.at(i)))
            return QStringLiteral("segment %1 recorded %2 bytes the file does not hold")
                .arg(i)
                .arg(recorded.done.at(i));
    }
    return QString();
}

} // namespace

class TestEngineTransfer : public QObject
{
    Q_OBJECT
    TestHttpServer server;

    // 8 connections of 3 MiB each at 400 kB/s each.
    static constexpr qint64 kSize = 24 * MiB;
    static constexpr qint64 kRate = 400000;
    static constexpr quint64 kSeed = 41;

    QString throttledUrl(const QString &name) const
    {
        return server.url(
            QStringLiteral("/%1?size=%2&seed=%3&rate=%4").arg(name).arg(kSize).arg(kSeed).arg(kRate));
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }

    // The side file of a running download follows every connection within about two seconds, and
    // destroying the engine mid-way (as quitting does) leaves one that is no older; a new engine
    // then fetches only the rest.
    void sideFileFollowsEveryConnection()
    {
        auto db = freshStore();
        const QString dir = freshDir(kDirGroup, QStringLiteral("destroyed"));
        const QString url = throttledUrl(QStringLiteral("d.bin"));
        const QString part = dir + QStringLiteral("/d.bin.part");
        const QString meta = dir + QStringLiteral("/d.bin.part.meta");

        auto engine = std::make_unique<DownloadEngine>();
        engine->setDatabase(db.get());
        QObject::connect(engine.get(), &DownloadEngine::taskStateChanged, engine.get(), [&](qint64 taskId) {
            if (DownloadTask *t = engine->task(taskId))
                db->saveTask(t);
        });
        const qint64 id = engine->addTask(url, QString(), dir, false);
        db->saveTask(engine->task(id));
        QElapsedTimer clock;
        clock.start();
        SegmentLog log;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, &sampler,
            [&] { log.add(clock.elapsed(), segmentBytes(engine->task(id))); });
        sampler.start(50);
        engine->startTask(id);

        // Every connection has been receiving for about four seconds.
        QTRY_VERIFY_WITH_TIMEOUT(log.everySegmentPast(4 * kRate), 60000);
        QCOMPARE(log.last().size(), 8);
        QCOMPARE(engine->task(id)->status, int(DownloadTask::Downloading));
        // At most about two seconds behind, with a second's worth of bytes allowed for a busy machine.
        const QString running = checkRecorded(
            readSideFile(meta), receivedBefore(log, clock.elapsed(), 2000, kRate), part, kSeed);
        QVERIFY2(running.isEmpty(), qPrintable(running));

        // Quitting tears the engine down without telling the store (the controller disconnects
        // first). The transfers' ends force everything to disk, and the side file then records
        // at least what the engine had counted.
        sampler.stop();
        const QList<qint64> counted = log.last();
        QObject::disconnect(engine.get(), &DownloadEngine::taskStateChanged, nullptr, nullptr);
        {
            WarningCapture interruptedTransfers;
            engine.reset();
        }
        const Recorded recorded = readSideFile(meta);
        const QString destroyed = checkRecorded(recorded, counted, part, kSeed);
        QVERIFY2(destroyed.isEmpty(), qPrintable(destroyed));

        // What start-up recovery does with a download the last run left active, then a resume.
        std::unique_ptr<DownloadTask> stored(db->loadTask(id));
        stored->status = DownloadTask::Paused;
        db->saveTask(stored.get());
        server.clearLog();
        DownloadEngine second;
        second.setDatabase(db.get());
        EngineRecorder rec(&second);
        second.startTask(id);
        QVERIFY(rec.waitFinished(id, 60000));
        QCOMPARE(rec.finishedResult(id), 1);
        QCOMPARE(TestHttpServer::fileSha256Hex(dir + QStringLiteral("/d.bin")),
            TestHttpServer::sha256Hex(kSize, kSeed));
        QCOMPARE(server.rangedBytesRequested(), kSize - recorded.total());
    }

    // A process killed without warning leaves a side file at most about two seconds behind each of
    // its connections; the next run fetches only the rest.
    void killedProcessLosesAtMostTwoSeconds()
    {
        const QString child = QCoreApplication::applicationDirPath() + QStringLiteral("/qv-engine-child");
        QVERIFY(QFile::exists(child));
        wipeAppData();
        const QString dir = freshDir(kDirGroup, QStringLiteral("killed"));
        const QString url = throttledUrl(QStringLiteral("k.bin"));
        const QString part = dir + QStringLiteral("/k.bin.part");
        const QString meta = dir + QStringLiteral("/k.bin.part.meta");

        QElapsedTimer clock;
        clock.start();
        SegmentLog log;
        QProcess p;
        QObject::connect(&p, &QProcess::readyReadStandardOutput, &p, [&] {
            while (p.canReadLine()) {
                const QList<QByteArray> words = p.readLine().trimmed().split(' ');
                if (words.first() != "segments")
                    continue;
                QList<qint64> bytes;
                for (qsizetype i = 1; i < words.size(); ++i)
                    bytes << words.at(i).toLongLong();
                log.add(clock.elapsed(), bytes);
            }
        });
        p.start(child, { url, dir, QStringLiteral("--segments") });
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(log.everySegmentPast(4 * kRate), 60000);
        QCOMPARE(log.last().size(), 8);
        const qint64 killedAt = clock.elapsed();
        p.kill();
        QVERIFY(p.waitForFinished(5000));

        const Recorded recorded = readSideFile(meta);
        const QString problem
            = checkRecorded(recorded, receivedBefore(log, killedAt, 2000, kRate), part, kSeed);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        server.clearLog();
        QProcess resume;
        resume.start(child, { url, dir });
        QVERIFY(resume.waitForFinished(60000));
        QCOMPARE(resume.exitCode(), 0);
        QCOMPARE(TestHttpServer::fileSha256Hex(dir + QStringLiteral("/k.bin")),
            TestHttpServer::sha256Hex(kSize, kSeed));
        QCOMPARE(server.rangedBytesRequested(), kSize - recorded.total());
    }

    // A cap set while 16 connections run unlimited takes hold within a couple of seconds at about
    // the capped rate, and lifting it brings the speed back; for the global cap and a task's own.
    void capChangedMidTransfer_data()
    {
        QTest::addColumn<bool>("global");
        QTest::newRow("global cap") << true;
        QTest::newRow("task cap") << false;
    }
    void capChangedMidTransfer()
    {
        QFETCH(bool, global);
        constexpr qint64 cap = 100 * KiB;
        const qint64 size = 160 * MiB; // 16 parts
        WarningCapture interruptedTransfers; // the engine's end stops them
        DownloadEngine engine;
        const QString dir = freshDir(kDirGroup, QStringLiteral("cap"));
        const qint64 id = engine.addTask(
            server.url(QStringLiteral("/c.bin?size=%1&seed=5&rate=1000000").arg(size)), QString(), dir, true);
        QElapsedTimer clock;
        clock.start();
        SegmentLog log;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, &sampler,
            [&] { log.add(clock.elapsed(), segmentBytes(engine.task(id))); });
        sampler.start(50);
        QTRY_VERIFY_WITH_TIMEOUT(log.last().size() == 16 && log.everySegmentPast(256 * KiB), 60000);

        const auto setCap = [&](qint64 bytesPerSecond) {
            if (global)
                engine.setSpeedLimit(bytesPerSecond);
            else
                engine.task(id)->speedLimitBps.store(bytesPerSecond);
        };
        // Bytes per second between two moments, from the samples.
        const auto rate = [&](qint64 from, qint64 to) {
            return double(log.totalAt(to) - log.totalAt(from)) * 1000.0 / double(to - from);
        };

        setCap(cap);
        const qint64 capped = clock.elapsed();
        QTest::qWait(6000);
        const double cappedRate = rate(capped + 2000, capped + 6000);
        qInfo("capped at %lld B/s: %.0f B/s", cap, cappedRate);
        QCOMPARE(engine.task(id)->status, int(DownloadTask::Downloading));
        QVERIFY2(cappedRate >= 0.3 * double(cap) && cappedRate <= 3.0 * double(cap),
            qPrintable(QStringLiteral("%1 B/s under a cap of %2 B/s").arg(cappedRate).arg(cap)));

        setCap(0);
        const qint64 lifted = clock.elapsed();
        QTest::qWait(3000);
        const double freeRate = rate(lifted + 1000, lifted + 3000);
        qInfo("cap lifted: %.0f B/s", freeRate);
        QVERIFY2(
            freeRate >= 10.0 * double(cap), qPrintable(QStringLiteral("%1 B/s without a cap").arg(freeRate)));
        QCOMPARE(engine.task(id)->status, int(DownloadTask::Downloading));
    }
};

QV_TEST_MAIN(TestEngineTransfer)
#include "tst_engine_transfer.moc"
