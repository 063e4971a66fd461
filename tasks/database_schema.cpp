// Tables, indices, built-in queues and the numbered migrations of the task store.

#include "database.h"
#include "database_internal.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace qv::store {

// These 30 names fix the bind order in execSaveTask and the value indexes in loadTask, from id at
// 0 to speed_limit_bps at 29. The order differs from the table's declared order, so any change
// here must be matched in both of those places.
const char *const kTaskRowColumns
    = "id, url, filename, save_path, total_bytes, downloaded, status, created_at, completed_at, error, "
      "video_format_id, audio_format_id, queue_id, queue_order, is_torrent, seeders, leechers, "
      "uploaded_bytes, playlist_id, playlist_name, audio_url, is_video_download, temp_audio_path, "
      "temp_video_path, audio_codec, resume_data, original_url, cookies, headers_json, speed_limit_bps";

// Only the queue_id declaration varies between callers: createSchema passes a plain default of 1,
// and the foreign-key rebuild adds the reference to queues. Both tables otherwise get identical
// columns. A new column must also go into the migrations for existing stores, kTaskRowColumns and
// kTaskTableOrder.
QString taskTableColumns(const QString &queueIdDeclaration)
{
    return QStringLiteral("id INTEGER PRIMARY KEY, "
                          "url TEXT NOT NULL, "
                          "filename TEXT NOT NULL, "
                          "save_path TEXT NOT NULL, "
                          "total_bytes INTEGER NOT NULL DEFAULT 0, "
                          "downloaded INTEGER NOT NULL DEFAULT 0, "
                          "status INTEGER NOT NULL DEFAULT 0, "
                          "created_at TEXT, "
                          "completed_at TEXT, "
                          "error TEXT, "
                          "video_format_id TEXT, "
                          "audio_format_id TEXT, "
                          "queue_id %1, "
                          "queue_order INTEGER DEFAULT 0, "
                          "playlist_id TEXT, "
                          "playlist_name TEXT, "
                          "audio_url TEXT, "
                          "is_video_download INTEGER DEFAULT 0, "
                          "temp_audio_path TEXT, "
                          "temp_video_path TEXT, "
                          "audio_codec TEXT, "
                          "original_url TEXT, "
                          "cookies TEXT, "
                          "headers_json TEXT, "
                          "is_torrent INTEGER DEFAULT 0, "
                          "seeders INTEGER DEFAULT 0, "
                          "leechers INTEGER DEFAULT 0, "
                          "uploaded_bytes INTEGER DEFAULT 0, "
                          "resume_data TEXT, "
                          "speed_limit_bps INTEGER DEFAULT 0")
        .arg(queueIdDeclaration);
}

} // namespace qv::store

namespace {

// runMigrations runs every step up to this number. A new migration needs a case in
// migrationStatements and this value raised to its number.
constexpr int kSchemaVersion = 9;

// The task table's columns in their declared order, for the copy of the foreign-key rebuild.
const QString kTaskTableOrder = QStringLiteral(
    "id, url, filename, save_path, total_bytes, downloaded, status, created_at, completed_at, error, "
    "video_format_id, audio_format_id, queue_id, queue_order, playlist_id, playlist_name, audio_url, "
    "is_video_download, temp_audio_path, temp_video_path, audio_codec, original_url, cookies, "
    "headers_json, is_torrent, seeders, leechers, uploaded_bytes, resume_data, speed_limit_bps");

// INSERT OR IGNORE leaves an existing row with the same id untouched, so these can run on every
// start without overwriting renamed queues. Ids 0, 1 and 2 are fixed because other code refers to
// 0 and 1 directly.
const char *const kSeedQueues[] = {
    "INSERT OR IGNORE INTO queues (id, name, is_sync) VALUES (0, '(direct)', 0)",
    "INSERT OR IGNORE INTO queues (id, name, is_sync) VALUES (1, 'Main download queue', 0)",
    "INSERT OR IGNORE INTO queues (id, name, is_sync) VALUES (2, 'Synchronization queue', 1)",
};

} // namespace

bool Database::createSchema()
{
    // IF NOT EXISTS leaves an existing store's tables as they are, and the migrations bring them
    // up to date. A fresh tasks table already has every column, so migration 1's additions fail
    // harmlessly there.
    const QString tables[] = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS tasks (%1)")
            .arg(qv::store::taskTableColumns(QStringLiteral("INTEGER DEFAULT 1"))),
        QStringLiteral("CREATE TABLE IF NOT EXISTS download_history ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "url TEXT NOT NULL, "
                       "video_id TEXT, "
                       "filename TEXT NOT NULL, "
                       "save_path TEXT NOT NULL, "
                       "completed_at TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS queues ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "name TEXT UNIQUE NOT NULL, "
                       "is_sync INTEGER NOT NULL DEFAULT 0, "
                       "start_time TEXT DEFAULT '08:30 AM', "
                       "start_enabled INTEGER NOT NULL DEFAULT 0, "
                       "stop_time TEXT DEFAULT '11:00 AM', "
                       "stop_enabled INTEGER NOT NULL DEFAULT 0, "
                       "days TEXT DEFAULT 'Sun,Mon,Tue,Wed,Thu,Fri,Sat', "
                       "retries INTEGER NOT NULL DEFAULT 5, "
                       "post_action INTEGER NOT NULL DEFAULT 0, "
                       "close_app INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS schedules ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "name TEXT NOT NULL, "
                       "action TEXT NOT NULL, "
                       "trigger_type TEXT NOT NULL, "
                       "trigger_time TEXT NOT NULL, "
                       "trigger_days TEXT, "
                       "enabled INTEGER NOT NULL DEFAULT 1, "
                       "last_run TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL DEFAULT 0)"),
    };
    // Only table creation decides the return value. The migrations and seeding below still run
    // after a failure, and their outcome is not reported.
    bool created = true;
    for (const QString &sql : tables) {
        QSqlQuery q(m_db);
        if (!q.exec(sql)) {
            qWarning().noquote() << "[Database] create table failed:" << q.lastError().text();
            created = false;
            break;
        }
    }

    // Normalise the version table to one row and find where to start.
    int firstMigration = 1;
    {
        QSqlQuery q(m_db);
        // MAX(version) is NULL when the table has no rows, which happens on a fresh store. That
        // case goes to the else branch.
        if (q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) && q.next()
            && !q.value(0).isNull()) {
            const int version = q.value(0).toInt();
            // The SELECT is finished so the connection is not still reading this table while the
            // DELETE and INSERT below change it.
            q.finish();
            // Deleting every row and inserting the maximum back collapses any duplicates to one
            // row. The later UPDATE schema_version SET version = n then leaves a single,
            // unambiguous value.
            QSqlQuery(m_db).exec(QStringLiteral("DELETE FROM schema_version"));
            QSqlQuery insert(m_db);
            insert.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
            insert.addBindValue(version);
            insert.exec();
            // For example, a stored version of 4 gives 5, so the rebuild runs and then steps 6 to
            // 9. A stored 9 gives 10, so the loop does nothing. A stored 0 gives 1.
            firstMigration = version < 1 ? 1 : version + 1;
        } else {
            q.finish();
            // On a fresh store the version starts at 0, so every migration runs, including the
            // rebuild that adds the foreign key.
            QSqlQuery(m_db).exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"));
        }
    }

    runMigrations(firstMigration);
    // Seeding after the migrations makes sure queues 0 to 2 exist even when the rebuild did not
    // run.
    seedQueues();
    return created;
}

void Database::seedQueues()
{
    // Results are ignored; with OR IGNORE, a row that is already present is not an error.
    for (const char *sql : kSeedQueues)
        QSqlQuery(m_db).exec(QString::fromLatin1(sql));
}

void Database::runMigrations(int fromVersion)
{
    // Step 5 gets its own routine, which uses its own transaction and writes version 5 itself.
    // Every other step goes through runMigration, which records n.
    for (int n = fromVersion; n <= kSchemaVersion; ++n) {
        if (n == 5)
            rebuildWithForeignKey();
        else
            runMigration(n);
    }
}

void Database::migrationStatements(int n)
{
    // The results of single statements here are ignored. Whether the step counts as done depends
    // only on the version update in runMigration.
    QSqlQuery q(m_db);
    switch (n) {
    case 1: {
        // These columns are added to stores created before them. A table that already has a column
        // rejects its re-addition, and the loop carries on.
        static const char *const kAdded[] = {
            "video_format_id TEXT",
            "audio_format_id TEXT",
            "queue_id INTEGER DEFAULT 1",
            "queue_order INTEGER DEFAULT 0",
            "is_torrent INTEGER DEFAULT 0",
            "seeders INTEGER DEFAULT 0",
            "leechers INTEGER DEFAULT 0",
            "uploaded_bytes INTEGER DEFAULT 0",
            "playlist_id TEXT",
            "playlist_name TEXT",
            "audio_url TEXT",
            "is_video_download INTEGER DEFAULT 0",
            "temp_audio_path TEXT",
            "temp_video_path TEXT",
            "audio_codec TEXT",
            "resume_data TEXT",
            "original_url TEXT",
            "cookies TEXT",
            "headers_json TEXT",
        };
        // A column that already exists makes its addition fail, which is what we want.
        for (const char *column : kAdded)
            q.exec(QStringLiteral("ALTER TABLE tasks ADD COLUMN ") + QString::fromLatin1(column));
        break;
    }
    case 2:
        if (q.exec(QStringLiteral("PRAGMA table_info(tasks)"))) {
            while (q.next()) {
                if (q.value(1).toString() == QLatin1String("video_url")) {
                    QSqlQuery drop(m_db);
                    if (!drop.exec(QStringLiteral("ALTER TABLE tasks DROP COLUMN video_url")))
                        qWarning().noquote() << "[Database] Migration 2: Failed to drop video_url column:"
                                             << drop.lastError().text();
                    // Once video_url is found, the scan stops, whether or not the drop succeeded.
                    break;
                }
            }
        }
        break;
    case 3:
        q.exec(QStringLiteral("ALTER TABLE tasks ADD COLUMN speed_limit_bps INTEGER DEFAULT 0"));
        break;
    case 4:
        // Migration 5 rebuilds the table and recreates these two task indices, because dropping
        // the old table removes them.
        q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_tasks_url ON tasks(url)"));
        q.exec(
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_tasks_file_path ON tasks(filename, save_path)"));
        q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_history_url ON download_history(url)"));
        break;
    case 8:
        q.exec(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_history_file_path ON download_history(filename, save_path)"));
        break;
    case 9:
        // The status index is not among the rebuild's steps, so it exists only through this step.
        q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_tasks_status ON tasks(status)"));
        break;
    default: // 6 and 7 only raise the version
        break;
    }
}

// The statements and the version update share one transaction, so a step is recorded only together
// with its changes. If begin fails, nothing runs and the version stays put.
void Database::runMigration(int n)
{
    if (!m_db.transaction()) {
        qWarning().noquote() << "[Database] Migration" << n
                             << ": could not begin transaction:" << m_db.lastError().text();
        return;
    }
    migrationStatements(n);
    QSqlQuery bump(m_db);
    // This sets every row, and createSchema has already reduced the table to one row.
    if (bump.exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(n))) {
        if (!m_db.commit()) {
            qWarning().noquote() << "[Database] Migration" << n
                                 << ": commit failed, rolling back:" << m_db.lastError().text();
            m_db.rollback();
        }
    } else {
        qWarning().noquote() << "[Database] Migration" << n
                             << ": version bump failed, rolling back:" << bump.lastError().text();
        m_db.rollback();
    }
}

// Rebuilds the task table with the foreign key on queue_id; SQLite cannot add one in place.
void Database::rebuildWithForeignKey()
{
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA foreign_keys = OFF;"));
    // The queues must exist before the orphan check below compares queue_id against them.
    seedQueues();

    // If begin fails, the table and version stay as they are, and foreign keys are still switched
    // back on below.
    if (m_db.transaction()) {
        // Order matters here. Orphaned tasks are moved to queue 1 first, so every copied queue_id
        // refers to an existing queue once keys are back on. The copy names its columns
        // explicitly, so it relies on migrations 1 and 3 having added them.
        const QString steps[] = {
            QStringLiteral("UPDATE tasks SET queue_id = 1 WHERE queue_id NOT IN (SELECT id FROM queues)"),
            QStringLiteral("CREATE TABLE tasks_new (%1)")
                .arg(qv::store::taskTableColumns(
                    QStringLiteral("INTEGER DEFAULT 1 REFERENCES queues(id) ON DELETE SET DEFAULT"))),
            QStringLiteral("INSERT INTO tasks_new (%1) SELECT %1 FROM tasks").arg(kTaskTableOrder),
            QStringLiteral("DROP TABLE tasks"),
            QStringLiteral("ALTER TABLE tasks_new RENAME TO tasks"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_tasks_url ON tasks(url)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_tasks_file_path ON tasks(filename, save_path)"),
        };
        bool ok = true;
        for (const QString &sql : steps) {
            QSqlQuery q(m_db);
            if (!q.exec(sql)) {
                qWarning().noquote() << "[Database] Migration 5 step failed:" << q.lastError().text()
                                     << "::" << sql;
                ok = false;
                break;
            }
        }
        // The version is written only when every step succeeded, so a failed rebuild leaves the
        // store at version 4 with the old table restored by the rollback.
        ok = ok && QSqlQuery(m_db).exec(QStringLiteral("UPDATE schema_version SET version = 5"));
        if (!ok || !m_db.commit()) {
            m_db.rollback();
            qWarning().noquote() << "[Database] Migration 5 (FK) rolled back.";
        }
    }
    // Foreign keys are switched on again on every path, including a failed begin or a rollback.
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
}
