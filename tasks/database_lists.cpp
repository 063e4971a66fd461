// Light queries over the task rows that build no task objects: the queue page's rows, id
// lists for paging and start-up, save folders, one task's stored fields and the bulk pause.

#include "database.h"
#include "database_internal.h"

#include "downloadtask.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <initializer_list>
#include <limits>

namespace {

// Page size for id paging and the batch size of loadTaskSummaries, so no statement binds more than
// 500 ids at once.
constexpr int kIdPage = 500;

// The first column of every row as ids; empty when the statement fails.
QList<qint64> idsOf(QSqlQuery &q, bool *ok = nullptr)
{
    // The statement must already be prepared and bound; a failure sets ok false and gives an empty
    // list, which callers cannot tell apart from a query with no rows unless they pass ok.
    QList<qint64> ids;
    const bool ran = q.exec();
    if (ok)
        *ok = ran;
    if (!ran)
        return ids;
    while (q.next())
        ids.append(q.value(0).toLongLong());
    return ids;
}

// Task columns read by name into a map, each value as its column's type: the wide numbers as
// 64-bit integers, the small ones as int, the torrent flag as bool, the cookie and header columns
// unwrapped, the rest as text. The keys and types are worked out once per list of columns.
class TaskColumns
{
public:
    // The kind of each column is worked out here, once, so row() only switches on the stored kind
    // for each value.
    explicit TaskColumns(std::initializer_list<const char *> names)
    {
        for (const char *name : names) {
            const QString column = QLatin1String(name);
            m_names.append(column);
            m_kinds.append(kindOf(column));
        }
    }

    // Used as the SELECT list, so the query's columns come in exactly the order row() reads them
    // by index.
    QString selectList() const { return m_names.join(QLatin1Char(',')); }

    // The current row of `q`, whose columns are these in this order.
    QVariantMap row(const QSqlQuery &q) const
    {
        QVariantMap row;
        // Keys are the column names as given; a column read as NULL becomes 0, false or an empty
        // string according to its kind.
        for (int i = 0; i < int(m_names.size()); ++i) {
            const QVariant v = q.value(i);
            switch (m_kinds.at(i)) {
            case Kind::Wide:
                row.insert(m_names.at(i), v.toLongLong());
                break;
            case Kind::Int:
                row.insert(m_names.at(i), v.toInt());
                break;
            case Kind::Bool:
                row.insert(m_names.at(i), v.toInt() != 0);
                break;
            case Kind::Secret:
                // Cookies and headers are unwrapped here; values without the wrapping prefix pass
                // through as plain text.
                row.insert(m_names.at(i), qv::store::decryptSecret(v.toString()));
                break;
            case Kind::Text:
                row.insert(m_names.at(i), v.toString());
                break;
            }
        }
        return row;
    }

private:
    enum class Kind { Text, Wide, Int, Bool, Secret };

    static Kind kindOf(const QString &column)
    {
        static const QSet<QString> kWide = { QStringLiteral("id"), QStringLiteral("total_bytes"),
            QStringLiteral("downloaded"), QStringLiteral("queue_id"), QStringLiteral("uploaded_bytes"),
            QStringLiteral("speed_limit_bps") };
        static const QSet<QString> kInt = { QStringLiteral("status"), QStringLiteral("queue_order"),
            QStringLiteral("seeders"), QStringLiteral("leechers"), QStringLiteral("is_video_download") };
        // Any column not named in these sets, such as created_at or completed_at, is read as text.
        if (kWide.contains(column))
            return Kind::Wide;
        if (kInt.contains(column))
            return Kind::Int;
        if (column == QLatin1String("is_torrent"))
            return Kind::Bool;
        if (column == QLatin1String("cookies") || column == QLatin1String("headers_json"))
            return Kind::Secret;
        return Kind::Text;
    }

    QStringList m_names;
    QList<Kind> m_kinds;
};

// Appends " LIMIT ?" (and " OFFSET ?") to `sql` when `limit` is at least 1.
QString paged(QString sql, int limit, bool withOffset)
{
    // Callers must bind the limit, and the offset, only when the limit is at least 1, or the bound
    // values would not match the statement's placeholders.
    if (limit >= 1)
        sql += withOffset ? QStringLiteral(" LIMIT ? OFFSET ?") : QStringLiteral(" LIMIT ?");
    return sql;
}

} // namespace

QVariantList Database::loadActiveQueue(int limit)
{
    QSqlQuery q(m_db);
    // Rows of a queue that are not yet finished (status below 7), ordered by their place in the
    // queue; the id breaks ties between equal queue_order values.
    q.prepare(
        paged(QStringLiteral("SELECT id, filename, total_bytes, downloaded, status, save_path, queue_order, "
                             "playlist_id, playlist_name, url FROM tasks WHERE queue_id > 0 AND status < 7 "
                             "ORDER BY queue_order ASC, id ASC"),
            limit, false));
    if (limit >= 1)
        q.addBindValue(limit);
    QVariantList rows;
    if (!q.exec())
        return rows;
    while (q.next()) {
        // statusCode carries the store's raw status number, not a display code.
        rows.append(QVariantMap {
            { QStringLiteral("id"), q.value(0).toLongLong() },
            { QStringLiteral("name"), q.value(1).toString() },
            { QStringLiteral("totalBytes"), q.value(2).toLongLong() },
            { QStringLiteral("downloadedBytes"), q.value(3).toLongLong() },
            { QStringLiteral("statusCode"), q.value(4).toInt() },
            { QStringLiteral("savePath"), q.value(5).toString() },
            { QStringLiteral("queueOrder"), q.value(6).toInt() },
            { QStringLiteral("playlistId"), q.value(7).toString() },
            { QStringLiteral("playlistName"), q.value(8).toString() },
            { QStringLiteral("url"), q.value(9).toString() },
        });
    }
    return rows;
}

QVariantList Database::loadCompletedQueue(int limit, int offset)
{
    QSqlQuery q(m_db);
    // Only status exactly 7 is listed here, while the id queries take 7 and above; the newest
    // completion comes first.
    q.prepare(paged(
        QStringLiteral("SELECT id, filename, total_bytes, status, completed_at, save_path, playlist_id, "
                       "playlist_name, url FROM tasks WHERE queue_id > 0 AND status = 7 "
                       "ORDER BY completed_at DESC"),
        limit, true));
    // The offset is bound only together with a limit; with a limit below 1 every completed row is
    // returned and the offset is ignored.
    if (limit >= 1) {
        q.addBindValue(limit);
        q.addBindValue(offset);
    }
    QVariantList rows;
    if (!q.exec())
        return rows;
    while (q.next()) {
        const qint64 total = q.value(2).toLongLong();
        // completed_at is parsed as ISO text; an unparsable or empty value yields an empty
        // completedAt string instead of a date.
        const QDateTime completed = QDateTime::fromString(q.value(4).toString(), Qt::ISODate);
        // A completed row is drawn as fully done: downloadedBytes equals totalBytes, progress is 1
        // and speed is 0. filePath joins save_path and filename.
        rows.append(QVariantMap {
            { QStringLiteral("id"), q.value(0).toLongLong() },
            { QStringLiteral("name"), q.value(1).toString() },
            { QStringLiteral("size"), DownloadTask::humanSize(total) },
            { QStringLiteral("status"), QStringLiteral("Completed") },
            { QStringLiteral("progress"), 1.0 },
            { QStringLiteral("isQueued"), false },
            { QStringLiteral("speed"), QString() },
            { QStringLiteral("eta"), QString() },
            { QStringLiteral("completedAt"),
                completed.isValid() ? completed.toString(QStringLiteral("yyyy-MM-dd hh:mm")) : QString() },
            { QStringLiteral("filePath"), QDir(q.value(5).toString()).filePath(q.value(1).toString()) },
            { QStringLiteral("totalBytes"), total },
            { QStringLiteral("downloadedBytes"), total },
            { QStringLiteral("speedBps"), 0 },
            { QStringLiteral("statusCode"), 7 },
            { QStringLiteral("playlistId"), q.value(6).toString() },
            { QStringLiteral("playlistName"), q.value(7).toString() },
            { QStringLiteral("url"), q.value(8).toString() },
        });
    }
    return rows;
}

QList<qint64> Database::loadActiveIds(int limit)
{
    QSqlQuery q(m_db);
    q.prepare(paged(QStringLiteral("SELECT id FROM tasks WHERE status < 7 ORDER BY id DESC"), limit, false));
    if (limit >= 1)
        q.addBindValue(limit);
    return idsOf(q);
}

QList<qint64> Database::loadCompletedIds(int limit, int offset)
{
    QSqlQuery q(m_db);
    // Always paged: the limit is bound as given, so SQLite treats a negative limit as no limit,
    // while 0 returns no rows.
    q.prepare(QStringLiteral("SELECT id FROM tasks WHERE status >= 7 ORDER BY id DESC LIMIT ? OFFSET ?"));
    q.addBindValue(limit);
    q.addBindValue(offset);
    return idsOf(q);
}

QList<qint64> Database::loadAllQueueTaskIds()
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT id FROM tasks WHERE queue_id > 0"));
    return idsOf(q);
}

QList<qint64> Database::loadPendingQueueTaskIds(qint64 queueId, int limit)
{
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("SELECT id FROM tasks WHERE queue_id = ? AND status IN (0, 1, 2, 4, 5, 6) LIMIT ?"));
    q.addBindValue(queueId);
    // At least one id is asked for, so a limit of 0 or below still returns up to one pending task.
    q.addBindValue(qMax(1, limit));
    return idsOf(q);
}

QList<qint64> Database::loadSeedingTorrentIds()
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT id FROM tasks WHERE is_torrent = 1 AND status = 7"));
    return idsOf(q);
}

QSet<qint64> Database::loadAllTaskIds(bool *ok)
{
    QSet<qint64> all;
    // A closed store gives an empty set with ok false, since the loop never runs.
    bool pageOk = m_db.isOpen();
    // Each page starts after the last id of the one before: an offset would make SQLite step
    // over every earlier row again, page after page.
    for (qint64 after = std::numeric_limits<qint64>::min(); pageOk;) {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT id FROM tasks WHERE id > ? ORDER BY id LIMIT ?"));
        q.addBindValue(after);
        q.addBindValue(kIdPage);
        // Each page starts after the last id of the previous page, beginning below every possible
        // id. With 1200 ids the pages hold 500, 500 and 200, and a fourth, empty page ends the
        // loop.
        const QList<qint64> page = idsOf(q, &pageOk);
        // A failed page also comes back empty; pageOk is then false, so ok reports the failure and
        // the set holds only the ids read so far.
        if (page.isEmpty())
            break;
        all.unite(QSet<qint64>(page.cbegin(), page.cend()));
        after = page.last();
    }
    if (ok)
        *ok = pageOk;
    return all;
}

bool Database::hasTaskNamed(
    const QString &savePath, const QStringList &fileNames, qint64 exceptId, bool unfinishedOnly, bool *ok)
{
    if (ok)
        *ok = true;
    // With no names to look for there is nothing to match; the answer is false and ok stays true.
    if (fileNames.isEmpty())
        return false;
    QStringList marks;
    for (qsizetype i = 0; i < fileNames.size(); ++i)
        marks << QStringLiteral("?");
    QSqlQuery q(m_db);
    // One placeholder per file name; values are bound in statement order: save path, excluded id,
    // then the names. LIMIT 1 stops at the first match.
    q.prepare(
        QStringLiteral("SELECT 1 FROM tasks WHERE save_path = ? AND id <> ? AND filename IN (%1)%2 LIMIT 1")
            .arg(marks.join(QLatin1Char(',')),
                unfinishedOnly ? QStringLiteral(" AND status < 7") : QString()));
    q.addBindValue(savePath);
    q.addBindValue(exceptId);
    for (const QString &name : fileNames)
        q.addBindValue(name);
    if (!q.exec()) {
        qWarning().noquote() << "[Database] name lookup failed:" << q.lastError().text();
        if (ok)
            *ok = false;
        return false;
    }
    return q.next();
}

QStringList Database::getUniqueSavePaths()
{
    QStringList paths;
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT DISTINCT save_path FROM tasks")))
        return paths;
    // A NULL save_path is returned as an empty string, and DISTINCT keeps NULL apart from '', so
    // the list can hold two empty entries.
    while (q.next())
        paths.append(q.value(0).isNull() ? QString(QLatin1String("")) : q.value(0).toString());
    return paths;
}

QVariantList Database::getFolderStatistics()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT save_path, COUNT(*), SUM(CASE WHEN status = 7 THEN 1 ELSE 0 END) FROM "
                               "tasks GROUP BY save_path")))
        return {};
    // Folders with the same last element are one entry, ordered by name.
    QMap<QString, QPair<int, int>> byName;
    while (q.next()) {
        const QString path = q.value(0).toString();
        // The entry's name is the path's last element. If that is empty, as for a path ending in a
        // separator, the whole path is used, and an empty path becomes Default.
        QString name = QFileInfo(path).fileName();
        if (name.isEmpty())
            name = path;
        if (name.isEmpty())
            name = QStringLiteral("Default");
        // first counts completed tasks and second counts all tasks. With /a/Movies holding 3
        // tasks, 1 completed, and /b/Movies holding 2, both completed, the single Movies entry has
        // completed 3 and total 5.
        QPair<int, int> &counts = byName[name];
        counts.first += q.value(2).toInt();
        counts.second += q.value(1).toInt();
    }
    QVariantList rows;
    // QMap iterates in key order, so the entries come out sorted by name, with case significant.
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        rows.append(QVariantMap {
            { QStringLiteral("name"), it.key() },
            { QStringLiteral("completed"), it.value().first },
            { QStringLiteral("total"), it.value().second },
        });
    }
    return rows;
}

QVariantMap Database::loadTaskMetadata(qint64 id)
{
    // All 30 task columns, the cookie and header columns included, so this one-row read unwraps
    // secrets. A missing id or a failed statement gives an empty map.
    static const TaskColumns kColumns({ "id", "url", "filename", "save_path", "total_bytes", "downloaded",
        "status", "created_at", "completed_at", "error", "video_format_id", "audio_format_id", "queue_id",
        "queue_order", "is_torrent", "seeders", "leechers", "uploaded_bytes", "playlist_id", "playlist_name",
        "audio_url", "is_video_download", "temp_audio_path", "temp_video_path", "audio_codec", "resume_data",
        "original_url", "cookies", "headers_json", "speed_limit_bps" });
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT %1 FROM tasks WHERE id = ?").arg(kColumns.selectList()));
    q.addBindValue(QVariant::fromValue<qint64>(id));
    if (!q.exec() || !q.next())
        return {};
    return kColumns.row(q);
}

QHash<qint64, QVariantMap> Database::loadTaskSummaries(const QList<qint64> &ids)
{
    // The 18 columns the task list needs; the cookie and header columns are left out, so drawing a
    // row never unwraps a secret.
    static const TaskColumns kColumns({ "id", "url", "filename", "save_path", "total_bytes", "downloaded",
        "status", "created_at", "completed_at", "error", "queue_id", "queue_order", "is_torrent", "seeders",
        "leechers", "uploaded_bytes", "playlist_id", "playlist_name" });
    QHash<qint64, QVariantMap> rows;
    rows.reserve(ids.size());
    // No statement runs for an empty list. With 1200 ids there are three statements binding 500,
    // 500 and 200 ids; an id listed twice comes back once, since the hash is keyed by id.
    for (qsizetype from = 0; from < ids.size(); from += kIdPage) {
        const QList<qint64> batch = ids.mid(from, kIdPage);
        QStringList marks;
        for (qsizetype i = 0; i < batch.size(); ++i)
            marks << QStringLiteral("?");
        QSqlQuery q(m_db);
        // Forward-only, because each row is read once in order, so the driver need not keep
        // earlier rows for going back.
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT %1 FROM tasks WHERE id IN (%2)")
                      .arg(kColumns.selectList(), marks.join(QLatin1Char(','))));
        for (qint64 id : batch)
            q.addBindValue(QVariant::fromValue<qint64>(id));
        // A failed batch is skipped with a warning while later batches are still read, so its ids
        // are simply absent from the result.
        if (!q.exec()) {
            qWarning().noquote() << "[Database] task list rows could not be read:" << q.lastError().text();
            continue;
        }
        while (q.next())
            rows.insert(q.value(0).toLongLong(), kColumns.row(q));
    }
    return rows;
}

QList<qint64> Database::loadCompletedIdsBefore(qint64 beforeId, int limit)
{
    QSqlQuery q(m_db);
    // Keyset paging by id: a caller passes the smallest id of the previous page as beforeId, so
    // rows finishing meanwhile with larger ids cannot shift later pages.
    q.prepare(QStringLiteral("SELECT id FROM tasks WHERE status >= 7 AND id < ? ORDER BY id DESC LIMIT ?"));
    q.addBindValue(QVariant::fromValue<qint64>(beforeId));
    q.addBindValue(limit);
    return idsOf(q);
}

void Database::pauseActiveTasks(bool direct, bool queued, bool torrents)
{
    if (!m_db.isOpen())
        return;
    // The chosen groups are joined with OR, so a task matching any one of them is paused; with all
    // three flags false no statement runs.
    QStringList conditions;
    if (torrents)
        conditions << QStringLiteral("is_torrent = 1");
    if (queued)
        conditions << QStringLiteral("queue_id > 0");
    // Direct tasks are those that are neither torrents nor in a queue, where a missing queue_id
    // counts the same as 0.
    if (direct)
        conditions << QStringLiteral("(is_torrent = 0 AND (queue_id IS NULL OR queue_id = 0))");
    if (conditions.isEmpty())
        return;
    QSqlQuery q(m_db);
    // Only rows whose status is 1, 2, 4, 5 or 6 are set to 3; the result of the update is not
    // checked.
    q.exec(QStringLiteral("UPDATE tasks SET status = 3 WHERE status IN (1, 2, 4, 5, 6) AND (")
        + conditions.join(QStringLiteral(" OR ")) + QStringLiteral(")"));
}
