// Download intake on its own: DownloadIntake with the parts it is built from (preferences, a
// real store, an engine, the list, file naming, save folders and the refresh wait) and a clock
// of the test's. Requested URLs routed to stored, live, video and torrent tasks, the refresh
// hand-over, browser intercepts, arguments and the program's own link scheme.

#include "controllerfixture.h"
#include "testenv.h"

#include "app/downloadintake.h"
#include "app/filenaming.h"
#include "app/linkrefresh.h"
#include "app/preferences.h"
#include "app/savefolders.h"
#include "engine/downloadengine.h"
#include "enginetestaccess.h"
#include "httptestcase.h"
#include "platform/desktop.h"
#include "storefixture.h"
#include "tasklist/tasklistmodel.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include <memory>

using namespace qv::test;
using qv::platform::RecordingDesktopServices;

namespace {

// Root folder of the download tree that the intake files into, under the platform's Downloads
// location; expected save paths such as the Torrents and Compressed subfolders are built from it.
QString treeRoot()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
        .filePath(QStringLiteral("Tarrowind"));
}

// A first start's preferences (the pledge as given) and empty store and tree.
bool resetState(bool pledge)
{
    // Wipes every stored preference so each test starts like a first run; only the pledge flag is
    // set again afterwards.
    QSettings().clear();
    QSettings().setValue(QStringLiteral("app/pledgeAccepted"), pledge);
    // Removes any tree left by an earlier test, so that name clashes such as "pack (1).zip" come
    // only from the current test.
    QDir(treeRoot()).removeRecursively();
    // Returns a value only so the call can initialise the first member, which makes the reset
    // happen before prefs and the store are built.
    return true;
}

// Declared in the order they are built; the engine goes before the store it reads.
struct Parts
{
    // Members are built in declaration order: reset, prefs, store, engine, and so on down to
    // intake. The engine gets the store only in the body, after every member exists.
    explicit Parts(bool pledge = true)
        : reset(resetState(pledge))
    {
        engine.setDatabase(store.get());
    }

    // Holds the result of resetState; it is declared first so the settings are cleared before any
    // later member reads them.
    bool reset;
    Preferences prefs;
    // The store is declared before the engine, so the engine is destroyed first and never outlives
    // the database it was given.
    std::unique_ptr<Database> store = freshStore();
    DownloadEngine engine;
    TaskListModel list { &engine };
    FileNaming naming { *store, engine };
    SaveFolders folders { prefs };
    RecordingDesktopServices desktop;
    // The refresh part opens a task's page through the recording desktop services, so no real
    // browser starts; its answer is whatever openUrl returns.
    LinkRefresh refresh { *store, engine, [this](const QUrl &page) { return desktop.openUrl(page); } };
    // The test's clock in milliseconds. The intake reads it through the lambda below on every
    // call, so a test can move time by setting now.
    qint64 now = 1000000;
    DownloadIntake intake { prefs, *store, engine, list, naming, folders, refresh, [this] { return now; } };

    // Reads a fresh copy of the task from the store rather than the engine's live object. The
    // unique_ptr takes ownership of the returned pointer and deletes it at scope end.
    std::unique_ptr<DownloadTask> stored(qint64 id)
    {
        return std::unique_ptr<DownloadTask>(store->loadTask(id));
    }
    // Only the URL and media type vary in these tests; the other intercept fields are passed as
    // empty strings and zero.
    void intercept(const QString &url, const QString &mediaType = QString())
    {
        intake.onUrlIntercepted(url, QString(), 0, QString(), QString(), mediaType);
    }
};

// A video page URL on a known video host; the rows that route as video expect it as both url and
// originalUrl.
const QString kWatch = QStringLiteral("https://www.youtube.com/watch?v=abc123");

} // namespace

// Test case built on HttpTestCase, whose server and dir members supply the local HTTP source and a
// scratch folder.
class TestDownloadIntake : public HttpTestCase
{
    Q_OBJECT

private slots:
    // Each row gives the link, a JSON header blob, an optional separate audio link, the auto-start
    // flag and a keyword that routing() switches on.
    void routing_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<bool>("autoStart");
        QTest::addColumn<QString>("expect");

        const QString file = QStringLiteral("http://127.0.0.1:9/a/clip.mp4");
        // The keyword "refused" is also what makes routing() build Parts with the pledge
        // unaccepted.
        QTest::newRow("pledge not accepted") << file << QString() << QString() << true << "refused";
        QTest::newRow("magnet") << QStringLiteral(
            "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567")
                                << QString() << QString() << true << "import";
        QTest::newRow("remote .torrent") << QStringLiteral("http://127.0.0.1:9/x/linux.torrent") << QString()
                                         << QString() << true << "remote torrent";
        // The video row expects no engine task and a queued stored task, even though the headers
        // are empty.
        QTest::newRow("video page by host") << kWatch << QString() << QString() << false << "video";
        // Headers can mark a plain stream as video by carrying the page URL and a quality; the
        // quality becomes videoFormatId.
        QTest::newRow("video page by headers")
            << QStringLiteral("http://127.0.0.1:9/stream")
            << QStringLiteral("{\"__qv_page_url\":\"%1\",\"__qv_quality\":\"1080p\"}").arg(kWatch)
            << QString() << false << "video";
        // The media host alone does not make a video task: without a page URL the link is kept as
        // a plain stored download.
        QTest::newRow("media host without page")
            << QStringLiteral("http://r1.googlevideo.com/videoplayback?id=1") << QString() << QString()
            << false << "stored";
        // Text after '|' is a codec note. "live avc1" expects the engine task's url to be the part
        // before '|' and its videoCodec property to be "avc1".
        QTest::newRow("codec suffix") << QStringLiteral("http://127.0.0.1:9/a/v.mp4|codec=avc1") << QString()
                                      << QString() << true << "live avc1";
        // Here the part before '|' is empty, so the expected url is the whole string. "live" has
        // no second word, so the expected codec is empty.
        QTest::newRow("codec marker at start")
            << QStringLiteral("|codec=avc1") << QString() << QString() << true << "live";
        // The audio codec comes from the audio link; for the .m4a link with no note the row
        // expects "aac".
        QTest::newRow("separate audio")
            << QStringLiteral("http://127.0.0.1:9/a/v.mp4") << QString()
            << QStringLiteral("http://127.0.0.1:9/a/a.m4a") << true << "audio aac";
        // With a codec note on the audio link, the note gives the codec and only the part before
        // '|' is kept as audioUrl.
        QTest::newRow("separate audio with codec")
            << QStringLiteral("http://127.0.0.1:9/a/v.mp4") << QString()
            << QStringLiteral("http://127.0.0.1:9/a/a.webm|codec=opus") << false << "audio opus";
        QTest::newRow("kept for later") << file << QString() << QString() << false << "stored";
        // The fresh link carries a codec note that must be dropped before it replaces the waiting
        // task's url.
        QTest::newRow("waiting refresh") << QStringLiteral("http://127.0.0.1:9/fresh.bin|codec=avc1")
                                         << QString() << QString() << true << "refresh";
    }

    void routing()
    {
        QFETCH(QString, url);
        QFETCH(QString, headers);
        QFETCH(QString, audio);
        QFETCH(bool, autoStart);
        QFETCH(QString, expect);
        // The pledge is accepted for every row except "refused", which is how that row's refusal
        // arises.
        Parts p(expect != QLatin1String("refused"));
        QSignalSpy imports(&p.intake, &DownloadIntake::showTorrentImportDialog);
        QSignalSpy notices(&p.intake, &DownloadIntake::notification);
        QSignalSpy refreshNotices(&p.refresh, &LinkRefresh::notificationRequested);
        QSignalSpy changed(&p.intake, &DownloadIntake::tasksChanged);
        QSignalSpy added(&p.intake, &DownloadIntake::downloadAdded);

        qint64 waiting = 0;
        // Saves a failed task with id 40 and marks it as waiting, so the next intake is handed to
        // it instead of creating a task.
        if (expect == QLatin1String("refresh")) {
            // A stored download that waits for a fresh link.
            DownloadTask t;
            t.id = 40;
            t.url = QStringLiteral("http://127.0.0.1:9/expired.bin");
            t.fileName = QStringLiteral("expired.bin");
            t.savePath = QDir::tempPath();
            t.status = DownloadTask::Failed;
            t.cookies = QStringLiteral("old=1");
            p.store->saveTask(&t);
            p.refresh.setWaitingTaskId(40);
            waiting = 40;
        }

        // Returns -1 when no task id results (refused, import, remote torrent); otherwise it
        // returns the new or reused task id.
        const qint64 id
            = p.intake.addDownload(url, QString(), QString(), autoStart, QString(), headers, audio);

        if (expect == QLatin1String("refused")) {
            QCOMPARE(id, -1);
            QCOMPARE(changed.size(), 0);
            // A refusal leaves the store untouched as well as raising no tasksChanged.
            QVERIFY(p.store->loadActiveIds(-1).isEmpty());
        } else if (expect == QLatin1String("import")) {
            QCOMPARE(id, -1);
            QCOMPARE(imports.size(), 1);
            QCOMPARE(imports.at(0).at(0).toString(), url);
        } else if (expect == QLatin1String("remote torrent")) {
            QCOMPARE(id, -1);
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Torrent Intercepted"));
            const QList<qint64> ids = p.store->loadActiveIds(-1);
            QCOMPARE(ids.size(), 1);
            const auto t = p.stored(ids.first());
            QCOMPARE(t->savePath, QDir(treeRoot()).filePath(QStringLiteral("Torrents")));
            QCOMPARE(t->queueId, 0);
            QVERIFY(p.engine.task(ids.first()));
        } else if (expect == QLatin1String("video")) {
            const auto t = p.stored(id);
            QVERIFY(t);
            QVERIFY(t->isVideoDownload);
            QCOMPARE(t->url, kWatch);
            QCOMPARE(t->originalUrl, kWatch);
            // Video tasks always wait in queue 1 with no engine task, even for rows that ask for
            // auto-start.
            QCOMPARE(t->queueId, 1);
            QCOMPARE(t->videoFormatId, headers.isEmpty() ? QString() : QStringLiteral("1080p"));
            QVERIFY(!p.engine.task(id));
        } else if (expect == QLatin1String("stored")) {
            const auto t = p.stored(id);
            QCOMPARE(t->status, int(DownloadTask::Queued));
            QCOMPARE(t->queueId, 1);
            QCOMPARE(t->url, url);
            QVERIFY(t->originalUrl.isEmpty());
            QVERIFY(!t->isVideoDownload);
            QVERIFY(!p.engine.task(id));
        } else if (expect.startsWith(QLatin1String("live"))) {
            const DownloadTask *t = p.engine.task(id);
            QVERIFY(t);
            QCOMPARE(t->queueId, 0);
            QCOMPARE(t->url,
                url.section(QLatin1Char('|'), 0, 0).isEmpty() ? url : url.section(QLatin1Char('|'), 0, 0));
            QCOMPARE(t->property("videoCodec").toString(), expect.section(QLatin1Char(' '), 1));
        } else if (expect.startsWith(QLatin1String("audio"))) {
            const auto t = p.stored(id);
            QCOMPARE(t->queueId, 1);
            QVERIFY(t->isVideoDownload);
            QCOMPARE(t->audioUrl, audio.section(QLatin1Char('|'), 0, 0));
            QCOMPARE(t->audioCodec, expect.section(QLatin1Char(' '), 1));
            QCOMPARE(t->tempVideoPath, t->fullPath() + QStringLiteral(".video"));
            QCOMPARE(t->tempAudioPath, t->fullPath() + QStringLiteral(".audio"));
            QCOMPARE(bool(p.engine.task(id)), autoStart);
        } else if (expect == QLatin1String("refresh")) {
            QCOMPARE(id, waiting);
            QCOMPARE(p.refresh.waitingTaskId(), 0);
            const DownloadTask *t = p.engine.task(id);
            QVERIFY(t);
            // The codec note never becomes part of the link.
            QCOMPARE(t->url, QStringLiteral("http://127.0.0.1:9/fresh.bin"));
            QCOMPARE(t->originalUrl, QStringLiteral("http://127.0.0.1:9/fresh.bin"));
            QCOMPARE(t->cookies, QStringLiteral("old=1"));
            QVERIFY(t->errorText.isEmpty());
            QCOMPARE(refreshNotices.last().at(0).toString(), QStringLiteral("Download URL Refreshed"));
            QCOMPARE(p.store->loadActiveIds(-1), (QList<qint64> { 40 }));
        } else {
            QFAIL("unknown expectation");
        }
        // Only a created task arms the post-queue action.
        const bool created = expect != QLatin1String("refused") && expect != QLatin1String("import")
            && expect != QLatin1String("remote torrent") && expect != QLatin1String("refresh");
        // Refusals, imports, remote torrents and refresh hand-overs emit no downloadAdded, and the
        // remote torrent does so even though it stores a task.
        if (created)
            QCOMPARE(changed.size() > 0, true);
        // Exactly one downloadAdded for each created task, and it carries the returned id.
        QCOMPARE(added.size(), created ? 1 : 0);
        if (created)
            QCOMPARE(added.first().first().toLongLong(), id);
    }

    // Only http and https links become downloads; other schemes are refused with a notice and
    // nothing is stored, while torrent input keeps its own route.
    void linksThatAreNotHttpAreRefused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("torrents");
        QTest::addColumn<bool>("imported");
        const QString magnet = QStringLiteral("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567");
        // Each refused row expects a warning and a "Link not supported" notice. The last two rows
        // instead expect one import dialog.
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/pub/x.iso") << true << false;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << true << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << true << false;
        QTest::newRow("data") << QStringLiteral("data:text/plain,hello") << true << false;
        // A link with the http scheme but an empty host is refused like the other schemes.
        QTest::newRow("http without a host") << QStringLiteral("http:///x.bin") << true << false;
        QTest::newRow("the program's own scheme")
            << QStringLiteral("quorvane://extensions/edge") << true << false;
        // With torrent support off, a magnet link is refused as an unsupported link rather than
        // imported.
        QTest::newRow("magnet with torrents off") << magnet << false << false;
        QTest::newRow("magnet") << magnet << true << true;
        // "file" is a marker; the test body replaces it with a file: URL to a real .torrent
        // written into the scratch folder.
        QTest::newRow("local .torrent as a file: link") << QStringLiteral("file") << true << true;
    }
    void linksThatAreNotHttpAreRefused()
    {
        QFETCH(QString, url);
        QFETCH(bool, torrents);
        QFETCH(bool, imported);
        Parts p;
        // Set after Parts is built, so it overrides the preference that resetState cleared.
        p.prefs.set(Preferences::TorrentSupportEnabled, torrents);
        if (url == QLatin1String("file")) {
            // The file only needs to exist; it holds a minimal bencoded dictionary.
            const QString torrent = QDir(dir.path()).filePath(QStringLiteral("local.torrent"));
            QVERIFY(writeAll(torrent, "d4:infode"));
            url = QUrl::fromLocalFile(torrent).toString();
        }
        QSignalSpy imports(&p.intake, &DownloadIntake::showTorrentImportDialog);
        QSignalSpy notices(&p.intake, &DownloadIntake::notification);
        QSignalSpy added(&p.intake, &DownloadIntake::downloadAdded);
        // QTest fails the row if an ignored message never arrives, so the refusal warning is
        // required exactly for the refused rows.
        if (!imported)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("refused a link that is not http")));

        // No row may reach the engine or the store, including imports, which only raise the
        // dialog.
        QCOMPARE(p.intake.addDownload(url), -1);
        QVERIFY(p.engine.liveTaskIds().isEmpty());
        QVERIFY(p.store->loadActiveIds(-1).isEmpty());
        QCOMPARE(imports.size(), imported ? 1 : 0);
        QCOMPARE(added.size(), 0);
        if (!imported) {
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices.first().at(0).toString(), QStringLiteral("Link not supported"));
            // The notice text names the refused link.
            QVERIFY(notices.first().at(1).toString().contains(url));
        }
    }

    // A name that can never be a torrent keeps its link out of the torrent side, whatever the
    // link or its content type says.
    void torrentRouteByName()
    {
        struct Row
        {
            const char *name;
            const char *url;
            const char *contentType;
            bool torrent;
        };
        // Per these rows, a name ending in .torrent routes to torrents. A name with an extension
        // such as .html, .JPEG or .zip never does, whatever the link or content type says. A name
        // such as file.bin falls back to the content type, which is matched case-insensitively
        // with parameters ignored. data.gz with a .torrent link still routes to torrents.
        const Row rows[] = {
            { "linux.torrent", "http://h.test/linux.torrent", "", true },
            { "page.html", "http://h.test/get.torrent?id=1", "", false },
            { "cover.JPEG", "http://h.test/x.torrent#a", "", false },
            { "a.zip", "http://h.test/a.zip", "application/x-bittorrent", false },
            { "data.gz", "http://h.test/data.torrent?id=1", "", true },
            { "file.bin", "http://h.test/file.bin", "Application/X-BitTorrent; charset=binary", true },
            { "file.bin", "http://h.test/file.bin", "", false },
        };
        for (const Row &row : rows) {
            QVERIFY2(DownloadIntake::isTorrentRoute(
                         QLatin1String(row.name), QLatin1String(row.url), QLatin1String(row.contentType))
                    == row.torrent,
                row.name);
        }
    }

    // With torrent support off, a .torrent link is downloaded as a file, yet it still lands in the
    // Torrents folder by its extension.
    void torrentSupportOffDownloadsTheFile()
    {
        Parts p;
        p.prefs.set(Preferences::TorrentSupportEnabled, false);
        // Auto-start is off, so the task is only stored and the check reads it from the store.
        const qint64 id = p.intake.addDownload(
            QStringLiteral("http://127.0.0.1:9/x/linux.torrent"), QString(), QString(), false);
        QVERIFY(id > 0);
        QCOMPARE(p.stored(id)->savePath, QDir(treeRoot()).filePath(QStringLiteral("Torrents")));
    }

    // Two intakes of one name: the second moves out of the way of the first, live or stored.
    void sameNameTwice()
    {
        // The first copy is only stored and the second is live, showing that the name clash is
        // checked against both the store and the engine.
        Parts p;
        const QString url = QStringLiteral("http://127.0.0.1:9/a/pack.zip");
        const qint64 first = p.intake.addDownload(url, QString(), QString(), false);
        // Default arguments auto-start the download, since the engine holds this task.
        const qint64 second = p.intake.addDownload(url);
        QCOMPARE(p.stored(first)->fileName, QStringLiteral("pack.zip"));
        // The clash adds " (1)" before the extension: pack.zip becomes pack (1).zip, still in the
        // Compressed folder.
        QCOMPARE(p.engine.task(second)->fileName, QStringLiteral("pack (1).zip"));
        QCOMPARE(p.engine.task(second)->savePath, QDir(treeRoot()).filePath(QStringLiteral("Compressed")));
    }

    // The refresh wait takes the next intake whatever it is, for the task that waited last.
    void refreshGoesToTheLastWaitingTask()
    {
        Parts p;
        EngineTestAccess::register_(p.engine, makeTestTask(1, DownloadTask::Paused));
        EngineTestAccess::register_(p.engine, makeTestTask(2, DownloadTask::Paused));
        // Starting a wait for task 2 replaces the wait for task 1, so only task 2 takes the fresh
        // link and task 1 keeps its old one.
        p.refresh.startWaiting(1);
        p.refresh.startWaiting(2);
        // A real link from the test server, so the refreshed task can point at a resource that
        // exists.
        const QString fresh = server.url(QStringLiteral("/fresh.bin?size=1000"));
        QCOMPARE(p.intake.addDownload(fresh), 2);
        QCOMPARE(p.engine.task(2)->url, fresh);
        QCOMPARE(p.engine.task(1)->url, QStringLiteral("http://127.0.0.1:9/t1.bin"));

        // An intercepted magnet link or playlist goes to the waiting task as its link too.
        const QString magnet = QStringLiteral("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567");
        QSignalSpy imports(&p.intake, &DownloadIntake::showTorrentImportDialog);
        QSignalSpy playlists(&p.intake, &DownloadIntake::playlistIntercepted);
        // Each hand-over clears the wait, so it must be started again before every intercept.
        p.refresh.startWaiting(1);
        // While a task waits, a magnet intercept neither opens the import dialog nor creates a
        // task; it becomes the task's link.
        p.intercept(magnet);
        QCOMPARE(p.engine.task(1)->url, magnet);
        QCOMPARE(p.refresh.waitingTaskId(), 0);
        // Its page is now the magnet link, which is no web page to open.
        QTest::ignoreMessage(QtWarningMsg, "[AppController] Blocked openUrl with unsafe scheme: magnet");
        // Starting the wait tries to open the task's page, which is now the magnet link, and this
        // raises the warning ignored above.
        p.refresh.startWaiting(1);
        // A playlist intercept is also taken as the link, so no playlistIntercepted signal is
        // emitted while waiting.
        p.intercept(QStringLiteral("https://www.youtube.com/playlist?list=1"), QStringLiteral("playlist"));
        QCOMPARE(p.engine.task(1)->url, QStringLiteral("https://www.youtube.com/playlist?list=1"));
        QCOMPARE(imports.size(), 0);
        QCOMPARE(playlists.size(), 0);
    }

    void interceptDuplicateFilter()
    {
        Parts p;
        QSignalSpy dialogs(&p.intake, &DownloadIntake::showAddDialog);
        const QString a = QStringLiteral("http://127.0.0.1:9/a.bin");
        const QString b = QStringLiteral("http://127.0.0.1:9/b.bin");
        // Sets the clock to 1000000 plus the given offset in milliseconds and returns how many add
        // dialogs have been shown so far.
        const auto intercept = [&](const QString &url, qint64 at) {
            p.now = 1000000 + at;
            p.intercept(url);
            return dialogs.size();
        };
        QCOMPARE(intercept(a, 0), 1);
        // 1999 ms after the last passed intercept of the same URL falls inside the window and is
        // dropped.
        QCOMPARE(intercept(a, 1999), 1); // dropped
        // 2000 ms after the intercept at 0 passes, because the window is measured from the last
        // intercept that passed, not from the dropped one at 1999.
        QCOMPARE(intercept(a, 2000), 2); // a dropped one did not move the window
        QCOMPARE(intercept(b, 2100), 3);
        // b at 2100 replaced a as the remembered URL, so a at 2200 passes although only 2200 ms
        // have gone by since a last passed.
        QCOMPARE(intercept(a, 2200), 4); // only the last passed URL is remembered
        // The dialog's second argument is the file name taken from the link.
        QCOMPARE(dialogs.last().at(1).toString(), QStringLiteral("a.bin"));

        QSignalSpy playlists(&p.intake, &DownloadIntake::playlistIntercepted);
        // A playlist media type goes to its own signal and opens no add dialog.
        p.intercept(QStringLiteral("https://www.youtube.com/playlist?list=1"), QStringLiteral("playlist"));
        QCOMPARE(playlists.size(), 1);
        QCOMPARE(dialogs.size(), 4);
        // Nothing is stored before the user confirms in the window.
        QVERIFY(p.store->loadActiveIds(-1).isEmpty());
    }

    void arguments()
    {
        Parts p;
        // Torrent support starts off; the magnet argument later switches it on.
        p.prefs.set(Preferences::TorrentSupportEnabled, false);
        QSignalSpy shown(&p.intake, &DownloadIntake::showRequested);
        QSignalSpy imports(&p.intake, &DownloadIntake::showTorrentImportDialog);

        // Plain arguments raise one showRequested and store nothing. The dash option is ignored,
        // and a .torrent path that does not exist opens no import.
        p.intake.onArgumentsReceived({ QStringLiteral("https://127.0.0.1:9/x.zip"), QStringLiteral("--x"),
            QStringLiteral("/nowhere/missing.torrent") });
        QCOMPARE(shown.size(), 1);
        QCOMPARE(imports.size(), 0);
        QVERIFY(p.store->loadActiveIds(-1).isEmpty());

        const QString torrent = QDir(dir.path()).filePath(QStringLiteral("my file.torrent"));
        QVERIFY(writeAll(torrent, "d4:infode"));
        const QString magnet = QStringLiteral("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567");
        // Both arguments go to the import dialog: the magnet link as given, and the file: URL as a
        // local path with the space kept.
        p.intake.onArgumentsReceived({ magnet, QUrl::fromLocalFile(torrent).toString() });
        QVERIFY(p.prefs.torrentSupportEnabled()); // switched on for the magnet
        QCOMPARE(imports.size(), 2);
        QCOMPARE(imports.at(0).at(0).toString(), magnet);
        QCOMPARE(imports.at(1).at(0).toString(), torrent);
        // Torrent arguments do not bring the window forward again.
        QCOMPARE(shown.size(), 1);
    }

    void customUrlLaunchesTheBrowserOnPath()
    {
        Parts p;
        // A fake browser that writes down what it was asked to open.
        const QString bin = QDir(dir.path()).filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        const QString out = QDir(dir.path()).filePath(QStringLiteral("opened.txt"));
        const QString script = bin + QStringLiteral("/microsoft-edge");
        // The script writes all its arguments, space-joined, into the output file named in the
        // script.
        QVERIFY(writeAll(script, QStringLiteral("#!/bin/sh\nprintf '%s' \"$*\" > '%1'\n").arg(out).toUtf8()));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        // Prepending puts the fake script ahead of any real browser of that name; the old value is
        // kept to restore it at the end.
        qputenv("PATH", bin.toUtf8() + ':' + oldPath);

        QSignalSpy shown(&p.intake, &DownloadIntake::showRequested);
        p.intake.onArgumentsReceived({ QStringLiteral("QUORVANE://extensions/Edge/") });
        QCOMPARE(shown.size(), 0); // a scheme link counts as handled
        // The program is started asynchronously, so the test polls for the output file and then
        // for its contents.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(readAll(out), QByteArray("edge://extensions/"), 5000);

        // A browser the program does not know, or a link that is not about extensions, starts
        // nothing; a known browser is still started from the path.
        QList<QStringList> started;
        // From here on, launches are recorded through the starter instead of running a process;
        // returning true reports a successful start.
        p.intake.setProgramStarter([&started](const QString &program, const QStringList &arguments) {
            started.append(QStringList { program } + arguments);
            return true;
        });
        p.intake.handleCustomUrl(QStringLiteral("quorvane://extensions/netscape"));
        p.intake.handleCustomUrl(QStringLiteral("quorvane://settings/edge"));
        QVERIFY(started.isEmpty());
        p.intake.handleCustomUrl(QStringLiteral("quorvane://extensions/edge"));
        // The starter gets the program's full path as found on PATH, followed by the browser's
        // extensions page as its only argument.
        QCOMPARE(started, (QList<QStringList> { { script, QStringLiteral("edge://extensions/") } }));
        // PATH is restored so later tests do not find the fake browser.
        qputenv("PATH", oldPath);
    }
};

QV_TEST_MAIN(TestDownloadIntake)
#include "tst_downloadintake.moc"
