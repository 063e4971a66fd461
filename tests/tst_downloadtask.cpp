#include "testenv.h"

#include "tasks/downloadtask.h"

class TestDownloadTask : public QObject
{
    Q_OBJECT
private slots:
    void humanSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << qint64(-1) << QStringLiteral("\u2014");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 B");
        QTest::newRow("512") << qint64(512) << QStringLiteral("512 B");
        QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("1024") << qint64(1024) << QStringLiteral("1.0 KB");
        QTest::newRow("1536") << qint64(1536) << QStringLiteral("1.5 KB");
        QTest::newRow("1048575") << qint64(1048575) << QStringLiteral("1024.0 KB");
        QTest::newRow("1 MiB") << qint64(1048576) << QStringLiteral("1.0 MB");
        QTest::newRow("1073741823") << qint64(1073741823) << QStringLiteral("1024.0 MB");
        QTest::newRow("1 GiB") << qint64(1073741824) << QStringLiteral("1.00 GB");
        QTest::newRow("5 TiB in GB") << qint64(5) * 1024 * 1073741824 << QStringLiteral("5120.00 GB");
    }
    void humanSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(DownloadTask::humanSize(bytes), text);
    }

    void humanSpeed_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << QStringLiteral("\u2014");
        QTest::newRow("negative") << -5.0 << QStringLiteral("\u2014");
        QTest::newRow("small") << 512.4 << QStringLiteral("512 B/s");
        QTest::newRow("rounds up to 1024 B/s") << 1023.6 << QStringLiteral("1024 B/s");
        QTest::newRow("1 KiB") << 1024.0 << QStringLiteral("1.0 KB/s");
        QTest::newRow("1 MiB") << 1048576.0 << QStringLiteral("1.00 MB/s");
        QTest::newRow("gigabytes stay MB/s") << 3.0 * 1073741824.0 << QStringLiteral("3072.00 MB/s");
    }
    void humanSpeed()
    {
        QFETCH(double, rate);
        QFETCH(QString, text);
        QCOMPARE(DownloadTask::humanSpeed(rate), text);
    }

    void humanEta_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown") << qint64(-1) << QStringLiteral("\u2014");
        QTest::newRow("0") << qint64(0) << QStringLiteral("0s");
        QTest::newRow("59") << qint64(59) << QStringLiteral("59s");
        QTest::newRow("60") << qint64(60) << QStringLiteral("1m 0s");
        QTest::newRow("3599") << qint64(3599) << QStringLiteral("59m 59s");
        QTest::newRow("3600") << qint64(3600) << QStringLiteral("1h 0m");
        QTest::newRow("90061 uncapped hours") << qint64(90061) << QStringLiteral("25h 1m");
    }
    void humanEta()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(DownloadTask::humanEta(seconds), text);
    }

    void sanitizeFilename_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        const QString stem250 = QString(246, QLatin1Char('a'));
        const QString noDot250 = QString(250, QLatin1Char('b'));
        const QString longExt = QString(237, QLatin1Char('c')) + QStringLiteral(".abcdefghijkl"); // ext 13 with dot
        const QString ext12 = QString(239, QLatin1Char('d')) + QStringLiteral(".abcdefghijk");    // ext 12 with dot
        const QString con200 = QStringLiteral("CON.") + QString(196, QLatin1Char('e'));

        QTest::newRow("empty") << QString() << QStringLiteral("download.bin");
        QTest::newRow("blanks") << QStringLiteral("   ") << QStringLiteral("download.bin");
        QTest::newRow("dots") << QStringLiteral("...") << QStringLiteral("download.bin");
        QTest::newRow("mixed separators") << QStringLiteral("C:\\dir/sub\\a:b?.txt") << QStringLiteral("a_b_.txt");
        QTest::newRow("slash last") << QStringLiteral("a\\b/c.txt") << QStringLiteral("c.txt");
        QTest::newRow("leading tab") << QStringLiteral("\tname.txt") << QStringLiteral("_name.txt");
        QTest::newRow("forbidden set") << QStringLiteral("a\"b*c<d>e|f.txt") << QStringLiteral("a_b_c_d_e_f.txt");
        QTest::newRow("unicode kept") << QStringLiteral("ملف ü.zip") << QStringLiteral("ملف ü.zip");
        QTest::newRow("con") << QStringLiteral("con") << QStringLiteral("_con");
        QTest::newRow("LPT1.txt") << QStringLiteral("LPT1.txt") << QStringLiteral("_LPT1.txt");
        QTest::newRow("CON.tar.gz") << QStringLiteral("CON.tar.gz") << QStringLiteral("_CON.tar.gz");
        QTest::newRow("NUL blank") << QStringLiteral("NUL .txt") << QStringLiteral("NUL .txt");
        QTest::newRow("COM10") << QStringLiteral("COM10") << QStringLiteral("COM10");
        QTest::newRow("COM0") << QStringLiteral("COM0") << QStringLiteral("COM0");
        QTest::newRow("dot-only ext") << QStringLiteral(".mp4") << QStringLiteral("video.mp4");
        QTest::newRow(".tar.gz") << QStringLiteral(".tar.gz") << QStringLiteral(".tar.gz");
        QTest::newRow("trailing dot blank") << QStringLiteral("name . ") << QStringLiteral("name");
        QTest::newRow("250 with .mp4") << stem250 + QStringLiteral(".mp4")
                                       << QString(196, QLatin1Char('a')) + QStringLiteral(".mp4");
        QTest::newRow("250 no dot") << noDot250 << noDot250.left(200);
        QTest::newRow("250 long ext") << longExt << longExt.left(200);
        QTest::newRow("250 ext of 12") << ext12 << QString(188, QLatin1Char('d')) + QStringLiteral(".abcdefghijk");
        QTest::newRow("CON. 200") << con200 << (QStringLiteral("_") + con200).left(200);
    }
    void sanitizeFilename()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        const QString result = DownloadTask::sanitizeFilename(input);
        QCOMPARE(result, output);
        QVERIFY(result.size() <= 200);
        // Sanitising is stable: a clean name passes through unchanged.
        QCOMPARE(DownloadTask::sanitizeFilename(result), result);
    }

    void statusString_data()
    {
        QTest::addColumn<bool>("torrent");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("downloaded");
        QTest::addColumn<QString>("text");
        const char *http[] = {"Queued", "Preparing", "Downloading", "Paused", "Reconnecting",
                              "Resuming", "Merging", "Completed", "Failed", "Cancelled"};
        for (int s = 0; s < 10; ++s)
            QTest::addRow("http %d", s) << false << s << qint64(5) << QString::fromLatin1(http[s]);
        QTest::newRow("http unknown") << false << 12 << qint64(0) << QStringLiteral("Unknown");
        const char *torrent[] = {"READY", "READY", "DOWNLOADING", "PAUSED", "READY",
                                 "READY", "READY", "COMPLETED", "PAUSED", "PAUSED"};
        for (int s = 0; s < 10; ++s)
            QTest::addRow("torrent %d", s) << true << s << qint64(5) << QString::fromLatin1(torrent[s]);
        QTest::newRow("torrent paused nothing") << true << 3 << qint64(0) << QStringLiteral("IMPORTED");
        QTest::newRow("torrent failed nothing") << true << 8 << qint64(0) << QStringLiteral("IMPORTED");
        QTest::newRow("torrent cancelled nothing") << true << 9 << qint64(0) << QStringLiteral("IMPORTED");
        QTest::newRow("torrent unknown") << true << 12 << qint64(0) << QStringLiteral("PAUSED");
    }
    void statusString()
    {
        QFETCH(bool, torrent);
        QFETCH(int, status);
        QFETCH(qint64, downloaded);
        QFETCH(QString, text);
        DownloadTask task;
        task.isTorrent = torrent;
        task.status = status;
        task.downloaded = downloaded;
        QCOMPARE(task.statusString(), text);
    }

    void videoDownloadShowsItsNotice()
    {
        DownloadTask task;
        task.status = DownloadTask::Downloading;
        task.errorText = QStringLiteral("Refreshing source");
        QCOMPARE(task.statusString(), QStringLiteral("Downloading"));
        task.isVideoDownload = true;
        QCOMPARE(task.statusString(), QStringLiteral("Refreshing source"));
    }

    void completedTorrentSeedsOnlyUnderEngineAndController()
    {
        QObject engine;
        // Only the engine under the controller makes a torrent seed; any other parent chain does not.
        DownloadTask task(&engine);
        task.isTorrent = true;
        task.status = DownloadTask::Completed;
        QCOMPARE(task.statusString(), QStringLiteral("COMPLETED"));
        DownloadTask orphan;
        orphan.isTorrent = true;
        orphan.status = DownloadTask::Completed;
        QCOMPARE(orphan.statusString(), QStringLiteral("COMPLETED"));
    }

    void segmentCompleteness_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<bool>("complete");
        QTest::newRow("all bytes") << qint64(0) << qint64(99) << qint64(100) << true;
        QTest::newRow("one short") << qint64(0) << qint64(99) << qint64(99) << false;
        QTest::newRow("offset range") << qint64(100) << qint64(199) << qint64(100) << true;
        QTest::newRow("open ended") << qint64(0) << qint64(0) << qint64(1000) << false;
        QTest::newRow("negative end") << qint64(0) << qint64(-1) << qint64(1000) << false;
    }
    void segmentCompleteness()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(qint64, done);
        QFETCH(bool, complete);
        DownloadTask::Segment seg;
        seg.start = start;
        seg.end = end;
        seg.downloaded = done;
        QCOMPARE(seg.isComplete(), complete);
    }

    void fullPathAndDefaults()
    {
        DownloadTask task;
        task.fileName = QStringLiteral("a.zip");
        QCOMPARE(task.fullPath(), QStringLiteral("a.zip"));
        task.savePath = QStringLiteral("/data/dl");
        QCOMPARE(task.fullPath(), QStringLiteral("/data/dl/a.zip"));
        QCOMPARE(task.status, int(DownloadTask::Queued));
        QCOMPARE(task.etaSeconds, qint64(-1));
        QCOMPARE(task.mergeProgress, -1);
        QVERIFY(task.supportsRanges);
        QVERIFY(task.createdAt.isValid());
        QVERIFY(!task.completedAt.isValid());
        QVERIFY(!task.property("qv_resolved").toBool());
    }
};

QV_TEST_MAIN(TestDownloadTask)
#include "tst_downloadtask.moc"
