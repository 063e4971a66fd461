// File names a request suggests, names moved out of the way of what already uses them, and
// the save-folder tree.

#include "testenv.h"

#include "app/appcontroller.h"
#include "enginetestaccess.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include <unistd.h>

using namespace qv::test;

namespace {

QString treeRoot()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
        .filePath(QStringLiteral("Tarrowind"));
}

} // namespace

class TestNaming : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppController> app;

private slots:
    void initTestCase()
    {
        QSettings().clear();
        wipeAppData();
        // Settings and app data are wiped before the controller is built, so it starts from
        // default settings and an empty store; every later slot shares this one controller, so
        // tasks registered or saved by one slot stay visible to the slots after it.
        app = std::make_unique<AppController>(ControllerServices::headlessBuiltIn());
    }

    void cleanupTestCase() { app.reset(); }

    void suggestedName_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QString>("expected");

        // Rows whose headers give no usable name fall back to this URL's last path segment,
        // file.iso.
        const QString plain = QStringLiteral("http://127.0.0.1:9/path/file.iso");
        // The quoted name is taken whole between its quotes, space included.
        QTest::newRow("quoted disposition")
            << plain << QString()
            << QStringLiteral("{\"content-disposition\":\"attachment; filename=\\\"a b.zip\\\"\"}")
            << QStringLiteral("a b.zip");
        // The name ends at its closing quote: parameters after it never join the name.
        QTest::newRow("disposition with parameter after the name")
            << plain << QString()
            << QStringLiteral("{\"Content-Disposition\":\"attachment; filename=\\\"a b.zip\\\"; size=10\"}")
            << QStringLiteral("a b.zip");
        // A header keyed plain "disposition" is read too; an unquoted name ends at the first ';',
        // so "r.pdf; x=1" gives r.pdf.
        QTest::newRow("unquoted disposition stops at ;")
            << plain << QString() << QStringLiteral("{\"disposition\":\"attachment; filename=r.pdf; x=1\"}")
            << QStringLiteral("r.pdf");
        // A JSON array is not an object, so the headers are ignored and the path's file.iso is
        // used.
        QTest::newRow("headers not an object")
            << plain << QString() << QStringLiteral("[1]") << QStringLiteral("file.iso");
        // An explicit name wins over the URL: it is percent-decoded and cut at '?', so
        // "report%20final.pdf?x=1" becomes "report final.pdf".
        QTest::newRow("explicit name, decoded, query cut")
            << plain << QStringLiteral("report%20final.pdf?x=1") << QString()
            << QStringLiteral("report final.pdf");
        // The disposition travels as a query parameter: it is decoded once as a query value, then
        // its filename* value, after the UTF-8'' prefix, is percent-decoded as UTF-8.
        QTest::newRow("disposition in the query") << QStringLiteral(
            "http://127.0.0.1:9/"
            "get?response-content-disposition=attachment%3B%20filename%2A%3DUTF-8%27%27na%25C3%25AFve.txt")
                                                  << QString() << QString()
                                                  << QString::fromUtf8("na\xC3\xAFve.txt");
        // A script path defers to a file= query value when one is present.
        QTest::newRow("script with name key") << QStringLiteral("http://127.0.0.1:9/index.php?file=setup.exe")
                                              << QString() << QString() << QStringLiteral("setup.exe");
        // Without that key the script's own name is kept, query dropped.
        QTest::newRow("script without name key") << QStringLiteral("http://127.0.0.1:9/index.php?x=1")
                                                 << QString() << QString() << QStringLiteral("index.php");
        // A last segment without an extension is kept as it stands.
        QTest::newRow("generic word") << QStringLiteral("http://127.0.0.1:9/files/download") << QString()
                                      << QString() << QStringLiteral("download");
        // With no path segment at all the fallback name download.bin is used.
        QTest::newRow("empty path") << QStringLiteral("http://127.0.0.1:9") << QString() << QString()
                                    << QStringLiteral("download.bin");
        // A name ending like a download's partial data or side file is never used as it stands.
        QTest::newRow("disposition naming partial data")
            << plain << QString()
            << QStringLiteral("{\"content-disposition\":\"attachment; filename=\\\"victim.bin.part\\\"\"}")
            << QStringLiteral("victim.bin");
        // Both side-file suffixes come off: x.zip.part.meta becomes x.zip.
        QTest::newRow("explicit side-file name")
            << plain << QStringLiteral("x.zip.part.meta") << QString() << QStringLiteral("x.zip");
        // A URL path is stripped of a partial-data suffix the same way as a header name.
        QTest::newRow("path naming partial data") << QStringLiteral("http://127.0.0.1:9/f/victim.bin.part")
                                                  << QString() << QString() << QStringLiteral("victim.bin");
        // The fragment is dropped and %20 decoded, leaving "my song.mp3".
        QTest::newRow("encoded path") << QStringLiteral("http://127.0.0.1:9/a/my%20song.mp3#t=1") << QString()
                                      << QString() << QStringLiteral("my song.mp3");
    }

    void suggestedName()
    {
        QFETCH(QString, url);
        QFETCH(QString, filename);
        QFETCH(QString, headers);
        QFETCH(QString, expected);
        // Headers reach the controller as JSON text, not as a parsed map.
        QCOMPARE(app->normalizeAndSuggestFilename(url, filename, headers), expected);
    }

    void uniqueName()
    {
        QTemporaryDir folder;
        const QString dir = folder.path();
        // A one-byte file is enough to make a name count as taken on disk.
        const auto touch = [&](const QString &name) { QVERIFY(writeAll(QDir(dir).filePath(name), "x")); };
        touch(QStringLiteral("archive.tar.gz"));
        // The counter goes before the last extension only: archive.tar.gz becomes archive.tar
        // (1).gz.
        QCOMPARE(app->getUniqueFilename(QStringLiteral("archive.tar.gz"), dir),
            QStringLiteral("archive.tar (1).gz"));
        touch(QStringLiteral("README"));
        touch(QStringLiteral("README (1)"));
        // With no extension the counter is appended, and it climbs past taken numbers: README and
        // README (1) exist, so README (2).
        QCOMPARE(app->getUniqueFilename(QStringLiteral("README"), dir), QStringLiteral("README (2)"));

        // Partial data and its side file hold their name as much as a finished file does.
        touch(QStringLiteral("movie.mkv.part"));
        // Only movie.mkv.part exists, yet movie.mkv is treated as taken and the counter goes
        // before .mkv.
        QCOMPARE(app->getUniqueFilename(QStringLiteral("movie.mkv"), dir), QStringLiteral("movie (1).mkv"));
        touch(QStringLiteral("song.mp3.part.meta"));
        QCOMPARE(app->getUniqueFilename(QStringLiteral("song.mp3"), dir), QStringLiteral("song (1).mp3"));

        // A live task in the same folder takes its name; one in another folder does not.
        auto *live = new DownloadTask;
        live->id = 501;
        live->fileName = QStringLiteral("live.bin");
        live->savePath = dir;
        // The task exists only in the engine's live set, with no file on disk and no stored
        // record.
        EngineTestAccess::register_(*app->engine, live);
        QCOMPARE(app->getUniqueFilename(QStringLiteral("live.bin"), dir), QStringLiteral("live (1).bin"));
        // The same name in a different folder is free, so folder and name are matched together.
        QCOMPARE(app->getUniqueFilename(QStringLiteral("live.bin"), dir + QStringLiteral("/other")),
            QStringLiteral("live.bin"));
        // So does a live task whose name is this name's partial data.
        auto *partial = new DownloadTask;
        partial->id = 503;
        partial->fileName = QStringLiteral("clip.mp4.part");
        partial->savePath = dir;
        EngineTestAccess::register_(*app->engine, partial);
        // The live task's name clip.mp4.part is clip.mp4's partial data, so clip.mp4 moves to clip
        // (1).mp4.
        QCOMPARE(app->getUniqueFilename(QStringLiteral("clip.mp4"), dir), QStringLiteral("clip (1).mp4"));

        // A stored unfinished task holds its name; a finished one does not.
        DownloadTask kept;
        kept.id = 502;
        kept.url = QStringLiteral("http://127.0.0.1:9/later.zip");
        kept.fileName = QStringLiteral("later.zip");
        kept.savePath = dir;
        // Paused counts as unfinished, so the stored record alone holds the name although no file
        // exists.
        kept.status = DownloadTask::Paused;
        // The task is stored but never registered with the engine.
        app->database->saveTask(&kept);
        QCOMPARE(app->getUniqueFilename(QStringLiteral("later.zip"), dir), QStringLiteral("later (1).zip"));
        // A name whose partial data or side file would be that stored task's file is taken too.
        QCOMPARE(app->getUniqueFilename(QStringLiteral("later.zip.part"), dir),
            QStringLiteral("later.zip (1).part"));
        // The counter again lands before the last extension only: later.zip.part.meta becomes
        // later.zip.part (1).meta.
        QCOMPARE(app->getUniqueFilename(QStringLiteral("later.zip.part.meta"), dir),
            QStringLiteral("later.zip.part (1).meta"));
        // Once the same record is saved as Completed, and with no file on disk, later.zip is free
        // again.
        kept.status = DownloadTask::Completed;
        app->database->saveTask(&kept);
        QCOMPARE(app->getUniqueFilename(QStringLiteral("later.zip"), dir), QStringLiteral("later.zip"));
    }

    void saveFolder_data()
    {
        QTest::addColumn<QString>("defaultDir"); // empty: the built-in default
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("custom");
        QTest::addColumn<bool>("torrent");
        QTest::addColumn<QString>("expected"); // relative: under the tree root

        // Extensions are matched regardless of case: .MKV lands in Videos.
        QTest::newRow("video upper case") << QString() << "movie.MKV" << QString() << false << "Videos";
        QTest::newRow("no extension") << QString() << "README" << QString() << false << "Downloads";
        // Only the last extension decides: .gz lands in Compressed.
        QTest::newRow("double extension")
            << QString() << "archive.tar.gz" << QString() << false << "Compressed";
        // A trailing dot leaves an empty extension, which gets the catch-all Downloads.
        QTest::newRow("trailing dot") << QString() << "name." << QString() << false << "Downloads";
        // A folder inside the tree is not kept as chosen: the file's own category replaces it, so
        // a.zip goes to Compressed, not Videos.
        QTest::newRow("folder inside the tree") << QString() << "a.zip"
                                                << "@/Videos" << false << "Compressed";
        // "./" and the trailing separator are ignored when comparing, so this still counts as the
        // tree's Downloads folder and a.pdf goes to Documents.
        QTest::newRow("default with trailing separator and dot") << QString() << "a.pdf"
                                                                 << "@/./Downloads/" << false << "Documents";
        // With the default set to /srv/dl, choosing /srv/dl/ counts as choosing the default, and
        // the result is the Music folder under the tree root.
        QTest::newRow("outside default counts as default") << "/srv/dl"
                                                           << "a.mp3"
                                                           << "/srv/dl/" << false << "Music";
        // A folder that is neither default nor in the tree comes back exactly as given, trailing
        // separator kept.
        QTest::newRow("other folder kept") << "/srv/dl"
                                           << "a.mp3"
                                           << "/srv/other/" << false << "/srv/other/";
        // The torrent flag overrides the extension.
        QTest::newRow("torrent") << QString() << "x.bin" << QString() << true << "Torrents";
        // An outside folder chosen for a torrent still wins over the Torrents folder.
        QTest::newRow("torrent with folder outside") << QString() << "x.bin"
                                                     << "/srv/t" << true << "/srv/t";
    }

    void saveFolder()
    {
        QFETCH(QString, defaultDir);
        QFETCH(QString, name);
        QFETCH(QString, custom);
        QFETCH(bool, torrent);
        QFETCH(QString, expected);
        // Each row starts without a stored default, so a default set by an earlier row cannot leak
        // into this one.
        QSettings().remove(QStringLiteral("paths/defaultSaveDir"));
        if (!defaultDir.isEmpty())
            app->setDefaultSaveDir(defaultDir);
        // '@' stands for the tree root, so the rows do not depend on where this machine's
        // Downloads folder is.
        custom.replace(QLatin1Char('@'), treeRoot());
        const QString want
            = expected.startsWith(QLatin1Char('/')) ? expected : QDir(treeRoot()).filePath(expected);
        QCOMPARE(app->resolveSavePath(name, custom, torrent), want);
    }

    void writeTest()
    {
        QTemporaryDir folder;
        QVERIFY(app->validateSavePath(folder.path()));
        // A successful check must leave nothing behind in the folder, hidden files included.
        QVERIFY(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        const QString missing = folder.path() + QStringLiteral("/missing");
        QVERIFY(!app->validateSavePath(missing));
        // A missing folder is refused and not created by the check.
        QVERIFY(!QFileInfo::exists(missing));
        QVERIFY(!app->validateSavePath(QString()));
        // The permission case is skipped for root, since root can write whatever the mode bits
        // say.
        if (::geteuid() != 0) {
            const QString locked = folder.path() + QStringLiteral("/ro");
            QDir().mkpath(locked);
            // Owner read and execute only, so the folder can be listed but not written to.
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
            QVERIFY(!app->validateSavePath(locked));
            QVERIFY(QDir(locked).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
            // Write access is restored so the temporary folder can be deleted afterwards.
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
};

QV_TEST_GUI_MAIN(TestNaming)
#include "tst_naming.moc"
