/*
 * Drives the static helpers and a few members of DownloadTask through Qt Test, each data-driven
 * check pairing a _data slot that fills rows with a slot that fetches one row and compares. The
 * formatting helpers turn byte counts, rates and seconds into display text, with an em dash for
 * unknown values. The file-name helpers are checked against a 240-byte UTF-8 cap, reserved device
 * names, direction controls and the suffixes a download's side files use, and must give the same
 * name when applied twice. The remaining slots build DownloadTask and Segment objects directly,
 * set public fields and read back status text, completeness, paths and defaults.
 */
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
        // Negative sizes read as unknown and print an em dash instead of a number.
        QTest::newRow("negative") << qint64(-1) << QStringLiteral("\u2014");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 B");
        QTest::newRow("512") << qint64(512) << QStringLiteral("512 B");
        QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 B");
        // The unit switches at exactly 1024 bytes; below it bytes print as a whole number, from it
        // on with one decimal.
        QTest::newRow("1024") << qint64(1024) << QStringLiteral("1.0 KB");
        QTest::newRow("1536") << qint64(1536) << QStringLiteral("1.5 KB");
        // The unit is chosen before rounding: 1048575 is 1023.999 KB, still under the MB step, and
        // one decimal rounds it up to 1024.0 KB.
        QTest::newRow("1048575") << qint64(1048575) << QStringLiteral("1024.0 KB");
        QTest::newRow("1 MiB") << qint64(1048576) << QStringLiteral("1.0 MB");
        QTest::newRow("1073741823") << qint64(1073741823) << QStringLiteral("1024.0 MB");
        // Gigabytes take two decimals where KB and MB take one.
        QTest::newRow("1 GiB") << qint64(1073741824) << QStringLiteral("1.00 GB");
        // GB is the largest unit, so 5 TiB prints as 5 × 1024 = 5120.00 GB.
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
        // A rate of zero or below counts as no measured speed.
        QTest::newRow("zero") << 0.0 << QStringLiteral("\u2014");
        QTest::newRow("negative") << -5.0 << QStringLiteral("\u2014");
        QTest::newRow("small") << 512.4 << QStringLiteral("512 B/s");
        // 1023.6 is still under the KB step, so it prints whole as B/s and rounds to 1024.
        QTest::newRow("rounds up to 1024 B/s") << 1023.6 << QStringLiteral("1024 B/s");
        QTest::newRow("1 KiB") << 1024.0 << QStringLiteral("1.0 KB/s");
        QTest::newRow("1 MiB") << 1048576.0 << QStringLiteral("1.00 MB/s");
        // MB/s is the largest unit for rates: 3 GiB/s prints as 3 × 1024 = 3072.00 MB/s.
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
        // From 60 seconds the text switches to minutes and seconds.
        QTest::newRow("60") << qint64(60) << QStringLiteral("1m 0s");
        QTest::newRow("3599") << qint64(3599) << QStringLiteral("59m 59s");
        // From an hour on, seconds are dropped and only hours and minutes are shown.
        QTest::newRow("3600") << qint64(3600) << QStringLiteral("1h 0m");
        // Hours are not folded into days: 90061 s is 25 h, 1 min and 1 s, shown as 25h 1m.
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
        // The stems below are sized against the 240-byte cap: 246 plus .mp4 is 250, 237 plus a
        // 13-character extension is 250, 239 plus a 12-character extension is 251.
        const QString stem250 = QString(246, QLatin1Char('a'));
        const QString noDot250 = QString(250, QLatin1Char('b'));
        const QString longExt
            = QString(237, QLatin1Char('c')) + QStringLiteral(".abcdefghijkl"); // ext 13 with dot
        const QString ext12
            = QString(239, QLatin1Char('d')) + QStringLiteral(".abcdefghijk"); // ext 12 with dot
        const QString con200 = QStringLiteral("CON.") + QString(196, QLatin1Char('e'));
        const auto repeated = [](const QString &piece, int n) { return piece.repeated(n); };
        const QString cjk = QStringLiteral("\u4E2D"); // 3 bytes in UTF-8
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // 4 bytes, a surrogate pair
        const QString accented = QStringLiteral("e\u0301"); // a letter and its combining mark

        // An empty, blank-only or dot-only name falls back to download.bin.
        QTest::newRow("empty") << QString() << QStringLiteral("download.bin");
        QTest::newRow("blanks") << QStringLiteral("   ") << QStringLiteral("download.bin");
        QTest::newRow("dots") << QStringLiteral("...") << QStringLiteral("download.bin");
        // Both slash kinds separate directories, only the last component is kept, and each of :
        // and ? becomes an underscore.
        QTest::newRow("mixed separators")
            << QStringLiteral("C:\\dir/sub\\a:b?.txt") << QStringLiteral("a_b_.txt");
        QTest::newRow("slash last") << QStringLiteral("a\\b/c.txt") << QStringLiteral("c.txt");
        // Control characters such as a tab are replaced with an underscore, not dropped.
        QTest::newRow("leading tab") << QStringLiteral("\tname.txt") << QStringLiteral("_name.txt");
        QTest::newRow("forbidden set")
            << QStringLiteral("a\"b*c<d>e|f.txt") << QStringLiteral("a_b_c_d_e_f.txt");
        QTest::newRow("unicode kept") << QStringLiteral("ملف ü.zip") << QStringLiteral("ملف ü.zip");
        // Reserved device names get a leading underscore, with one extension, several or none, in
        // either letter case.
        QTest::newRow("con") << QStringLiteral("con") << QStringLiteral("_con");
        QTest::newRow("LPT1.txt") << QStringLiteral("LPT1.txt") << QStringLiteral("_LPT1.txt");
        QTest::newRow("CON.tar.gz") << QStringLiteral("CON.tar.gz") << QStringLiteral("_CON.tar.gz");
        // A blank before the dot keeps NUL from matching, and COM10 and COM0 are kept unchanged
        // too.
        QTest::newRow("NUL blank") << QStringLiteral("NUL .txt") << QStringLiteral("NUL .txt");
        QTest::newRow("COM10") << QStringLiteral("COM10") << QStringLiteral("COM10");
        QTest::newRow("COM0") << QStringLiteral("COM0") << QStringLiteral("COM0");
        // A name that is only a dot and a single extension gets the stem video, whereas .tar.gz
        // passes unchanged.
        QTest::newRow("dot-only ext") << QStringLiteral(".mp4") << QStringLiteral("video.mp4");
        QTest::newRow(".tar.gz") << QStringLiteral(".tar.gz") << QStringLiteral(".tar.gz");
        // Trailing blanks and dots are trimmed, here leaving name.
        QTest::newRow("trailing dot blank") << QStringLiteral("name . ") << QStringLiteral("name");

        // Cut to 240 bytes of UTF-8 between two characters, keeping an extension of up to 12.
        QTest::newRow("250 with .mp4")
            << stem250 + QStringLiteral(".mp4") << QString(236, QLatin1Char('a')) + QStringLiteral(".mp4");
        // Without an extension, or with one longer than 12 characters counting its dot, the name
        // is simply cut to its first 240 bytes.
        QTest::newRow("250 no dot") << noDot250 << noDot250.left(240);
        QTest::newRow("250 long ext") << longExt << longExt.left(240);
        // An extension of 12 characters with its dot is kept whole: 240 − 12 leaves 228 stem
        // characters.
        QTest::newRow("250 ext of 12")
            << ext12 << QString(228, QLatin1Char('d')) + QStringLiteral(".abcdefghijk");
        // The underscore brings CON. plus 196 to 201 characters, far under the cap, so nothing is
        // cut.
        QTest::newRow("CON. 200 fits") << con200 << QStringLiteral("_") + con200;
        // Each CJK character is 3 bytes: 150 of them plus .bin is 454 bytes, and 78 × 3 + 4 = 238
        // fits where 79 would make 241.
        QTest::newRow("150 CJK, 454 bytes")
            << repeated(cjk, 150) + QStringLiteral(".bin") << repeated(cjk, 78) + QStringLiteral(".bin");
        // With no extension all 240 bytes go to the stem: 80 × 3 = 240.
        QTest::newRow("100 CJK without extension") << repeated(cjk, 100) << repeated(cjk, 80);
        // A 4-byte emoji is never split: 59 × 4 + 4 = 240.
        QTest::newRow("surrogate pairs kept whole")
            << repeated(emoji, 70) + QStringLiteral(".txt") << repeated(emoji, 59) + QStringLiteral(".txt");
        // Each letter with its mark takes 1 + 2 bytes; 78 pairs plus .txt is 238, and the cut
        // falls between pairs, never between a letter and its mark.
        QTest::newRow("combining marks kept with their letter") << repeated(accented, 100)
                + QStringLiteral(".txt") << repeated(accented, 78) + QStringLiteral(".txt");
        // 239 f and the blank make exactly 240 bytes; the cut leaves a trailing blank, which is
        // then trimmed.
        QTest::newRow("cut before a blank")
            << QString(239, QLatin1Char('f')) + QStringLiteral(" ") + QString(20, QLatin1Char('g'))
            << QString(239, QLatin1Char('f'));
        QTest::newRow("240 bytes untouched") << QString(236, QLatin1Char('h')) + QStringLiteral(".iso")
                                             << QString(236, QLatin1Char('h')) + QStringLiteral(".iso");

        // Direction controls are dropped: they make a name read as something it is not.
        QTest::newRow("right-to-left override")
            << QStringLiteral("invoice\u202Etxt.exe") << QStringLiteral("invoicetxt.exe");
        // Each mark here, left-to-right and right-to-left marks, embeddings, overrides, isolates
        // and the Arabic letter mark, is removed wherever it stands.
        QTest::newRow("every direction control") << QStringLiteral(
            "a\u200Eb\u200Fc\u202Ad\u202Be\u202Cf\u202Dg\u202Eh\u2066i\u2067j\u2068k\u2069l\u061Cm.txt")
                                                 << QStringLiteral("abcdefghijklm.txt");
        // A control after the extension is dropped as well, so the extension stays last.
        QTest::newRow("override after the extension")
            << QStringLiteral("report.pdf\u202E") << QStringLiteral("report.pdf");
        // Zero-width joiner and non-joiner are not direction controls and stay, as does the blank
        // before them.
        QTest::newRow("joiners stay")
            << QString::fromUtf8("\xF0\x9F\x91\xA8\u200D\xF0\x9F\x91\xA9 \u200C.png")
            << QString::fromUtf8("\xF0\x9F\x91\xA8\u200D\xF0\x9F\x91\xA9 \u200C.png");
    }
    void sanitizeFilename()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        const QString result = DownloadTask::sanitizeFilename(input);
        QCOMPARE(result, output);
        // Checked for every row, not only the long ones: no result passes 240 bytes of UTF-8.
        QVERIFY(result.toUtf8().size() <= 240);
        QVERIFY(QString::fromUtf8(result.toUtf8()) == result); // no half of a surrogate pair
        // Sanitising is stable: a clean name passes through unchanged.
        QCOMPARE(DownloadTask::sanitizeFilename(result), result);
    }

    // Names a server proposes never end like a download's partial data or side file.
    void serverFilename_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        // The .part and .part.meta suffixes are stripped in any letter case and repeatedly,
        // leaving the name the download itself would use.
        QTest::newRow("partial data") << QStringLiteral("victim.bin.part") << QStringLiteral("victim.bin");
        QTest::newRow("side file") << QStringLiteral("victim.bin.part.meta") << QStringLiteral("victim.bin");
        QTest::newRow("upper case") << QStringLiteral("x.zip.PART") << QStringLiteral("x.zip");
        QTest::newRow("twice") << QStringLiteral("x.zip.part.part.meta") << QStringLiteral("x.zip");
        // A suffix hidden behind a direction control or a trailing dot is still found and
        // stripped.
        QTest::newRow("behind a direction control")
            << QStringLiteral("x.zip.part\u202E") << QStringLiteral("x.zip");
        QTest::newRow("behind a trailing dot") << QStringLiteral("x.zip.part.") << QStringLiteral("x.zip");
        // Stripping can leave nothing, and the fallback for a server name is then video rather
        // than download.bin.
        QTest::newRow("nothing else") << QStringLiteral(".part") << QStringLiteral("video");
        // Only a whole final .part suffix counts, so .part1 in a volume name stays.
        QTest::newRow("volume names stay")
            << QStringLiteral("movie.part1.rar") << QStringLiteral("movie.part1.rar");
        // The other rules of sanitizeFilename still apply to server names.
        QTest::newRow("ordinary name") << QStringLiteral("a:b.txt") << QStringLiteral("a_b.txt");
    }
    void serverFilename()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QCOMPARE(DownloadTask::sanitizeServerFilename(input), output);
    }

    // The list starts with the name itself, then the side-file and partial-data names derived from
    // it; a name already ending in .part or .part.meta also brings the name with that suffix
    // stripped, a.zip in both cases.
    void namesSharingFiles()
    {
        QCOMPARE(DownloadTask::namesSharingFiles(QStringLiteral("a.zip")),
            (QStringList {
                QStringLiteral("a.zip"), QStringLiteral("a.zip.part.meta"), QStringLiteral("a.zip.part") }));
        QCOMPARE(DownloadTask::namesSharingFiles(QStringLiteral("a.zip.part")),
            (QStringList { QStringLiteral("a.zip.part"), QStringLiteral("a.zip.part.part.meta"),
                QStringLiteral("a.zip.part.part"), QStringLiteral("a.zip") }));
        QCOMPARE(DownloadTask::namesSharingFiles(QStringLiteral("a.zip.part.meta")),
            (QStringList { QStringLiteral("a.zip.part.meta"), QStringLiteral("a.zip.part.meta.part.meta"),
                QStringLiteral("a.zip"), QStringLiteral("a.zip.part.meta.part") }));
    }

    void numberedFilename_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("output");
        const QString cjk = QStringLiteral("\u4E2D");
        // The number goes before the last extension only, so archive.tar.gz becomes archive.tar
        // (2).gz.
        QTest::newRow("extension") << QStringLiteral("a.zip") << qint64(1) << QStringLiteral("a (1).zip");
        QTest::newRow("double extension")
            << QStringLiteral("archive.tar.gz") << qint64(2) << QStringLiteral("archive.tar (2).gz");
        QTest::newRow("no extension")
            << QStringLiteral("README") << qint64(1) << QStringLiteral("README (1)");
        // A name whose only dot comes first counts as all extension, so the number leads.
        QTest::newRow("dot first") << QStringLiteral(".bashrc") << qint64(3) << QStringLiteral(" (3).bashrc");
        // 78 CJK plus .bin is 238 bytes; adding " (12)" would make 243, so one character is
        // dropped: 77 × 3 + 5 + 4 = 240.
        QTest::newRow("longest name") << cjk.repeated(78) + QStringLiteral(".bin") << qint64(12)
                                      << cjk.repeated(77) + QStringLiteral(" (12).bin");
        // The suffix " (1700000000000)" is 16 characters, so 240 − 16 leaves 224 of the stem.
        QTest::newRow("very long number")
            << QString(240, QLatin1Char('x')) << qint64(1700000000000)
            << QString(224, QLatin1Char('x')) + QStringLiteral(" (1700000000000)");
    }
    void numberedFilename()
    {
        QFETCH(QString, input);
        QFETCH(qint64, n);
        QFETCH(QString, output);
        const QString result = DownloadTask::numberedFilename(input, n);
        QCOMPARE(result, output);
        QVERIFY(result.toUtf8().size() <= 240);
    }

    void statusString_data()
    {
        QTest::addColumn<bool>("torrent");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("downloaded");
        QTest::addColumn<QString>("text");
        // The ten plain statuses are indices 0 to 9, and an index outside them reads Unknown.
        const char *http[] = { "Queued", "Preparing", "Downloading", "Paused", "Reconnecting", "Resuming",
            "Merging", "Completed", "Failed", "Cancelled" };
        for (int s = 0; s < 10; ++s)
            QTest::addRow("http %d", s) << false << s << qint64(5) << QString::fromLatin1(http[s]);
        QTest::newRow("http unknown") << false << 12 << qint64(0) << QStringLiteral("Unknown");
        // Torrent tasks fold the ten statuses into fewer words, here with 5 bytes downloaded.
        const char *torrent[] = { "READY", "READY", "DOWNLOADING", "PAUSED", "READY", "READY", "READY",
            "COMPLETED", "PAUSED", "PAUSED" };
        for (int s = 0; s < 10; ++s)
            QTest::addRow("torrent %d", s) << true << s << qint64(5) << QString::fromLatin1(torrent[s]);
        // With nothing downloaded, paused, failed and cancelled torrents read IMPORTED instead of
        // PAUSED.
        QTest::newRow("torrent paused nothing") << true << 3 << qint64(0) << QStringLiteral("IMPORTED");
        QTest::newRow("torrent failed nothing") << true << 8 << qint64(0) << QStringLiteral("IMPORTED");
        QTest::newRow("torrent cancelled nothing") << true << 9 << qint64(0) << QStringLiteral("IMPORTED");
        // An unknown status on a torrent reads PAUSED, not Unknown.
        QTest::newRow("torrent unknown") << true << 12 << qint64(0) << QStringLiteral("PAUSED");
    }
    void statusString()
    {
        QFETCH(bool, torrent);
        QFETCH(int, status);
        QFETCH(qint64, downloaded);
        QFETCH(QString, text);
        // Only the fields the status text reads are set on a default-built task.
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
        // The notice in errorText replaces the status word only once the task is a video download.
        task.isVideoDownload = true;
        QCOMPARE(task.statusString(), QStringLiteral("Refreshing source"));
    }

    // Here the parent is a plain QObject, so this task and the orphan below both stay at
    // COMPLETED.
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
        // A segment covers start to end inclusive, so 0 to 99 needs 100 bytes, and 100 to 199
        // likewise.
        QTest::newRow("all bytes") << qint64(0) << qint64(99) << qint64(100) << true;
        QTest::newRow("one short") << qint64(0) << qint64(99) << qint64(99) << false;
        QTest::newRow("offset range") << qint64(100) << qint64(199) << qint64(100) << true;
        // An end of 0 or below marks a segment without a known end, which never counts as complete
        // however much arrived.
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
        // With an empty savePath the file name is returned alone; otherwise the two are joined
        // with a slash.
        QCOMPARE(task.fullPath(), QStringLiteral("a.zip"));
        task.savePath = QStringLiteral("/data/dl");
        QCOMPARE(task.fullPath(), QStringLiteral("/data/dl/a.zip"));
        // A fresh task is queued, has an unknown ETA and merge progress of -1, assumes range
        // support and has a creation time but no completion time.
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
