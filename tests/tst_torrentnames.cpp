// The names that can never be torrents: every listed ending in any letter case, and the names
// that only look like one.

#include "testenv.h"

#include "torrent/torrentnames.h"

class TestTorrentNames : public QObject
{
    Q_OBJECT

private slots:
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("denied");
        const char *const listed[] = { ".zip", ".rar", ".7z", ".exe", ".msi", ".iso", ".mp4", ".mkv", ".mp3",
            ".pdf", ".png", ".jpg", ".jpeg", ".gif", ".bmp", ".html", ".htm", ".txt", ".json", ".xml" };
        for (const char *suffix : listed) {
            const QString name = QStringLiteral("file") + QLatin1String(suffix);
            QTest::addRow("%s", suffix) << name << true;
            QTest::addRow("%s upper case", suffix) << name.toUpper() << true;
        }
        QTest::newRow("a path") << "/home/me/Downloads/a b.iso" << true;
        QTest::newRow("a link") << "https://example.com/get/file.zip" << true;
        // Near misses.
        QTest::newRow("torrent") << "file.torrent" << false;
        QTest::newRow("listed ending before .torrent") << "file.zip.torrent" << false;
        QTest::newRow("ending without its dot") << "filezip" << false;
        QTest::newRow("a longer ending") << "file.zipx" << false;
        QTest::newRow("the ending inside the name") << "file.mp4.part" << false;
        QTest::newRow("a query after the ending") << "https://example.com/file.zip?x=1" << false;
        QTest::newRow("empty") << "" << false;
        // Endings of other archive, media and document files are not listed.
        QTest::newRow("avi") << "file.avi" << false;
        QTest::newRow("gz") << "file.tar.gz" << false;
        QTest::newRow("docx") << "file.docx" << false;
        QTest::newRow("webm") << "file.webm" << false;
    }

    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, denied);
        QCOMPARE(qv::torrent::cannotBeTorrent(name), denied);
    }

    // Nothing beyond the twenty endings above.
    void listHasTwentyEndings() { QCOMPARE(qv::torrent::nonTorrentSuffixes().size(), 20); }
};

QV_TEST_MAIN(TestTorrentNames)
#include "tst_torrentnames.moc"
