/*
 * Tests how DownloadEngine writes and reads a task's ".part.meta" side file, a compact JSON object
 * with the task id, the total size, range support and one entry per segment. Fixture registers one
 * task in a fresh folder so saveSessionMeta and loadSessionMeta can be called directly, and
 * sideFile and seg build hand-written side files. The cases cover a full round trip, background
 * writes racing removal and reads, recording only the durable bytes of a live transfer, unusable
 * files that must leave the task untouched, and clamping each segment's recorded progress to the
 * bytes its data file holds.
 */
#include "enginetestaccess.h"
#include "testenv.h"

#include "engine/downloadengine.h"
#include "engine/downloadworker.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace qv::test;

namespace {

constexpr qint64 MiB = 1048576;

struct Fixture
{
    DownloadEngine engine;
    DownloadTask *task = new DownloadTask;
    QString dir;

    // Each id gets its own folder under the app data dir, emptied first so files from an earlier
    // run cannot be loaded.
    explicit Fixture(qint64 id = 7)
    {
        dir = appDataDir() + QStringLiteral("/side-%1").arg(id);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        task->id = id;
        task->fileName = QStringLiteral("movie.mkv");
        task->savePath = dir;
        EngineTestAccess::register_(engine, task);
    }
    // The side file sits beside the download: its full path plus ".part.meta".
    QString meta() const { return task->fullPath() + QStringLiteral(".part.meta"); }
    void writeMeta(const QByteArray &json) const { QVERIFY(writeAll(meta(), json)); }
    // Creates or truncates the file and resizes it to size bytes, giving the loader a data file of
    // that length to measure.
    void makeFile(const QString &path, qint64 size) const
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(size));
    }
};

// Builds a side file for task 7 of 20 MiB with range support; keys in extra are added and replace
// base keys of the same name.
QByteArray sideFile(const QJsonArray &segments, const QJsonObject &extra = {})
{
    QJsonObject o { { QStringLiteral("id"), 7 }, { QStringLiteral("totalBytes"), 20 * MiB },
        { QStringLiteral("supportsRanges"), true }, { QStringLiteral("segments"), segments } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// One segment entry with an inclusive end; retryCount is always 2 here.
QJsonObject seg(qint64 start, qint64 end, qint64 done, bool audio = false)
{
    return { { QStringLiteral("start"), start }, { QStringLiteral("end"), end },
        { QStringLiteral("downloaded"), done }, { QStringLiteral("isAudio"), audio },
        { QStringLiteral("retryCount"), 2 } };
}

} // namespace

class TestEngineSideFile : public QObject
{
    Q_OBJECT
private slots:
    void roundTripIsCompactAndAtomic()
    {
        Fixture f;
        f.task->totalBytes = 20 * MiB;
        f.task->httpValidator = QStringLiteral("\"abc\"");
        // 20 MiB is planned into eight segments, as the reload below checks.
        f.task->segments = DownloadEngine::planSegments(20 * MiB, true, false);
        f.task->segments.at(1)->downloaded = 3 * MiB;
        f.task->segments.at(1)->retryCount = 4;
        // The .part is full size, so the loader finds segment 1's 3 MiB on disk and keeps it.
        f.makeFile(f.task->fullPath() + QStringLiteral(".part"), 20 * MiB);
        f.engine.saveSessionMeta(f.task);
        const QByteArray raw = readAll(f.meta());
        // Compact JSON: no newline and no space anywhere, the quoted validator included.
        QVERIFY(!raw.contains('\n') && !raw.contains(' '));
        QCOMPARE(QDir(f.dir).entryList(QDir::Files).size(), 2); // no temporary file left beside it

        // Clearing segments and size first makes every value checked below come from the file.
        f.task->clearSegments();
        f.task->totalBytes = 0;
        QVERIFY(f.engine.loadSessionMeta(f.task));
        QCOMPARE(f.task->segments.size(), 8);
        QCOMPARE(f.task->segments.at(1)->downloaded, 3 * MiB);
        QCOMPARE(f.task->segments.at(1)->retryCount, 4);
        // Ends are inclusive, so the last segment ends one byte before 20 MiB.
        QCOMPARE(f.task->segments.at(7)->end, 20 * MiB - 1);
        // The task's total is rebuilt as the sum of its segments; only segment 1 has progress.
        QCOMPARE(f.task->downloaded, 3 * MiB);
        QCOMPARE(f.task->totalBytes, 20 * MiB);
        QCOMPARE(f.task->httpValidator, QStringLiteral("\"abc\""));
        // The codec property was never set: written and read back as an empty string.
        QCOMPARE(f.task->property("videoCodec"), QVariant(QString()));
    }

    // The tick writes side files in the background. Whatever order the writer thread and the
    // engine meet in, a removed side file stays removed, a save that must land now is not
    // overwritten by an older one still waiting, and a read sees the newest contents.
    void backgroundWritesKeepTheirOrder()
    {
        Fixture f;
        f.task->segments = DownloadEngine::planSegments(20 * MiB, true, false);
        f.makeFile(f.task->fullPath() + QStringLiteral(".part"), 20 * MiB);
        // Reads segment 0's downloaded value from the file now on disk.
        const auto recorded = [&f] {
            return QJsonDocument::fromJson(readAll(f.meta()))
                .object()
                .value(QStringLiteral("segments"))
                .toArray()
                .at(0)
                .toObject()
                .value(QStringLiteral("downloaded"))
                .toInteger();
        };
        // Forty rounds give the writer thread many chances to meet the engine in a different
        // order.
        for (int round = 0; round < 40; ++round) {
            f.task->segments.at(0)->downloaded = MiB;
            // The true argument asks for a background write; the removal right after must win even
            // if that write has not run yet.
            f.engine.saveSessionMeta(f.task, true);
            f.engine.removeSideFile(f.task->fullPath());
            EngineTestAccess::flushSideFiles(f.engine);
            QVERIFY2(!QFile::exists(f.meta()), "a waiting write brought back a removed side file");

            // A background save of 1 MiB is followed by a direct save of 2 MiB; after the flush
            // the file must hold 2 MiB, not the older value.
            f.engine.saveSessionMeta(f.task, true);
            f.task->segments.at(0)->downloaded = 2 * MiB;
            f.engine.saveSessionMeta(f.task);
            EngineTestAccess::flushSideFiles(f.engine);
            QCOMPARE(recorded(), 2 * MiB);

            // Saved in the background with 3 MiB and read back at once without a flush, the load
            // must still see 3 MiB.
            f.task->segments.at(0)->downloaded = 3 * MiB;
            f.engine.saveSessionMeta(f.task, true);
            f.task->clearSegments();
            QVERIFY(f.engine.loadSessionMeta(f.task));
            QCOMPARE(f.task->segments.at(0)->downloaded, 3 * MiB);
        }
    }

    void onlyDurableBytesAreRecorded()
    {
        Fixture f;
        f.task->segments = DownloadEngine::planSegments(40 * MiB, true, false);
        f.task->segments.at(2)->downloaded = 9 * MiB;
        f.task->segments.at(3)->downloaded = 2 * MiB;
        // A live transfer of segment 2 that has made 8 MiB durable so far.
        auto *worker = new DownloadWorker(7, 2, QString(), QString(), 0, 0, QString(), QString(), nullptr,
            nullptr, nullptr, &f.engine, 8 * MiB, &f.task->fileMutex);
        // With the worker listed under task 7, the save takes segment 2's progress from it: 8 MiB,
        // not the 9 MiB on the segment; segment 3 has no worker and keeps its 2 MiB.
        EngineTestAccess::listWorker(f.engine, 7, worker);
        f.engine.saveSessionMeta(f.task);
        const QJsonArray segs
            = QJsonDocument::fromJson(readAll(f.meta())).object().value(QStringLiteral("segments")).toArray();
        QCOMPARE(segs.at(2).toObject().value(QStringLiteral("downloaded")).toInteger(), 8 * MiB);
        QCOMPARE(segs.at(3).toObject().value(QStringLiteral("downloaded")).toInteger(), 2 * MiB);
    }

    void unusableFilesLeaveTaskUntouched_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("present");
        // Each row's content is written as the side file unless present is false.
        QTest::newRow("no file") << QByteArray() << false;
        QTest::newRow("invalid json") << QByteArray("{\"segments\": [") << true;
        QTest::newRow("array") << QByteArray("[1,2]") << true;
        QTest::newRow("empty file") << QByteArray("") << true;
        QTest::newRow("another task's file")
            << QByteArray("{\"id\":8,\"totalBytes\":5,\"segments\":[]}") << true;
        QTest::newRow("stream path outside the download") << QByteArray(
            "{\"id\":7,\"isVideoDownload\":true,\"tempVideoPath\":\"/etc/passwd\",\"segments\":[]}")
                                                          << true;
    }
    void unusableFilesLeaveTaskUntouched()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, present);
        Fixture f;
        if (present)
            f.writeMeta(content);
        // Values a wrong load would overwrite: 99 bytes in one segment with 5 bytes done.
        f.task->totalBytes = 99;
        f.task->segments = DownloadEngine::planSegments(99, false, false);
        f.task->segments.first()->downloaded = 5;
        // The engine warns for the file with id 8 and for the one whose stream path lies outside
        // the folder; those rows declare the warning as expected, matched through their contents.
        if (content.contains("another") || content.contains("passwd") || content.contains("\"id\":8"))
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("^\\[DownloadEngine\\] task 7 ignores")));
        // Every row fails and leaves those three values as they were; a null task fails as well.
        QVERIFY(!f.engine.loadSessionMeta(f.task));
        QCOMPARE(f.task->totalBytes, qint64(99));
        QCOMPARE(f.task->segments.size(), 1);
        QCOMPARE(f.task->segments.first()->downloaded, qint64(5));
        QVERIFY(!f.engine.loadSessionMeta(nullptr));
    }

    void emptyObjectClearsResumeFields()
    {
        Fixture f;
        f.task->totalBytes = 10;
        f.task->audioUrl = QStringLiteral("http://127.0.0.1/a");
        f.task->segments = DownloadEngine::planSegments(10, false, false);
        // An empty object loads successfully and resets every resume field to its default,
        // whatever the task held before.
        f.writeMeta("{}");
        QVERIFY(f.engine.loadSessionMeta(f.task));
        QCOMPARE(f.task->totalBytes, qint64(0));
        QVERIFY(!f.task->supportsRanges);
        QVERIFY(f.task->audioUrl.isEmpty());
        QVERIFY(f.task->segments.isEmpty());
        QCOMPARE(f.task->downloaded, qint64(0));
    }

    void progressIsClampedToWhatIsOnDisk_data()
    {
        QTest::addColumn<qint64>("fileSize"); // -1: no data file
        QTest::addColumn<QList<qint64>>("starts");
        QTest::addColumn<QList<qint64>>("recorded");
        QTest::addColumn<QList<qint64>>("loaded");
        QTest::addColumn<int>("warnings");
        // Each segment spans 5 MiB from its start, and its extent on disk is the file size minus
        // the start, never below 0: here 14 − 10 = 4 MiB, so 10 MiB recorded clamps to 4 MiB with
        // one warning.
        QTest::newRow("shorter file") << 14 * MiB << QList<qint64> { 10 * MiB } << QList<qint64> { 10 * MiB }
                                      << QList<qint64> { 4 * MiB } << 1;
        // No file means nothing on disk: the segments recording 1 and 2 MiB clamp to 0 and warn,
        // the one recording 0 does not.
        QTest::newRow("missing file") << qint64(-1) << QList<qint64> { 0, 5 * MiB, 10 * MiB }
                                      << QList<qint64> { MiB, 0, 2 * MiB } << QList<qint64> { 0, 0, 0 } << 2;
        // A start of 3 MiB lies past the 2 MiB file, so the extent is 0 and 1 MiB clamps to 0.
        QTest::newRow("start beyond end")
            << 2 * MiB << QList<qint64> { 3 * MiB } << QList<qint64> { MiB } << QList<qint64> { 0 } << 1;
        // Negative progress becomes 0 without a warning.
        QTest::newRow("negative progress")
            << 20 * MiB << QList<qint64> { 0 } << QList<qint64> { -500 } << QList<qint64> { 0 } << 0;
        // Written as 1.0e3 by the replace below and read as 1000 bytes, well inside the file, so
        // no warning.
        QTest::newRow("fraction and exponent")
            << 20 * MiB << QList<qint64> { 0 } << QList<qint64> { -7 } << QList<qint64> { 1000 } << 0;
    }
    void progressIsClampedToWhatIsOnDisk()
    {
        QFETCH(qint64, fileSize);
        QFETCH(QList<qint64>, starts);
        QFETCH(QList<qint64>, recorded);
        QFETCH(QList<qint64>, loaded);
        QFETCH(int, warnings);
        Fixture f;
        if (fileSize >= 0)
            f.makeFile(f.task->fullPath() + QStringLiteral(".part"), fileSize);
        QJsonArray segs;
        for (int i = 0; i < starts.size(); ++i)
            segs.append(seg(starts.at(i), starts.at(i) + 5 * MiB - 1, recorded.at(i)));
        QByteArray json = sideFile(segs);
        // QJsonObject writes the qint64 as a plain integer, so the exponent form is spliced into
        // the text.
        if (QByteArray(QTest::currentDataTag()) == "fraction and exponent")
            json.replace("\"downloaded\":-7", "\"downloaded\":1.0e3");
        f.writeMeta(json);
        // One expected clamp warning per count; failOnWarning then fails the test on any further
        // PL-B warning.
        for (int i = 0; i < warnings; ++i)
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(QStringLiteral("^\\[DownloadEngine\\] PL-B: task 7 segment \\d+ recorded "
                                                  "offset \\d+ exceeds on-disk extent \\d+ - clamping\\.$")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("PL-B")));
        QVERIFY(f.engine.loadSessionMeta(f.task));
        qint64 sum = 0;
        for (int i = 0; i < loaded.size(); ++i) {
            QCOMPARE(f.task->segments.at(i)->downloaded, loaded.at(i));
            sum += loaded.at(i);
        }
        // The task's total is the sum of the clamped values.
        QCOMPARE(f.task->downloaded, sum);
    }

    void streamSegmentsMeasureTheirOwnFiles()
    {
        Fixture f;
        const QString video = f.task->fullPath() + QStringLiteral(".video");
        const QString audio = f.task->fullPath() + QStringLiteral(".audio");
        f.makeFile(video, 8 * MiB);
        f.makeFile(audio, MiB);
        f.makeFile(f.task->fullPath() + QStringLiteral(".part"), 100 * MiB); // must not be looked at
        // The video segment records 9 MiB of a 10 MiB range and the audio segment 2 MiB, both more
        // than their files hold.
        QJsonArray segs { seg(0, 10 * MiB - 1, 9 * MiB), seg(0, 2 * MiB - 1, 2 * MiB, true) };
        f.writeMeta(sideFile(segs,
            { { QStringLiteral("isVideoDownload"), true },
                { QStringLiteral("audioUrl"), QStringLiteral("http://127.0.0.1/a") },
                { QStringLiteral("tempVideoPath"), video }, { QStringLiteral("tempAudioPath"), audio } }));
        // 9437184 and 8388608 are 9 and 8 MiB, and 2097152 and 1048576 are 2 and 1 MiB: each
        // segment is measured against its own file, while the 100 MiB .part would have left both
        // values unclamped.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                QStringLiteral("PL-B: task 7 segment 0 .* 9437184 exceeds on-disk extent 8388608")));
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                QStringLiteral("PL-B: task 7 segment 1 .* 2097152 exceeds on-disk extent 1048576")));
        QVERIFY(f.engine.loadSessionMeta(f.task));
        QCOMPARE(f.task->segments.at(0)->downloaded, 8 * MiB);
        QCOMPARE(f.task->segments.at(1)->downloaded, MiB);
        // The audio path recorded in the side file is taken over by the task.
        QCOMPARE(f.task->tempAudioPath, audio);
    }
};

QV_TEST_MAIN(TestEngineSideFile)
#include "tst_engine_sidefile.moc"
