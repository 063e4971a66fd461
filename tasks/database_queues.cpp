// Queue and schedule rows. Rows leave and enter the store as maps with camelCase keys, which
// the controller hands to the window unchanged.

#include "database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// The order of these names fixes the indexes queueRow reads, from id at 0 to close_app at 10.
// Adding or moving a column here means changing queueRow to match.
const QString kQueueColumns = QStringLiteral("id, name, is_sync, start_time, start_enabled, stop_time, "
                                             "stop_enabled, days, retries, post_action, close_app");
// The order fixes the indexes scheduleRow reads, from id at 0 to last_run at 7.
const QString kScheduleColumns
    = QStringLiteral("id, name, action, trigger_type, trigger_time, trigger_days, enabled, last_run");

// A key the map lacks is stored as NULL, so NOT NULL columns refuse it.
QVariant textOf(const QVariantMap &map, const char *key)
{
    const QString text = map.value(QLatin1String(key)).toString();
    // A typed null QString variant makes the bind a text NULL. A key that holds an empty string is
    // not null, so it is stored as '' and a NOT NULL column accepts it.
    return text.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

int flagOf(const QVariantMap &map, const char *key)
{
    // A missing key reads as false and is stored as 0. A partial map therefore clears a flag
    // rather than keeping the stored value.
    return map.value(QLatin1String(key)).toBool() ? 1 : 0;
}

int intOf(const QVariantMap &map, const char *key)
{
    // A missing or non-numeric value becomes 0. saveQueue writes that 0 over whatever retries or
    // post_action held, including the column default of 5 retries.
    return map.value(QLatin1String(key)).toInt();
}

QVariantMap queueRow(const QSqlQuery &q)
{
    // Flags come back as bools and the keys are the ones saveQueue reads. A map fetched here can
    // be edited and passed back to saveQueue unchanged.
    return {
        { QStringLiteral("id"), q.value(0).toInt() },
        { QStringLiteral("name"), q.value(1).toString() },
        { QStringLiteral("isSync"), q.value(2).toInt() != 0 },
        { QStringLiteral("startTime"), q.value(3).toString() },
        { QStringLiteral("startEnabled"), q.value(4).toInt() != 0 },
        { QStringLiteral("stopTime"), q.value(5).toString() },
        { QStringLiteral("stopEnabled"), q.value(6).toInt() != 0 },
        { QStringLiteral("days"), q.value(7).toString() },
        { QStringLiteral("retries"), q.value(8).toInt() },
        { QStringLiteral("postAction"), q.value(9).toInt() },
        { QStringLiteral("closeApp"), q.value(10).toInt() != 0 },
    };
}

QVariantMap scheduleRow(const QSqlQuery &q)
{
    // Every key bindSchedule reads is present here, so a fetched map can go back to createSchedule
    // or saveSchedule. lastRun is read only; neither write touches last_run.
    return {
        { QStringLiteral("id"), q.value(0).toInt() },
        { QStringLiteral("name"), q.value(1).toString() },
        { QStringLiteral("action"), q.value(2).toString() },
        { QStringLiteral("triggerType"), q.value(3).toString() },
        { QStringLiteral("triggerTime"), q.value(4).toString() },
        { QStringLiteral("triggerDays"), q.value(5).toString() },
        { QStringLiteral("enabled"), q.value(6).toInt() != 0 },
        { QStringLiteral("lastRun"), q.value(7).isNull() ? QString() : q.value(7).toString() },
    };
}

// Binds the six writable schedule keys in statement order.
void bindSchedule(QSqlQuery &q, const QVariantMap &s)
{
    q.addBindValue(textOf(s, "name"));
    q.addBindValue(textOf(s, "action"));
    q.addBindValue(textOf(s, "triggerType"));
    q.addBindValue(textOf(s, "triggerTime"));
    q.addBindValue(textOf(s, "triggerDays"));
    // enabled is the sixth bind, so the id that saveSchedule adds afterwards fills the seventh
    // placeholder, the WHERE id.
    q.addBindValue(flagOf(s, "enabled"));
}

// Runs a prepared statement; on failure logs `what` with the driver's text.
bool run(QSqlQuery &q, const char *what)
{
    // The schedule writers call this and ignore the result, so for them a failure shows only in
    // the log.
    if (q.exec())
        return true;
    qWarning().noquote() << "[Database]" << what << q.lastError().text();
    return false;
}

} // namespace

// Only name and is_sync are written; every other column takes its table default. Because name is
// UNIQUE NOT NULL, a duplicate or null name makes the insert fail and returns false.
bool Database::createQueue(const QString &name)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO queues (name, is_sync) VALUES (?, 0)"));
    // A null name is bound as NULL so the NOT NULL constraint rejects it. An empty but non-null
    // name is inserted as ''.
    q.addBindValue(name.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(name));
    return run(q, "createQueue failed:");
}

bool Database::deleteQueue(int id)
{
    // The delete and the task move share one transaction, so a failure at any step leaves both the
    // queue and its tasks as they were.
    if (!m_db.transaction()) {
        qWarning().noquote() << "[Database] deleteQueue: could not begin transaction:"
                             << m_db.lastError().text();
        return false;
    }
    QSqlQuery del(m_db);
    del.prepare(QStringLiteral("DELETE FROM queues WHERE id = ?"));
    del.addBindValue(id);
    if (!run(del, "deleteQueue failed to delete queue:")) {
        m_db.rollback();
        return false;
    }
    // Where the foreign key already moved the rows this finds none; elsewhere it does the move.
    QSqlQuery move(m_db);
    // Queue 1 is the seeded main queue, the same target as the default that the foreign key's ON
    // DELETE SET DEFAULT applies.
    move.prepare(QStringLiteral("UPDATE tasks SET queue_id = 1 WHERE queue_id = ?"));
    move.addBindValue(id);
    if (!run(move, "deleteQueue failed to update tasks:")) {
        m_db.rollback();
        return false;
    }
    if (!m_db.commit()) {
        qWarning().noquote() << "[Database] deleteQueue commit failed:" << m_db.lastError().text();
        // Rolling back after a failed commit ends the transaction, so the connection is not left
        // inside an open one.
        m_db.rollback();
        return false;
    }
    return true;
}

// All ten settings are overwritten from the map. The update succeeds, and returns true, even when
// no queue has this id.
bool Database::saveQueue(int id, const QVariantMap &s)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE queues SET name = ?, is_sync = ?, start_time = ?, start_enabled = ?, "
                             "stop_time = ?, stop_enabled = ?, days = ?, retries = ?, post_action = ?, "
                             "close_app = ? WHERE id = ?"));
    q.addBindValue(textOf(s, "name"));
    q.addBindValue(flagOf(s, "isSync"));
    q.addBindValue(textOf(s, "startTime"));
    q.addBindValue(flagOf(s, "startEnabled"));
    q.addBindValue(textOf(s, "stopTime"));
    q.addBindValue(flagOf(s, "stopEnabled"));
    q.addBindValue(textOf(s, "days"));
    q.addBindValue(intOf(s, "retries"));
    q.addBindValue(intOf(s, "postAction"));
    q.addBindValue(flagOf(s, "closeApp"));
    q.addBindValue(id);
    return run(q, "saveQueue failed:");
}

// An empty map means the query failed or no queue has this id. Callers can test isEmpty to tell
// these cases from a real row.
QVariantMap Database::getQueueSettings(int id)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT %1 FROM queues WHERE id = ?").arg(kQueueColumns));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return {};
    return queueRow(q);
}

QVariantList Database::getQueues()
{
    QVariantList rows;
    QSqlQuery q(m_db);
    // id > 0 leaves out queue 0, the seeded '(direct)' row that saveTask falls back to. On failure
    // the list is empty and nothing is logged.
    if (!q.exec(QStringLiteral("SELECT %1 FROM queues WHERE id > 0 ORDER BY id").arg(kQueueColumns)))
        return rows;
    while (q.next())
        rows.append(queueRow(q));
    return rows;
}

// last_run is not bound, so a new schedule starts with it NULL. Failure is only logged.
void Database::createSchedule(const QVariantMap &settings)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO schedules (name, action, trigger_type, trigger_time, trigger_days, "
                             "enabled) VALUES (?, ?, ?, ?, ?, ?)"));
    bindSchedule(q, settings);
    run(q, "createSchedule failed:");
}

void Database::saveSchedule(int id, const QVariantMap &settings)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE schedules SET name = ?, action = ?, trigger_type = ?, trigger_time = ?, "
                             "trigger_days = ?, enabled = ? WHERE id = ?"));
    bindSchedule(q, settings);
    q.addBindValue(id);
    // The result is ignored, and an id that matches no row changes nothing and raises no error.
    run(q, "saveSchedule failed:");
}

void Database::deleteSchedule(int id)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM schedules WHERE id = ?"));
    q.addBindValue(id);
    run(q, "deleteSchedule failed:");
}

// Only the enabled column changes; the other schedule settings are left as stored.
void Database::toggleSchedule(int id, bool enabled)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE schedules SET enabled = ? WHERE id = ?"));
    q.addBindValue(enabled ? 1 : 0);
    q.addBindValue(id);
    run(q, "toggleSchedule failed:");
}

// Returns an empty map when the query fails or no schedule has this id.
QVariantMap Database::getSchedule(int id)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT %1 FROM schedules WHERE id = ?").arg(kScheduleColumns));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return {};
    return scheduleRow(q);
}

QVariantList Database::getSchedules()
{
    QVariantList rows;
    QSqlQuery q(m_db);
    // Unlike getQueues, a failure here is logged before the empty list is returned.
    if (!q.exec(QStringLiteral("SELECT %1 FROM schedules ORDER BY id").arg(kScheduleColumns))) {
        qWarning().noquote() << "[Database] getSchedules failed:" << q.lastError().text();
        return rows;
    }
    while (q.next())
        rows.append(scheduleRow(q));
    return rows;
}
