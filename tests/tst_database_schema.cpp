#include "storefixture.h"
#include "testenv.h"

#include "tasks/database.h"

#include <QSqlQuery>

using namespace qv::test;

namespace {

const QStringList kExpectedTaskColumns = {
    QStringLiteral("id|INTEGER|0||1"),
    QStringLiteral("url|TEXT|1||0"),
    QStringLiteral("filename|TEXT|1||0"),
    QStringLiteral("save_path|TEXT|1||0"),
    QStringLiteral("total_bytes|INTEGER|1|0|0"),
    QStringLiteral("downloaded|INTEGER|1|0|0"),
    QStringLiteral("status|INTEGER|1|0|0"),
    QStringLiteral("created_at|TEXT|0||0"),
    QStringLiteral("completed_at|TEXT|0||0"),
    QStringLiteral("error|TEXT|0||0"),
    QStringLiteral("video_format_id|TEXT|0||0"),
    QStringLiteral("audio_format_id|TEXT|0||0"),
    QStringLiteral("queue_id|INTEGER|0|1|0"),
    QStringLiteral("queue_order|INTEGER|0|0|0"),
    QStringLiteral("playlist_id|TEXT|0||0"),
    QStringLiteral("playlist_name|TEXT|0||0"),
    QStringLiteral("audio_url|TEXT|0||0"),
    QStringLiteral("is_video_download|INTEGER|0|0|0"),
    QStringLiteral("temp_audio_path|TEXT|0||0"),
    QStringLiteral("temp_video_path|TEXT|0||0"),
    QStringLiteral("audio_codec|TEXT|0||0"),
    QStringLiteral("original_url|TEXT|0||0"),
    QStringLiteral("cookies|TEXT|0||0"),
    QStringLiteral("headers_json|TEXT|0||0"),
    QStringLiteral("is_torrent|INTEGER|0|0|0"),
    QStringLiteral("seeders|INTEGER|0|0|0"),
    QStringLiteral("leechers|INTEGER|0|0|0"),
    QStringLiteral("uploaded_bytes|INTEGER|0|0|0"),
    QStringLiteral("resume_data|TEXT|0||0"),
    QStringLiteral("speed_limit_bps|INTEGER|0|0|0"),
};

// Kept sorted by name to match the ORDER BY in indices(). Only names starting with idx are listed,
// so SQLite's automatic indices are excluded.
const QStringList kAllIndices = {
    QStringLiteral("idx_history_file_path"),
    QStringLiteral("idx_history_url"),
    QStringLiteral("idx_tasks_file_path"),
    QStringLiteral("idx_tasks_status"),
    QStringLiteral("idx_tasks_url"),
};

// Flattens table_info into the kExpectedTaskColumns form. Column 0, the cid, is skipped because
// the list order already carries the column position.
QStringList taskColumns()
{
    QStringList out;
    QSqlQuery q;
    // The exec result is not checked. A missing table just gives an empty list, which then fails
    // the comparison.
    q.exec(QStringLiteral("PRAGMA table_info(tasks)"));
    while (q.next()) {
        // A NULL default becomes an empty string through toString, which is why "id|INTEGER|0||1"
        // has an empty fourth field.
        out << QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                       q.value(4).toString(), q.value(5).toString());
    }
    return out;
}

QStringList indices()
{
    QStringList out;
    for (const QVariant &v : column(QStringLiteral(
             "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name")))
        out << v.toString();
    return out;
}

// Looks only at the first foreign key of tasks. An empty string means tasks has no foreign key at
// all, which the rolled-back migration 5 test depends on.
QString queueForeignKey()
{
    QSqlQuery q;
    q.exec(QStringLiteral("PRAGMA foreign_key_list(tasks)"));
    if (!q.next())
        return QString();
    // table, from, to, on_delete
    return QStringLiteral("%1 %2->%3 %4")
        .arg(q.value(2).toString(), q.value(3).toString(), q.value(4).toString(), q.value(6).toString());
}

// Builds one "id name is_sync" string per queue in id order. Names containing spaces are joined in
// as they are, which is why kBuiltInQueues reads "1 Main download queue 0".
QStringList queues()
{
    QStringList out;
    QSqlQuery q;
    q.exec(QStringLiteral("SELECT id, name, is_sync FROM queues ORDER BY id"));
    while (q.next())
        out << QStringLiteral("%1 %2 %3")
                   .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    return out;
}

// These are the three queues every fresh or migrated store must hold. Id 2 is the only one with
// is_sync set.
const QStringList kBuiltInQueues = { QStringLiteral("0 (direct) 0"),
    QStringLiteral("1 Main download queue 0"), QStringLiteral("2 Synchronization queue 1") };

// Builds the store an older release left behind: the scripts of every release up to `version`,
// followed by `extra` statements.
void buildOldStore(int version, const QString &extra = QString())
{
    // Clears the app data first so that a store left by an earlier test or data row cannot leak
    // into this one.
    wipeAppData();
    QString script;
    // Concatenates the scripts in order from v0 up to `version`. Version 0 gives just v0.sql,
    // while version 8 gives nine scripts.
    for (int v = 0; v <= version; ++v)
        script
            += QString::fromUtf8(readAll(QStringLiteral(QV_TEST_DATA_DIR "/store-history/v%1.sql").arg(v)));
    // `extra` runs last, so it can change the rows and version entries that the history scripts
    // created.
    script += QLatin1Char('\n') + extra + QLatin1Char('\n');
    QString error;
    // A failing script is reported with SQLite's error text. Because this is a helper, QVERIFY2
    // returns only from buildOldStore.
    QVERIFY2(runSqlScript(storePath(), script, &error), qPrintable(error));
}

} // namespace

class TestDatabaseSchema : public QObject
{
    Q_OBJECT
private slots:
    // A new file goes straight to version 9. It gets the full column set, all indices, the SET
    // DEFAULT foreign key, the three seeded queues and exactly five user tables.
    void emptyFileGetsCurrentSchema()
    {
        auto db = freshStore();
        QVERIFY(db->isOpen());
        QCOMPARE(column(QStringLiteral("SELECT version FROM schema_version")), QVariantList { 9 });
        QCOMPARE(taskColumns(), kExpectedTaskColumns);
        QCOMPARE(indices(), kAllIndices);
        QCOMPARE(queueForeignKey(), QStringLiteral("queues queue_id->id SET DEFAULT"));
        QCOMPARE(queues(), kBuiltInQueues);
        QCOMPARE(
            column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                  "'sqlite_%' ORDER BY name")),
            (QVariantList { QStringLiteral("download_history"), QStringLiteral("queues"),
                QStringLiteral("schedules"), QStringLiteral("schema_version"), QStringLiteral("tasks") }));
        // In SQLite, WAL mode is stored in the database file, so reading it back shows that the
        // store itself was switched.
        QCOMPARE(scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    }

    void migratesEveryOlderVersion_data()
    {
        QTest::addColumn<int>("version");
        // One data row for each version below the current 9, so every migration chain from 0..9 up
        // to 8..9 is exercised.
        for (int v = 0; v <= 8; ++v)
            QTest::addRow("version %d", v) << v;
    }
    void migratesEveryOlderVersion()
    {
        QFETCH(int, version);
        buildOldStore(version);
        Database db;
        QVERIFY(db.open());
        QCOMPARE(column(QStringLiteral("SELECT version FROM schema_version")), QVariantList { 9 });
        QCOMPARE(taskColumns(), kExpectedTaskColumns);
        QCOMPARE(indices(), kAllIndices);
        QCOMPARE(queueForeignKey(), QStringLiteral("queues queue_id->id SET DEFAULT"));
        QCOMPARE(queues(), kBuiltInQueues);
        // The old rows survive every step.
        QSqlQuery q;
        // The history scripts leave exactly one task row and one history row. These checks show
        // that the migrations kept those rows while rebuilding tables.
        QVERIFY(q.exec(
            QStringLiteral("SELECT url, filename, downloaded, status, queue_id, created_at FROM tasks")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("http://127.0.0.1/old.zip"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("old.zip"));
        QCOMPARE(q.value(2).toLongLong(), 400);
        QCOMPARE(q.value(3).toInt(), 3);
        QCOMPARE(q.value(4).toInt(), 1);
        QCOMPARE(q.value(5).toString(), QStringLiteral("2024-05-01T10:00:00"));
        QVERIFY(!q.next());
        QCOMPARE(scalar(QStringLiteral("SELECT filename FROM download_history")).toString(),
            QStringLiteral("done.bin"));
    }

    void versionTableIsNormalisedAndOnlyLaterMigrationsRun()
    {
        // Two version rows: the larger counts. Migration 4's index was lost on purpose, so it
        // shows that only migrations 8 and 9 ran.
        buildOldStore(7,
            QStringLiteral("INSERT INTO schema_version (version) VALUES (3);\n"
                           "DROP INDEX idx_tasks_url;"));
        Database db;
        QVERIFY(db.open());
        // Only one version row remains after opening, so the table is reduced to a single entry.
        QCOMPARE(column(QStringLiteral("SELECT version FROM schema_version")), QVariantList { 9 });
        const QStringList idx = indices();
        QVERIFY(idx.contains(QStringLiteral("idx_history_file_path")));
        QVERIFY(idx.contains(QStringLiteral("idx_tasks_status")));
        QVERIFY(!idx.contains(QStringLiteral("idx_tasks_url")));
    }

    // Stored versions of 0 or below are treated like a fresh start, and every migration runs. A
    // version above 9 is kept unchanged and no migration runs. idx_tasks_status is absent from a
    // version-8 store, so its presence shows whether migration 9 ran.
    void storedVersionOutsideRange_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("statusIndex");
        QTest::newRow("below zero runs everything") << -3 << 9 << true;
        QTest::newRow("zero runs everything") << 0 << 9 << true;
        QTest::newRow("a later release runs nothing") << 12 << 12 << false;
    }
    void storedVersionOutsideRange()
    {
        QFETCH(int, stored);
        QFETCH(int, expected);
        QFETCH(bool, statusIndex);
        buildOldStore(8, QStringLiteral("UPDATE schema_version SET version = %1;").arg(stored));
        Database db;
        QVERIFY(db.open());
        QCOMPARE(column(QStringLiteral("SELECT version FROM schema_version")), QVariantList { expected });
        QCOMPARE(indices().contains(QStringLiteral("idx_tasks_status")), statusIndex);
        QCOMPARE(queues(), kBuiltInQueues);
    }

    void failedVideoUrlDropStillAdvances()
    {
        // SQLite refuses to drop an indexed column.
        buildOldStore(1, QStringLiteral("CREATE INDEX idx_video ON tasks(video_url);"));
        // The expected warning must be registered before open(), because open() emits it.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                QStringLiteral("^\\[Database\\] Migration 2: Failed to drop video_url column:")));
        Database db;
        QVERIFY(db.open());
        QCOMPARE(column(QStringLiteral("SELECT version FROM schema_version")), QVariantList { 9 });
        QCOMPARE(taskColumns(), kExpectedTaskColumns); // the rebuild leaves the column behind
    }

    void tasksOfVanishedQueuesMoveToMainQueue()
    {
        // Adds tasks in queue 7 (which never existed), queue 0 and no queue. After opening, only
        // the dangling reference is moved to queue 1.
        buildOldStore(4,
            QStringLiteral("INSERT INTO tasks (id, url, filename, save_path, queue_id) VALUES (2, 'u2', "
                           "'f2', '/d', 7);\n"
                           "INSERT INTO tasks (id, url, filename, save_path, queue_id) VALUES (3, 'u3', "
                           "'f3', '/d', 0);\n"
                           "INSERT INTO tasks (id, url, filename, save_path, queue_id) VALUES (4, 'u4', "
                           "'f4', '/d', NULL);"));
        Database db;
        QVERIFY(db.open());
        const QVariantList ids
            = column(QStringLiteral("SELECT queue_id FROM tasks WHERE id > 1 ORDER BY id"));
        QCOMPARE(ids.size(), 3);
        QCOMPARE(ids.at(0).toInt(), 1); // queue 7 never existed
        QCOMPARE(ids.at(1).toInt(), 0); // the home list is a real queue
        QVERIFY(ids.at(2).isNull()); // no queue at all stays that way
    }

    void failedForeignKeyRebuildRollsBackAndIsNotRetried()
    {
        // A leftover tasks_new table makes migration 5's foreign-key rebuild fail. The rebuild is
        // rolled back, so tasks has no foreign key and still has its one row, yet the version
        // still advances to 9.
        buildOldStore(4, QStringLiteral("CREATE TABLE tasks_new (x INTEGER);"));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Database\\] Migration 5 step failed:")));
        QTest::ignoreMessage(QtWarningMsg, "[Database] Migration 5 (FK) rolled back.");
        {
            // The inner scope destroys this Database before the second open, so the reopen sees
            // the store exactly as this run left it.
            Database db;
            QVERIFY(db.open());
            QCOMPARE(column(QStringLiteral("SELECT version FROM schema_version")), QVariantList { 9 });
            QCOMPARE(queueForeignKey(), QString());
            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM tasks")).toInt(), 1);
        }
        // Any warning mentioning Migration 5 now fails the test, which shows that a store already
        // at version 9 does not retry the rebuild.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Migration 5")));
        Database again;
        QVERIFY(again.open());
    }

    void seedingKeepsRenamedBuiltInQueue()
    {
        // Renames built-in queue 1 in a version-8 store. After opening it keeps its name and no
        // fourth queue appears, so seeding neither overwrites nor duplicates an existing built-in
        // queue.
        buildOldStore(8, QStringLiteral("UPDATE queues SET name = 'Nightly' WHERE id = 1;"));
        Database db;
        QVERIFY(db.open());
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM queues WHERE id = 1")).toString(),
            QStringLiteral("Nightly"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM queues")).toInt(), 3);
    }

    void deletingQueueSendsItsTasksToMainQueue()
    {
        // Exercises ON DELETE SET DEFAULT on a fresh store. When queue 5 is deleted, its task
        // falls back to the queue_id column default, 1. This also needs foreign-key enforcement to
        // be active on the connection.
        auto db = freshStore();
        QSqlQuery q;
        QVERIFY(q.exec(QStringLiteral("INSERT INTO queues (id, name) VALUES (5, 'Mine')")));
        QVERIFY(q.exec(QStringLiteral(
            "INSERT INTO tasks (id, url, filename, save_path, queue_id) VALUES (1, 'u', 'f', '/d', 5)")));
        QVERIFY(q.exec(QStringLiteral("DELETE FROM queues WHERE id = 5")));
        QCOMPARE(scalar(QStringLiteral("SELECT queue_id FROM tasks WHERE id = 1")).toInt(), 1);
    }
};

QV_TEST_MAIN(TestDatabaseSchema)
#include "tst_database_schema.moc"
