/*
 * Tests the Database task and history API against a fresh store. It covers full DownloadTask round
 * trips, how damaged or outdated stored values load, the save fallback when a task's queue is
 * gone, id and URL lookup, deletion with history clean-up, batch updates, and how cookies and
 * headers are wrapped before they reach disk. fullTask fills every stored field with a distinct
 * non-default value, so a lost or swapped column shows up. setColumn and insertBare write rows
 * through plain SQL, bypassing saveTask, to plant values saveTask would not produce. Each test
 * starts from freshStore.
 */
#include "storefixture.h"
#include "testenv.h"

#include "platform/dataprotection.h"
#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

#include <sys/stat.h>

using namespace qv::test;

namespace {

// The byte counts exceed 32 bits (totalBytes is 5 GiB), so any truncation to int would show. The
// playlist name is non-ASCII to test the text round trip. The cookie value and the __qv_quality
// header key are the strings secretsAreStoredProtected later searches for on disk.
std::unique_ptr<DownloadTask> fullTask(qint64 id)
{
    auto t = std::make_unique<DownloadTask>();
    t->id = id;
    t->url = QStringLiteral("http://127.0.0.1:8080/file.zip");
    t->originalUrl = QStringLiteral("http://127.0.0.1:8080/start?x=1");
    t->fileName = QStringLiteral("file.zip");
    t->savePath = QStringLiteral("/home/u/Downloads/Compressed");
    t->cookies = QStringLiteral("session=s3cr3t-cookie-value; theme=dark");
    t->headersJson = QStringLiteral("{\"Referer\":\"http://127.0.0.1/page\",\"__qv_quality\":\"720p\"}");
    t->audioUrl = QStringLiteral("http://127.0.0.1/a.m4a");
    t->audioCodec = QStringLiteral("mp4a");
    t->isVideoDownload = true;
    t->tempVideoPath = QStringLiteral("/tmp/v.part");
    t->tempAudioPath = QStringLiteral("/tmp/a.part");
    t->queueId = 2;
    t->queueOrder = 4;
    t->videoFormatId = QStringLiteral("137");
    t->audioFormatId = QStringLiteral("140");
    t->playlistId = QStringLiteral("PL1");
    t->playlistName = QStringLiteral("Series — one");
    t->totalBytes = 5368709120LL;
    t->downloaded = 1234567890LL;
    t->status = DownloadTask::Paused;
    t->errorText = QStringLiteral("Not enough disk space");
    t->isTorrent = true;
    t->seeders = 3;
    t->leechers = 7;
    t->uploadedBytes = 99;
    t->resumeData = QStringLiteral("ZDg6Y29tcGxldGVk");
    t->speedLimitBps = 512 * 1024;
    // These times have no milliseconds, so their ISO text form stored to the second holds them
    // exactly.
    t->createdAt = QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9));
    t->completedAt = QDateTime(QDate(2026, 3, 2), QTime(1, 2, 3));
    return t;
}

void setColumn(qint64 id, const QString &col, const QVariant &value)
{
    QSqlQuery q;
    // The column name is spliced into the SQL with arg, because placeholders can bind only values.
    // Callers pass fixed column names.
    q.prepare(QStringLiteral("UPDATE tasks SET %1 = ? WHERE id = ?").arg(col));
    q.addBindValue(value);
    q.addBindValue(id);
    QVERIFY2(q.exec(), qPrintable(col));
}

void insertBare(qint64 id, const QString &url, const QString &original = QString())
{
    QSqlQuery q;
    // Fills only the NOT NULL text columns plus original_url, and leaves the rest to the table
    // defaults.
    q.prepare(QStringLiteral(
        "INSERT INTO tasks (id, url, filename, save_path, original_url) VALUES (?, ?, 'f', '/d', ?)"));
    q.addBindValue(id);
    q.addBindValue(url);
    q.addBindValue(original);
    QVERIFY(q.exec());
}

} // namespace

class TestDatabaseTasks : public QObject
{
    Q_OBJECT
private slots:
    void everyFieldSurvivesSaveAndLoad()
    {
        auto db = freshStore();
        auto saved = fullTask(42);
        db->saveTask(saved.get());
        // loadTask returns a heap task with no QObject parent, which the unique_ptr then owns.
        std::unique_ptr<DownloadTask> t(db->loadTask(42));
        QVERIFY(t);
        QVERIFY(!t->parent());
        QCOMPARE(t->id, saved->id);
        QCOMPARE(t->url, saved->url);
        QCOMPARE(t->originalUrl, saved->originalUrl);
        QCOMPARE(t->fileName, saved->fileName);
        QCOMPARE(t->savePath, saved->savePath);
        QCOMPARE(t->cookies, saved->cookies);
        QCOMPARE(t->headersJson, saved->headersJson);
        QCOMPARE(t->audioUrl, saved->audioUrl);
        QCOMPARE(t->audioCodec, saved->audioCodec);
        QCOMPARE(t->isVideoDownload, true);
        QCOMPARE(t->tempVideoPath, saved->tempVideoPath);
        QCOMPARE(t->tempAudioPath, saved->tempAudioPath);
        QCOMPARE(t->queueId, qint64(2));
        QCOMPARE(t->queueOrder, 4);
        QCOMPARE(t->videoFormatId, saved->videoFormatId);
        QCOMPARE(t->audioFormatId, saved->audioFormatId);
        QCOMPARE(t->playlistId, saved->playlistId);
        QCOMPARE(t->playlistName, saved->playlistName);
        QCOMPARE(t->totalBytes, saved->totalBytes);
        QCOMPARE(t->downloaded, saved->downloaded);
        QCOMPARE(t->status, int(DownloadTask::Paused));
        QCOMPARE(t->errorText, saved->errorText);
        QCOMPARE(t->isTorrent, true);
        QCOMPARE(t->seeders, 3);
        QCOMPARE(t->leechers, 7);
        QCOMPARE(t->uploadedBytes, qint64(99));
        QCOMPARE(t->resumeData, saved->resumeData);
        QCOMPARE(t->speedLimitBps.load(), qint64(512 * 1024));
        QCOMPARE(t->createdAt, saved->createdAt);
        QCOMPARE(t->completedAt, saved->completedAt);
        // created_at is stored as ISO-8601 text to the second.
        QCOMPARE(scalar(QStringLiteral("SELECT created_at FROM tasks")).toString(),
            QStringLiteral("2026-03-01T14:05:09"));

        // Saving again replaces the row whole; unset texts and dates are stored as NULL.
        auto plain = std::make_unique<DownloadTask>();
        plain->id = 42;
        plain->url = QStringLiteral("http://127.0.0.1/other");
        plain->fileName = QStringLiteral("other.bin");
        plain->savePath = QStringLiteral("/d");
        db->saveTask(plain.get());
        // Saving the same id replaces the row rather than adding a second one.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM tasks")).toInt(), 1);
        QVERIFY(scalar(QStringLiteral("SELECT completed_at FROM tasks")).isNull());
        QVERIFY(scalar(QStringLiteral("SELECT playlist_id FROM tasks")).isNull());
        std::unique_ptr<DownloadTask> again(db->loadTask(42));
        QVERIFY(!again->completedAt.isValid());
        QCOMPARE(again->cookies, QString());
        QCOMPARE(again->queueId, qint64(0));
    }

    void damagedValuesLoadSafely()
    {
        auto db = freshStore();
        insertBare(1, QStringLiteral("u"));
        // Status 42 is outside the enum and loads as Failed. A NULL created_at and an unparsable
        // completed_at both load as invalid dates. The stored filename is cut to its last
        // component, with ':' and '?' replaced by '_', giving evil_name_.txt.
        setColumn(1, QStringLiteral("status"), 42);
        setColumn(1, QStringLiteral("created_at"), QVariant(QMetaType::fromType<QString>()));
        setColumn(1, QStringLiteral("completed_at"), QStringLiteral("not a date"));
        setColumn(1, QStringLiteral("filename"), QStringLiteral("../evil:name?.txt"));
        std::unique_ptr<DownloadTask> t(db->loadTask(1));
        QVERIFY(t);
        QCOMPARE(t->status, int(DownloadTask::Failed));
        QVERIFY(!t->createdAt.isValid());
        QVERIFY(!t->completedAt.isValid());
        QCOMPARE(t->fileName, QStringLiteral("evil_name_.txt"));
        // An id with no row gives a null pointer rather than an empty task.
        QVERIFY(!db->loadTask(2));
    }

    // A name stored before the filter grew stricter comes back as it is when the download's files
    // exist under it (else they would be lost to a renamed task); otherwise it is filtered.
    void storedNameKeptWhileItsFilesExist_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("file"); // present in the folder; empty: none
        QTest::addColumn<QString>("loaded");
        // 241 'n' characters plus ".iso" make 245 characters, each one byte in UTF-8.
        const QString longName = QString(241, QLatin1Char('n')) + QStringLiteral(".iso"); // 245 bytes
        // U+200F after the two letters is the direction mark. Without files it is removed, leaving
        // the letters followed by the space.
        const QString marked = QStringLiteral("\u05E9\u05DC\u200F report.pdf");
        QTest::newRow("long, with partial data")
            << longName << longName + QStringLiteral(".part") << longName;
        QTest::newRow("long, with its side file")
            << longName << longName + QStringLiteral(".part.meta") << longName;
        QTest::newRow("long, finished file") << longName << longName << longName;
        // Without files the name is cut to 240 characters, 236 'n' plus ".iso", and the extension
        // is kept.
        QTest::newRow("long, no files")
            << longName << QString() << QString(236, QLatin1Char('n')) + QStringLiteral(".iso");
        QTest::newRow("direction mark, with partial data")
            << marked << marked + QStringLiteral(".part") << marked;
        QTest::newRow("direction mark, no files")
            << marked << QString() << QStringLiteral("\u05E9\u05DC report.pdf");
        // A name with a directory part is cut to its last component even though sub/x.bin exists.
        QTest::newRow("path, even with a file")
            << QStringLiteral("sub/x.bin") << QStringLiteral("sub/x.bin") << QStringLiteral("x.bin");
    }
    void storedNameKeptWhileItsFilesExist()
    {
        QFETCH(QString, stored);
        QFETCH(QString, file);
        QFETCH(QString, loaded);
        auto db = freshStore();
        const QString dir = appDataDir() + QStringLiteral("/names");
        // Removing the folder first stops files from an earlier data row from keeping a name.
        QDir(dir).removeRecursively();
        // sub is created so the path row can place its file. Only the file's existence matters,
        // not its content.
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/sub")));
        if (!file.isEmpty())
            QVERIFY(writeAll(QDir(dir).filePath(file), "data"));
        insertBare(1, QStringLiteral("u"));
        setColumn(1, QStringLiteral("filename"), stored);
        setColumn(1, QStringLiteral("save_path"), dir);
        std::unique_ptr<DownloadTask> t(db->loadTask(1));
        QCOMPARE(t->fileName, loaded);
    }

    void transientTaskIsNeverWritten()
    {
        auto db = freshStore();
        // Neither a transient task nor a null pointer is written, and neither call fails.
        auto t = fullTask(5);
        t->transient = true;
        db->saveTask(t.get());
        db->saveTask(nullptr);
        QVERIFY(!db->loadTask(5));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM tasks")).toInt(), 0);
    }

    void taskOfDeletedQueueIsRehomed()
    {
        auto db = freshStore();
        // Creating and then deleting queue 5 guarantees that id 5 is absent. The save then breaks
        // the foreign key, warns, and is retried with queue 0.
        QVERIFY(QSqlQuery().exec(QStringLiteral("INSERT INTO queues (id, name) VALUES (5, 'Mine')")));
        QVERIFY(QSqlQuery().exec(QStringLiteral("DELETE FROM queues WHERE id = 5")));
        auto t = fullTask(8);
        t->queueId = 5;
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Database\\] save failed: .*FOREIGN KEY")));
        QTest::ignoreMessage(
            QtWarningMsg, "[Database] re-homed task 8 to direct queue (0) after save rejection");
        db->saveTask(t.get());
        QCOMPARE(scalar(QStringLiteral("SELECT queue_id FROM tasks WHERE id = 8")).toInt(), 0);
        // Only the stored row is re-homed. The task in memory keeps queueId 5.
        QCOMPARE(t->queueId, qint64(5));
    }

    void failedSaveOfHomeTaskIsNotRetried()
    {
        // A task already in queue 0 whose save fails for another reason (a null url breaking NOT
        // NULL) gets no re-home attempt. failOnWarning makes any "re-homed" warning fail the test.
        auto db = freshStore();
        auto t = fullTask(9);
        t->queueId = 0;
        t->url = QString(); // NULL violates NOT NULL
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Database\\] save failed:")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("re-homed")));
        db->saveTask(t.get());
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM tasks")).toInt(), 0);
    }

    void nextIdAndLookupByUrl()
    {
        auto db = freshStore();
        // The next id is one past the largest id, not the row count. An empty table gives 1, and
        // ids 3 and 9 give 10.
        QCOMPARE(db->getNextTaskId(), qint64(1));
        insertBare(3, QStringLiteral("http://127.0.0.1/a"));
        insertBare(9, QStringLiteral("http://127.0.0.1/b"), QStringLiteral("http://127.0.0.1/orig"));
        QCOMPARE(db->getNextTaskId(), qint64(10));
        // The URL lookup trims surrounding whitespace, also matches original_url, and returns -1
        // when nothing matches.
        QCOMPARE(db->findTaskIdByUrl(QStringLiteral("  http://127.0.0.1/a \t")), qint64(3));
        QCOMPARE(db->findTaskIdByUrl(QStringLiteral("http://127.0.0.1/orig")), qint64(9));
        QCOMPARE(db->findTaskIdByUrl(QStringLiteral("http://127.0.0.1/none")), qint64(-1));
    }

    void deleteTakesHistoryOfSameUrlOrFile()
    {
        auto db = freshStore();
        auto t = fullTask(1);
        db->saveTask(t.get());
        // History rows 1 to 4 are: the same url, the same name and folder, the same name in
        // another folder, and an unrelated entry. addHistory stores the video id and sets
        // completed_at to a parseable ISO time.
        db->addHistory(t->url, QStringLiteral("vid"), QStringLiteral("other-name.zip"), QStringLiteral("/x"));
        db->addHistory(QStringLiteral("http://127.0.0.1/mirror"), QString(), t->fileName, t->savePath);
        db->addHistory(
            QStringLiteral("http://127.0.0.1/mirror"), QString(), t->fileName, QStringLiteral("/elsewhere"));
        db->addHistory(QStringLiteral("http://127.0.0.1/unrelated"), QString(), QStringLiteral("u.bin"),
            QStringLiteral("/d"));
        QCOMPARE(scalar(QStringLiteral("SELECT video_id FROM download_history WHERE id = 1")).toString(),
            QStringLiteral("vid"));
        QVERIFY(QDateTime::fromString(
            scalar(QStringLiteral("SELECT completed_at FROM download_history WHERE id = 1")).toString(),
            Qt::ISODate)
                    .isValid());

        // Deleting task 1 removes history rows matching its url or its name-and-folder pair,
        // leaving only /elsewhere and /d.
        db->deleteTask(1);
        QVERIFY(!db->loadTask(1));
        QCOMPARE(column(QStringLiteral("SELECT save_path FROM download_history ORDER BY id")),
            (QVariantList { QStringLiteral("/elsewhere"), QStringLiteral("/d") }));

        // An unknown id deletes nothing and leaves history alone.
        db->deleteTask(77);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM download_history")).toInt(), 2);
    }

    void deleteInsideOpenTransactionDeletesNothing()
    {
        auto db = freshStore();
        auto t = fullTask(1);
        db->saveTask(t.get());
        // With a transaction already open, deleteTask cannot begin its own, so it warns and
        // deletes nothing. The outer commit still succeeds.
        QVERIFY(db->beginTransaction());
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^\\[Database\\] deleteTask: could not begin transaction:")));
        db->deleteTask(1);
        QVERIFY(db->commitTransaction());
        std::unique_ptr<DownloadTask> still(db->loadTask(1));
        QVERIFY(still);
    }

    void batchUpdatesOfOrderAndPlaylist()
    {
        auto db = freshStore();
        for (qint64 id : { 3, 5, 7 })
            insertBare(id, QStringLiteral("u%1").arg(id));
        // Each id's queue_order becomes its position in the list: 7 gets 0, 3 gets 1, 5 gets 2.
        // Read in id order that is 1, 2, 0. The unknown id 99 is ignored.
        db->reorderQueueTasks({ 7, 3, 5, 99 });
        QCOMPARE(
            column(QStringLiteral("SELECT queue_order FROM tasks ORDER BY id")), (QVariantList { 1, 2, 0 }));
        // Sets both playlist fields, but only on the listed ids, so task 5 keeps a NULL
        // playlist_id.
        db->updateTaskPlaylistGroup({ 3, 7 }, QStringLiteral("S1"), QStringLiteral("Show"));
        QCOMPARE(
            column(QStringLiteral("SELECT playlist_name FROM tasks WHERE playlist_id = 'S1' ORDER BY id")),
            (QVariantList { QStringLiteral("Show"), QStringLiteral("Show") }));
        // An empty list leaves every queue_order unchanged.
        db->reorderQueueTasks({});
        QCOMPARE(
            column(QStringLiteral("SELECT queue_order FROM tasks ORDER BY id")), (QVariantList { 1, 2, 0 }));
    }

    void secretsAreStoredProtected()
    {
        auto db = freshStore();
        auto t = fullTask(1);
        db->saveTask(t.get());
        // Cookies and headers_json are stored with the DPAPI1: prefix rather than as plain text.
        const QString storedCookie = scalar(QStringLiteral("SELECT cookies FROM tasks")).toString();
        const QString storedHeaders = scalar(QStringLiteral("SELECT headers_json FROM tasks")).toString();
        QVERIFY(storedCookie.startsWith(QStringLiteral("DPAPI1:")));
        QVERIFY(storedHeaders.startsWith(QStringLiteral("DPAPI1:")));
        // No plain cookie text anywhere on disk, in the store or its log.
        db->close();
        const QByteArray onDisk = readAll(storePath()) + readAll(storePath() + QStringLiteral("-wal"))
            + readAll(storePath() + QStringLiteral(".bak"));
        QVERIFY(onDisk.contains("DPAPI1:"));
        QVERIFY(!onDisk.contains("s3cr3t-cookie-value"));
        QVERIFY(!onDisk.contains("__qv_quality"));

        struct stat st
        {
        };
        // The key file must exist, be readable and writable only by its owner (0600), and hold 32
        // bytes.
        QCOMPARE(::stat(QFile::encodeName(qv::platform::protectionKeyPath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QCOMPARE(st.st_size, off_t(32));
    }

    void storedSecretForms_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<bool>("warns");
        QByteArray otherKey(32, '\x42');
        QByteArray foreignBlob;
        // Wraps a cookie under an explicitly given key instead of the store's own key. The
        // resulting row is well-formed, but it is expected to load empty with a warning.
        QVERIFY(qv::platform::protectDataWithKey(otherKey, "session=from-another-account", &foreignBlob));
        const QString prefix = QStringLiteral("DPAPI1:");

        QTest::newRow("empty stays empty") << QString() << QString() << false;
        QTest::newRow("plain text from before wrapping")
            << QStringLiteral("{\"Referer\":\"x\"}") << QStringLiteral("{\"Referer\":\"x\"}") << false;
        // Rows marked "own:" are wrapped under the user's key once the store exists; "tampered:"
        // ones then get a flipped ciphertext bit.
        QTest::newRow("own key") << QStringLiteral("own:session=mine") << QStringLiteral("session=mine")
                                 << false;
        // A prefix with no payload, or a payload that is not valid base64, loads as empty without
        // warning. A payload that decodes but will not unwrap warns, as the rows below show.
        QTest::newRow("prefix only") << prefix << QString() << false;
        QTest::newRow("no base64 bytes") << prefix + QStringLiteral("!!!") << QString() << false;
        QTest::newRow("another account")
            << prefix + QString::fromLatin1(foreignBlob.toBase64()) << QString() << true;
        QTest::newRow("tampered blob") << QStringLiteral("tampered:session=mine") << QString() << true;
        // Text that starts with the prefix is treated as wrapped even if it was never protected,
        // so it fails to unwrap.
        QTest::newRow("plain text that looks wrapped")
            << QStringLiteral("DPAPI1:aGVsbG8=") << QString() << true;
    }
    void storedSecretForms()
    {
        QFETCH(QString, stored);
        QFETCH(QString, loaded);
        QFETCH(bool, warns);
        auto db = freshStore();
        auto t = fullTask(1);
        db->saveTask(t.get());
        // Marker rows are wrapped only here, after freshStore has created the store, so
        // protectData uses the user's key.
        for (const QString &marker : { QStringLiteral("own:"), QStringLiteral("tampered:") }) {
            if (!stored.startsWith(marker))
                continue;
            QByteArray blob;
            QVERIFY(qv::platform::protectData(stored.mid(marker.size()).toUtf8(), &blob));
            if (marker == QStringLiteral("tampered:"))
                blob[blob.size() - 20] = char(blob.at(blob.size() - 20) ^ 1);
            stored = QStringLiteral("DPAPI1:") + QString::fromLatin1(blob.toBase64());
        }
        setColumn(1, QStringLiteral("cookies"), stored);
        // Without an expected warning, failOnWarning makes any unwrap warning fail the test.
        if (warns)
            QTest::ignoreMessage(
                QtWarningMsg, "[Database] CryptUnprotectData failed; secret unrecoverable on this account.");
        else
            QTest::failOnWarning(QRegularExpression(QStringLiteral("CryptUnprotectData")));
        std::unique_ptr<DownloadTask> back(db->loadTask(1));
        QVERIFY(back);
        QCOMPARE(back->cookies, loaded);
        // Only cookies was overwritten, so a failed unwrap loses that one field and nothing else.
        QCOMPARE(back->headersJson, t->headersJson); // the other fields are intact
        QCOMPARE(back->url, t->url);
    }

    void keyFileRemovedDuringRunIsCreatedAgain()
    {
        // After the data folder is emptied (a reset), new values must be wrapped under a key
        // that exists on disk, or the next run could never read them.
        QByteArray blob;
        QVERIFY(qv::platform::protectData("before", &blob));
        // The key file is deleted after a first use. The second protectData call must write a new
        // key file, and the blob must open with the key read back from disk.
        QVERIFY(QFile::remove(qv::platform::protectionKeyPath()));
        QVERIFY(qv::platform::protectData("after", &blob));
        const QByteArray keyOnDisk = readAll(qv::platform::protectionKeyPath());
        QCOMPARE(keyOnDisk.size(), 32);
        QByteArray plain;
        QVERIFY(qv::platform::unprotectDataWithKey(keyOnDisk, blob, &plain));
        QCOMPARE(plain, QByteArray("after"));
    }

    void emptySecretIsStoredWithoutPrefix()
    {
        auto db = freshStore();
        auto t = fullTask(1);
        // An empty cookie is stored as empty text: not NULL, and without the prefix.
        t->cookies = QString(QLatin1String(""));
        db->saveTask(t.get());
        QCOMPARE(scalar(QStringLiteral("SELECT cookies FROM tasks")).toString(), QString());
        QVERIFY(!scalar(QStringLiteral("SELECT cookies FROM tasks")).isNull());
    }
};

QV_TEST_MAIN(TestDatabaseTasks)
#include "tst_database_tasks.moc"
