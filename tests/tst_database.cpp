/*
 * Tests Database's store lifecycle on real files in the app data folder. First start creates the
 * folder and a seeded store. A legacy folder is copied in only when it holds a store. Opening runs
 * a health check that quarantines a damaged store and restores the backup or starts fresh, while a
 * store that cannot be opened or checked is left in place. Further cases cover backups written
 * through a temporary file, WAL flushing, calls on an unopened store, and transactions. init
 * empties both the data folder and the legacy folder so every case starts from nothing.
 */
#include "storefixture.h"
#include "testenv.h"

#include "tasks/database.h"
#include "tasks/downloadtask.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

using namespace qv::test;

namespace {

// Saves a minimal task whose URL and file name come from name; the save path is fixed.
void addTask(Database &db, qint64 id, const QString &name)
{
    DownloadTask t;
    t.id = id;
    t.url = QStringLiteral("http://127.0.0.1/") + name;
    t.fileName = name;
    t.savePath = QStringLiteral("/downloads");
    db.saveTask(&t);
}

// Reads file names in id order so that lists compare stably.
QStringList taskNames()
{
    QStringList out;
    for (const QVariant &v : column(QStringLiteral("SELECT filename FROM tasks ORDER BY id")))
        out << v.toString();
    return out;
}

// Quarantined copies keep the store's name with a .corrupt- suffix and a stamp, sorted by name.
QStringList quarantined()
{
    return QDir(appDataDir())
        .entryList({ QStringLiteral("downloads.db.corrupt-*") }, QDir::Files, QDir::Name);
}

// Damages every page of a closed store but the first, so SQLite still opens it and only the
// integrity check finds the damage.
void damagePages(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // The file must be larger than five 4096-byte blocks, so there is damage well past the first
    // block; callers grow the store enough to pass this.
    QVERIFY(f.size() > 5 * 4096);
    f.seek(4096);
    // Overwrites everything after the first 4096 bytes with one repeated byte and leaves the first
    // 4096 bytes as they were.
    f.write(QByteArray(f.size() - 4096, '\xA5'));
}

// Replaces the app name at the end of appDataDir with the legacy folder name, so the legacy folder
// is a sibling of the current one.
QString legacyDir()
{
    QString dir = appDataDir();
    dir.chop(QStringLiteral("Tarrowind").size());
    return dir + QStringLiteral("Razidave Dovezir");
}

} // namespace

class TestDatabase : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        wipeAppData();
        // The legacy folder is outside appDataDir, so wipeAppData alone would leave the copy-once
        // case's files for later cases.
        QDir(legacyDir()).removeRecursively();
    }

    void firstStartCreatesFolderAndStore()
    {
        // The folder itself is removed, so open must create it as well as the store.
        QDir(appDataDir()).removeRecursively();
        Database db;
        QVERIFY(db.open());
        QVERIFY(QFile::exists(storePath()));
        QCOMPARE(db.path(), storePath());
        // A new store is seeded with three queue rows.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM queues")).toInt(), 3);
    }

    void legacyFolderIsCopiedOnce_data()
    {
        QTest::addColumn<QStringList>("legacyFiles");
        QTest::addColumn<QStringList>("copied");
        const QStringList all = { QStringLiteral("downloads.db"), QStringLiteral("downloads.db.bak"),
            QStringLiteral(".dbkey") };
        QTest::newRow("store, backup and key") << all << all;
        // Without a store the backup and key are not copied either, even though they are present
        // in the legacy folder.
        QTest::newRow("no store: nothing")
            << QStringList { QStringLiteral("downloads.db.bak"), QStringLiteral(".dbkey") } << QStringList {};
    }
    void legacyFolderIsCopiedOnce()
    {
        QFETCH(QStringList, legacyFiles);
        QFETCH(QStringList, copied);
        // A legacy store with one task, and its siblings.
        {
            // The legacy files are made by the current Database in the current folder, copied to
            // the legacy folder, and then the current folder is wiped.
            Database legacy;
            QVERIFY(legacy.open());
            addTask(legacy, 1, QStringLiteral("legacy.bin"));
            legacy.backupNow();
            legacy.close();
        }
        QDir().mkpath(legacyDir());
        // A key file is written only so that there is one to copy; its contents are never checked.
        writeAll(QDir(appDataDir()).filePath(QStringLiteral(".dbkey")), "key");
        for (const QString &name : legacyFiles)
            QVERIFY(QFile::copy(QDir(appDataDir()).filePath(name), QDir(legacyDir()).filePath(name)));
        // After this, any file found in the current folder can only have come from the legacy
        // folder.
        wipeAppData();

        {
            Database db;
            QVERIFY(db.open());
            for (const QString &name : { QStringLiteral("downloads.db.bak"), QStringLiteral(".dbkey") })
                QCOMPARE(QFile::exists(QDir(appDataDir()).filePath(name)), copied.contains(name));
            QCOMPARE(
                taskNames(), copied.isEmpty() ? QStringList() : QStringList { QStringLiteral("legacy.bin") });
            addTask(db, 2, QStringLiteral("new.bin"));
        }
        // The store exists now: nothing is copied again, the new task stays.
        Database again;
        // The store already exists, so the legacy copy is skipped; if it ran again, the legacy
        // store would replace new.bin.
        QVERIFY(again.open());
        QVERIFY(taskNames().contains(QStringLiteral("new.bin")));
    }

    void damagedStoreIsQuarantinedAndRestoredFromBackup()
    {
        QByteArray damaged;
        {
            Database db;
            QVERIFY(db.open());
            // 300 rows with 40-character padding grow the file past five blocks, so damagePages'
            // size check passes.
            for (int i = 1; i <= 300; ++i)
                addTask(db, i, QStringLiteral("file-%1-%2.bin").arg(i).arg(QString(40, QLatin1Char('x'))));
            // Closing the store backs it up too, so the backup holds all 300 tasks.
        }
        damagePages(storePath());
        // Kept so that the quarantined copy can be compared byte for byte.
        damaged = readAll(storePath());

        // Each ignored message must actually appear or the case fails: a failed check, a
        // quarantine to a stamped name, and a restore from .bak.
        QTest::ignoreMessage(QtWarningMsg, "[Database] PRAGMA quick_check FAILED — database is corrupt.");
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^\\[Database\\] Quarantined corrupt database to "
                                              ".*downloads\\.db\\.corrupt-\\d{8}-\\d{6}$")));
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral(
                "^\\[Database\\] Restored database from healthy backup .*downloads\\.db\\.bak$")));
        Database db;
        QVERIFY(db.open());
        const QStringList names = taskNames();
        // All 300 rows are back because the close before the damage wrote the backup.
        QCOMPARE(names.size(), 300);
        QVERIFY(QFile::exists(storePath() + QStringLiteral(".bak")));
        // The damaged store is kept, byte for byte, for the user.
        const QStringList aside = quarantined();
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(QDir(appDataDir()).filePath(aside.first())), damaged);
    }

    void damagedStoreWithoutUsableBackupStartsFresh_data()
    {
        QTest::addColumn<QByteArray>("backup");
        QTest::addColumn<QByteArray>("store");
        // Long repeated text with no SQLite header, so it cannot be read as a database.
        const QByteArray notADatabase = QByteArray("this is not a database file, only text. ").repeated(200);
        // QByteArray("") is empty but not null, so an empty .bak is written.
        QTest::newRow("empty backup") << QByteArray("") << notADatabase;
        QTest::newRow("damaged backup") << notADatabase << notADatabase;
        // QByteArray() is null, so the check before writeAll skips it and no .bak exists.
        QTest::newRow("no backup") << QByteArray() << notADatabase;
    }
    void damagedStoreWithoutUsableBackupStartsFresh()
    {
        QFETCH(QByteArray, backup);
        QFETCH(QByteArray, store);
        QVERIFY(writeAll(storePath(), store));
        if (!backup.isNull())
            QVERIFY(writeAll(storePath() + QStringLiteral(".bak"), backup));
        QTest::ignoreMessage(QtWarningMsg, "[Database] No healthy backup available — starting fresh.");
        Database db;
        QVERIFY(db.open());
        // The fresh store is created at schema version 9 with no tasks.
        QCOMPARE(scalar(QStringLiteral("SELECT version FROM schema_version")).toInt(), 9);
        QCOMPARE(taskNames(), QStringList());
        QCOMPARE(quarantined().size(), 1);
        // The quarantined file holds exactly the text that was in place of the store.
        QCOMPARE(readAll(QDir(appDataDir()).filePath(quarantined().first())), store);
    }

    void storeThatCannotBeReadIsNeverQuarantined()
    {
        // A folder where the store should be: SQLite cannot open it, which says nothing about
        // damage, so nothing is moved or deleted and the program runs without a store.
        QVERIFY(QDir().mkpath(storePath()));
        QVERIFY(writeAll(storePath() + QStringLiteral("/keep.txt"), "mine"));
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^\\[Database\\] open failed:.*store left in place")));
        Database db;
        // Open fails without quarantining anything; the folder and its file stay as they were.
        QVERIFY(!db.open());
        QVERIFY(!db.isOpen());
        QCOMPARE(readAll(storePath() + QStringLiteral("/keep.txt")), QByteArray("mine"));
        QCOMPARE(quarantined(), QStringList());
    }

    void busyStoreIsNeverQuarantined()
    {
        {
            Database db;
            QVERIFY(db.open());
            addTask(db, 1, QStringLiteral("kept.bin"));
            db.close();
        }
        // Another connection holds the store exclusively (rollback journal, so readers are shut
        // out too) while the store checks its health.
        QVERIFY(runSqlScript(storePath(), QStringLiteral("PRAGMA journal_mode = DELETE;")));
        const QByteArray before = readAll(storePath());
        const QString holder = QStringLiteral("holder");
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
            other.setDatabaseName(storePath());
            // A zero busy timeout makes the holder's own statements fail at once instead of
            // waiting.
            other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
            QVERIFY(other.open());
            QSqlQuery lock(other);
            // BEGIN EXCLUSIVE takes the lock immediately, and in rollback-journal mode this also
            // shuts out readers, so Database cannot run its check.
            QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(
                    QStringLiteral("^\\[Database\\] health check could not run:.*store left in place")));
            Database db;
            QVERIFY(!db.open());
            QVERIFY(!db.isOpen());
            // The holder rolls back and closes before the handle goes out of scope.
            QSqlQuery(other).exec(QStringLiteral("ROLLBACK"));
            other.close();
        }
        // removeDatabase is called after every QSqlDatabase handle for that connection is gone;
        // otherwise Qt warns that the connection is still in use.
        QSqlDatabase::removeDatabase(holder);
        QCOMPARE(quarantined(), QStringList());
        // The store's bytes are unchanged, and a later open reads its one task.
        QCOMPARE(readAll(storePath()), before);
        Database later;
        QVERIFY(later.open());
        QCOMPARE(taskNames(), QStringList { QStringLiteral("kept.bin") });
    }

    void backupReplacesOldOneOnlyWhenComplete()
    {
        const QString backup = storePath() + QStringLiteral(".bak");
        {
            Database db;
            QVERIFY(db.open());
            addTask(db, 1, QStringLiteral("one.bin"));
            // The backup goes through a .tmp file that is gone once the backup has been written.
            db.backupNow();
            const QByteArray first = readAll(backup);
            QVERIFY(!first.isEmpty());
            QVERIFY(!QFile::exists(backup + QStringLiteral(".tmp")));

            // The copy cannot be written (a folder sits at its temporary name): the old backup stays.
            QVERIFY(QDir().mkpath(backup + QStringLiteral(".tmp/x")));
            addTask(db, 2, QStringLiteral("two.bin"));
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(QStringLiteral("^\\[Database\\] backup \\(VACUUM INTO\\) failed:")));
            db.backupNow();
            // The failed attempt leaves the old .bak byte for byte as it was.
            QCOMPARE(readAll(backup), first);

            QVERIFY(QDir(backup + QStringLiteral(".tmp")).removeRecursively());
            db.backupNow();
            QVERIFY(readAll(backup) != first);
            QVERIFY(!QFile::exists(backup + QStringLiteral(".tmp")));
        }
        // The new backup is a complete store holding both tasks.
        QFile::remove(storePath());
        QVERIFY(QFile::copy(backup, storePath()));
        Database restored;
        QVERIFY(restored.open());
        QCOMPARE(taskNames(), (QStringList { QStringLiteral("one.bin"), QStringLiteral("two.bin") }));
    }

    void backupWorksInFolderWithQuote()
    {
        // A quote in the application name puts a ' into the store path, and so into the path the
        // backup writes to; the check is that the backup still has bytes.
        QCoreApplication::setApplicationName(QStringLiteral("Tarrowind's"));
        {
            Database db;
            QVERIFY(db.open());
            QVERIFY(db.path().contains(QLatin1Char('\'')));
            addTask(db, 1, QStringLiteral("q.bin"));
            db.backupNow();
            QVERIFY(QFile(db.path() + QStringLiteral(".bak")).size() > 0);
        }
        // Removes the quoted folder before setApplicationIdentity is called for the cases that
        // follow.
        QDir(appDataDir()).removeRecursively();
        setApplicationIdentity();
    }

    void shrinkAndFlushKeepLogSmall()
    {
        Database db;
        QVERIFY(db.open());
        for (int i = 1; i <= 50; ++i)
            addTask(db, i, QStringLiteral("f%1.bin").arg(i));
        // The WAL sidecar is the store path plus -wal; 50 unflushed saves leave it non-empty.
        const QString wal = storePath() + QStringLiteral("-wal");
        QVERIFY(QFileInfo(wal).size() > 0);
        db.flushWal();
        db.shrinkMemory();
        // After flushWal and shrinkMemory the WAL is empty while all 50 rows are still readable.
        QCOMPARE(QFileInfo(wal).size(), 0);
        QCOMPARE(taskNames().size(), 50);
        db.close();
        QVERIFY(!db.isOpen());
        // close also writes a backup.
        QVERIFY(QFile(storePath() + QStringLiteral(".bak")).size() > 0);
    }

    void unopenedStoreDoesNothing()
    {
        // Any warning mentioning backup fails the case, so each call on an unopened store must
        // return without complaint.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("backup")));
        Database db;
        db.backupNow();
        db.shrinkMemory();
        db.flushWal();
        db.close();
        // No call creates a store or a backup file.
        QVERIFY(!QFile::exists(storePath()));
        QVERIFY(!QFile::exists(storePath() + QStringLiteral(".bak")));
    }

    void transactionsBracketBatches()
    {
        Database db;
        QVERIFY(db.open());
        QVERIFY(db.beginTransaction());
        addTask(db, 1, QStringLiteral("a.bin"));
        addTask(db, 2, QStringLiteral("b.bin"));
        QVERIFY(db.commitTransaction());
        QCOMPARE(taskNames().size(), 2);
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Database\\] commit failed, rolling back:")));
        // A second commit without a matching begin fails and logs a rollback warning.
        QVERIFY(!db.commitTransaction());
    }
};

QV_TEST_MAIN(TestDatabase)
#include "tst_database.moc"
