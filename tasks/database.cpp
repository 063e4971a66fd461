#include "database.h"

#include "database_internal.h"
#include "platform/fileops.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

namespace {

const QString kStoreName = QStringLiteral("downloads.db");
// A separate named connection used only for the backup check, so the default connection that the
// store itself runs on is never disturbed by it.
const QString kCheckConnection = QStringLiteral("qv_healthcheck");

bool isOk(const QVariant &v)
{
    // The comparison ignores case and needs the whole value to be ok; any other text from
    // quick_check counts as a problem.
    return v.toString().compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0;
}

// Copies the store, its key file and its backup from the folder of the program's former name,
// once, when this folder has no store yet. Existing files are never overwritten.
void copyLegacyStore(const QString &dataDir, const QString &storePath)
{
    static const QString kOldName = QStringLiteral("Tarrowind");
    static const QString kNewName = QStringLiteral("Razidave Dovezir");
    static const QString kOldName_ = QString(kOldName).replace(QLatin1Char(' '), QLatin1Char('_'));
    static const QString kNewName_ = QStringLiteral("Razidave_Dovezir");

    // Without either suffix the legacy folder is the data folder itself, whose store the caller
    // has just found missing, so the existence check below returns without copying anything.
    QString legacyDir = dataDir;
    if (dataDir.endsWith(kOldName))
        legacyDir = dataDir.left(dataDir.size() - kOldName.size()) + kNewName;
    else if (dataDir.endsWith(kOldName_))
        legacyDir = dataDir.left(dataDir.size() - kOldName_.size()) + kNewName_;

    const QDir legacy(legacyDir);
    if (!QFile::exists(legacy.filePath(kStoreName)))
        return;
    // QFile::copy never overwrites an existing target. The key file and the backup are only copied
    // along with a store, never alone.
    QFile::copy(legacy.filePath(kStoreName), storePath);
    const QDir data(dataDir);
    for (const QString &name : { QStringLiteral(".dbkey"), QStringLiteral("downloads.db.bak") }) {
        if (QFile::exists(legacy.filePath(name)))
            QFile::copy(legacy.filePath(name), data.filePath(name));
    }
}

bool backupIsHealthy(const QString &backupPath)
{
    const QFileInfo info(backupPath);
    // An absent or zero-length backup is turned down before any open, since opening an absent file
    // through SQLite would create an empty one.
    if (!info.exists() || info.size() == 0)
        return false;
    bool healthy = false;
    {
        QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kCheckConnection);
        check.setDatabaseName(backupPath);
        if (check.open()) {
            QSqlQuery q(check);
            healthy = q.exec(QStringLiteral("PRAGMA quick_check")) && q.next() && isOk(q.value(0));
        }
        check.close();
    }
    QSqlDatabase::removeDatabase(kCheckConnection);
    return healthy;
}

} // namespace

Database::Database(QObject *parent)
    : QObject(parent)
{
}

Database::~Database()
{
    if (m_db.isOpen()) {
        backupNow();
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
        m_db.close();
    }
    // Resetting the handle leaves the default connection registered; openConnection of a later
    // store object removes that registration before adding its own.
    m_db = QSqlDatabase();
}

bool Database::openConnection(const QString &path)
{
    // On a second call, as from recover, the registered connection is kept and only pointed at the
    // new path.
    if (!m_db.isValid()) {
        // A previous store object of this process may have left the default connection
        // registered (it keeps the registration on destruction); take it over cleanly.
        if (QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)))
            QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    }
    m_db.setDatabaseName(path);
    return m_db.open();
}

bool Database::open()
{
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dataDir);
    const QString path = QDir(dataDir).filePath(kStoreName);

    // The legacy copy runs only when this folder has no store, so an existing store is never
    // replaced by it.
    if (!QFile::exists(path))
        copyLegacyStore(dataDir, path);

    if (openConnection(path)) {
        if (!ensureHealthyOrRecover(path))
            return false;
    } else {
        const QSqlError error = m_db.lastError();
        if (!qv::store::isIntegrityError(error)) {
            // A locked, unreadable or missing store is not damaged: leave it for the next start.
            qWarning().noquote() << "[Database] open failed:" << error.text()
                                 << "— store left in place, running without it";
            return false;
        }
        qWarning().noquote() << "[Database] open failed:" << error.text() << "— attempting recovery";
        // Here the connection is closed, so ensureHealthyOrRecover goes straight to recover; the
        // isOpen test catches a recovery whose reopen failed.
        if (!ensureHealthyOrRecover(path) || !m_db.isOpen()) {
            qWarning().noquote() << "[Database] open failed after recovery:" << m_db.lastError().text();
            return false;
        }
    }

    // Applied after the health check to whichever file ended up open, with results unchecked; a
    // cache_size of -2000 asks SQLite for about 2000 KiB of page cache.
    for (const char *pragma : { "PRAGMA journal_mode = WAL;", "PRAGMA synchronous = FULL;",
             "PRAGMA temp_store = MEMORY;", "PRAGMA cache_size = -2000;", "PRAGMA foreign_keys = ON;" }) {
        QSqlQuery(m_db).exec(QString::fromLatin1(pragma));
    }
    return createSchema();
}

bool Database::ensureHealthyOrRecover(const QString &path)
{
    if (!m_db.isOpen())
        return recover(path);

    // Stays invalid when the check ran but reported a problem or gave no row; both cases are
    // treated as damage below.
    QSqlError error;
    {
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral("PRAGMA quick_check")) && q.next()) {
            if (isOk(q.value(0)))
                return true;
        } else {
            error = q.lastError();
        }
    }
    if (error.isValid() && !qv::store::isIntegrityError(error)) {
        // Busy, locked or an I/O failure says nothing about the file's health: never move a
        // store aside for it. The store stays closed for this run and is checked again next start.
        qWarning().noquote() << "[Database] health check could not run:" << error.text()
                             << "— store left in place, running without it";
        m_db.close();
        return false;
    }
    qWarning().noquote() << "[Database] PRAGMA quick_check FAILED — database is corrupt.";
    return recover(path);
}

// Moves the store and its log files aside under one quarantine name. The log files go first
// and the store last, and a failure undoes what was moved, so the store is never separated
// from its write-ahead log and never deleted.
bool Database::quarantine(const QString &path)
{
    const QString stamped = path + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = stamped;
    // Both the name and its -wal file must be free; otherwise ~1, ~2 and so on are appended until
    // both are.
    for (int n = 1; QFile::exists(target) || QFile::exists(target + QStringLiteral("-wal")); ++n)
        target = stamped + QStringLiteral("~%1").arg(n);

    struct Move
    {
        QString from, to;
    };
    const Move moves[] = { { path + QStringLiteral("-wal"), target + QStringLiteral("-wal") },
        { path + QStringLiteral("-shm"), target + QStringLiteral("-shm") }, { path, target } };
    // Pointers into the local array, so a failed rename can undo exactly the moves already made,
    // newest order aside.
    QList<const Move *> done;
    for (const Move &m : moves) {
        // Absent log files are skipped; when none of the three files exists nothing moves and the
        // result is still true.
        if (!QFile::exists(m.from))
            continue;
        if (!QFile::rename(m.from, m.to)) {
            for (const Move *undo : done)
                QFile::rename(undo->to, undo->from);
            qWarning().noquote() << "[Database] could not move the damaged store aside; it stays at" << path;
            return false;
        }
        done.append(&m);
    }
    qWarning().noquote() << "[Database] Quarantined corrupt database to" << target;
    return true;
}

bool Database::recover(const QString &path)
{
    // Closed first, so this connection does not hold the files open while they are renamed.
    if (m_db.isOpen())
        m_db.close();
    if (!quarantine(path))
        return false;

    const QString backup = path + QStringLiteral(".bak");
    // The copy lands on the path quarantine just emptied. Otherwise the reopen below makes SQLite
    // create an empty file, whose tables createSchema builds later in open.
    if (backupIsHealthy(backup) && QFile::copy(backup, path))
        qWarning().noquote() << "[Database] Restored database from healthy backup" << backup;
    else
        qWarning().noquote() << "[Database] No healthy backup available — starting fresh.";
    return openConnection(path);
}

void Database::backupNow()
{
    if (!m_db.isOpen() || m_db.databaseName().isEmpty())
        return;
    const QString backup = m_db.databaseName() + QStringLiteral(".bak");
    const QString temp = backup + QStringLiteral(".tmp");
    // VACUUM INTO needs a target that does not exist or is empty, so a temp file left by an
    // interrupted run is removed first.
    QFile::remove(temp);

    QString quoted = temp;
    // Single quotes are doubled because the path is placed inside an SQL string literal rather
    // than bound as a parameter.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("VACUUM INTO '%1'").arg(quoted))) {
        qWarning().noquote() << "[Database] backup (VACUUM INTO) failed:" << q.lastError().text();
        QFile::remove(temp);
        return;
    }
    // The finished copy replaces the old backup in one rename; until then the old one stays.
    QString error;
    // The copy is synced to disk before the rename, so the backup that replaces the old one is
    // complete; on any failure the temp file is removed and the old backup stays.
    if (!qv::platform::syncFile(temp) || !qv::platform::replaceFile(temp, backup, &error)) {
        qWarning().noquote() << "[Database] backup could not replace" << backup << error;
        QFile::remove(temp);
    }
}

void Database::close()
{
    if (!m_db.isOpen())
        return;
    // The backup is taken while the store is still open; the TRUNCATE checkpoint then writes the
    // log into the store and empties it before closing.
    backupNow();
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
    m_db.close();
}

void Database::shrinkMemory()
{
    if (!m_db.isOpen())
        return;
    // VACUUM rebuilds the file compactly, shrink_memory frees cached pages, and the TRUNCATE
    // checkpoint empties the write-ahead log; results are not checked.
    QSqlQuery(m_db).exec(QStringLiteral("VACUUM;"));
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA shrink_memory;"));
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
}

void Database::flushWal()
{
    if (!m_db.isOpen())
        return;
    // A PASSIVE checkpoint copies what it can without waiting on readers or writers, so it may
    // leave part of the log behind.
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE);"));
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA shrink_memory;"));
}

bool Database::beginTransaction()
{
    const bool ok = m_db.transaction();
    if (!ok)
        qWarning().noquote() << "[Database] beginTransaction failed:" << m_db.lastError().text();
    return ok;
}

bool Database::commitTransaction()
{
    if (m_db.commit())
        return true;
    qWarning().noquote() << "[Database] commit failed, rolling back:" << m_db.lastError().text();
    // A failed commit is rolled back so the connection is not left inside an open transaction for
    // later statements.
    m_db.rollback();
    return false;
}
