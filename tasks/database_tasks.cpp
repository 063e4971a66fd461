// Task rows and download history.

#include "database.h"
#include "database_internal.h"

#include "downloadtask.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// A text that was never set is stored as NULL.
QVariant textValue(const QString &s)
{
    // An empty but non-null text is stored as '', which NOT NULL columns accept. A null text
    // becomes NULL.
    return s.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s);
}

QVariant dateValue(const QDateTime &dt)
{
    // An invalid date is stored as NULL, and a valid one as ISO 8601 text that parseDate reads
    // back.
    return dt.isValid() ? QVariant(dt.toString(Qt::ISODate)) : QVariant(QMetaType::fromType<QString>());
}

QDateTime parseDate(const QVariant &v)
{
    // NULL gives an invalid QDateTime, so an unset date stays unset across a save and load.
    return v.isNull() ? QDateTime() : QDateTime::fromString(v.toString(), Qt::ISODate);
}

// The stored name, made safe. A name stored before a later rule of the filter (a shorter length
// limit, characters dropped) would change; a download whose files already exist under it keeps
// it, or its partial data, side file or finished file would be lost to it. Only a plain name,
// one path element without control characters, is kept that way.
QString loadedFileName(const QString &stored, const QString &savePath)
{
    const QString clean = DownloadTask::sanitizeFilename(stored);
    // The cleaned name is used when the filter does not change the name, when the stored name is
    // blank or a dot name, or when there is no folder to look in.
    if (clean == stored || stored.trimmed().isEmpty() || savePath.isEmpty() || stored == QLatin1String(".")
        || stored == QLatin1String(".."))
        return clean;
    for (const QChar c : stored) {
        // A name with control characters or either slash could reach outside savePath, so it
        // always takes the filtered form.
        if (c.unicode() < 0x20 || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return clean;
    }
    const QString path = QDir(savePath).filePath(stored);
    // The stored name is kept if the file itself, its .part data or its .part.meta side file
    // exists. For example, a name the filter would now shorten keeps its old form while name.part
    // is still on disk.
    for (const char *suffix : { "", ".part", ".part.meta" }) {
        if (QFileInfo::exists(path + QLatin1String(suffix)))
            return stored;
    }
    return clean;
}

// 29 copies of "?, " plus one "?" give the 30 placeholders kTaskRowColumns names. OR REPLACE makes
// saving an existing id overwrite that task's row.
const QString kInsertTask = QStringLiteral("INSERT OR REPLACE INTO tasks (%1) VALUES (%2)")
                                .arg(QLatin1String(qv::store::kTaskRowColumns),
                                    QStringLiteral("?, ").repeated(29) + QStringLiteral("?"));

} // namespace

// The binds must follow kTaskRowColumns in order. queueId is passed separately so saveTask can
// retry with 0. The driver's error text is written only when error is non-null.
bool Database::execSaveTask(const DownloadTask *t, qint64 queueId, QString *error)
{
    QSqlQuery q(m_db);
    q.prepare(kInsertTask);
    q.addBindValue(t->id);
    q.addBindValue(textValue(t->url));
    q.addBindValue(textValue(t->fileName));
    q.addBindValue(textValue(t->savePath));
    q.addBindValue(t->totalBytes);
    q.addBindValue(t->downloaded);
    q.addBindValue(t->status);
    q.addBindValue(dateValue(t->createdAt));
    q.addBindValue(dateValue(t->completedAt));
    q.addBindValue(textValue(t->errorText));
    q.addBindValue(textValue(t->videoFormatId));
    q.addBindValue(textValue(t->audioFormatId));
    q.addBindValue(queueId);
    q.addBindValue(t->queueOrder);
    q.addBindValue(t->isTorrent ? 1 : 0);
    q.addBindValue(t->seeders);
    q.addBindValue(t->leechers);
    q.addBindValue(t->uploadedBytes);
    q.addBindValue(textValue(t->playlistId));
    q.addBindValue(textValue(t->playlistName));
    q.addBindValue(textValue(t->audioUrl));
    q.addBindValue(t->isVideoDownload ? 1 : 0);
    q.addBindValue(textValue(t->tempAudioPath));
    q.addBindValue(textValue(t->tempVideoPath));
    q.addBindValue(textValue(t->audioCodec));
    q.addBindValue(textValue(t->resumeData));
    q.addBindValue(textValue(t->originalUrl));
    // encryptSecret returns an empty or null value unchanged, so an unset cookie field still
    // reaches textValue as null and is stored as NULL.
    q.addBindValue(textValue(qv::store::encryptSecret(t->cookies)));
    q.addBindValue(textValue(qv::store::encryptSecret(t->headersJson)));
    q.addBindValue(t->speedLimitBps.load());
    if (q.exec())
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

void Database::saveTask(const DownloadTask *task)
{
    // Transient tasks are never written, and a null task is ignored.
    if (!task || task->transient)
        return;
    QString error;
    if (execSaveTask(task, task->queueId, &error))
        return;
    qWarning().noquote() << "[Database] save failed:" << error;
    // The usual rejection is the queue foreign key: the task's queue was deleted. Keep the
    // task by storing it in the home list rather than losing it.
    if (task->queueId != 0 && execSaveTask(task, 0, nullptr))
        qWarning().noquote() << "[Database] re-homed task" << task->id
                             << "to direct queue (0) after save rejection";
}

// The returned task has no parent, so the caller owns it. nullptr means the query failed or no
// task has this id.
DownloadTask *Database::loadTask(qint64 id)
{
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("SELECT %1 FROM tasks WHERE id = ?").arg(QLatin1String(qv::store::kTaskRowColumns)));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return nullptr;

    auto *t = new DownloadTask(nullptr);
    t->id = q.value(0).toLongLong();
    t->url = q.value(1).toString();
    t->savePath = q.value(3).toString();
    // savePath is read first because loadedFileName checks for files inside it.
    t->fileName = loadedFileName(q.value(2).toString(), t->savePath);
    t->totalBytes = q.value(4).toLongLong();
    t->downloaded = q.value(5).toLongLong();
    const int status = q.value(6).toInt();
    // A stored status outside the Queued to Cancelled range loads as Failed rather than as an
    // unknown state.
    t->status = (status >= DownloadTask::Queued && status <= DownloadTask::Cancelled)
        ? status
        : int(DownloadTask::Failed);
    t->createdAt = parseDate(q.value(7));
    t->completedAt = parseDate(q.value(8));
    t->errorText = q.value(9).toString();
    t->videoFormatId = q.value(10).toString();
    t->audioFormatId = q.value(11).toString();
    t->queueId = q.value(12).toLongLong();
    t->queueOrder = q.value(13).toInt();
    t->isTorrent = q.value(14).toInt() != 0;
    t->seeders = q.value(15).toInt();
    t->leechers = q.value(16).toInt();
    t->uploadedBytes = q.value(17).toLongLong();
    t->playlistId = q.value(18).toString();
    t->playlistName = q.value(19).toString();
    t->audioUrl = q.value(20).toString();
    t->isVideoDownload = q.value(21).toInt() != 0;
    t->tempAudioPath = q.value(22).toString();
    t->tempVideoPath = q.value(23).toString();
    t->audioCodec = q.value(24).toString();
    t->resumeData = q.value(25).toString();
    t->originalUrl = q.value(26).toString();
    // Text without the DPAPI1: prefix is returned as stored. Text that cannot be decrypted on this
    // account loads as empty.
    t->cookies = qv::store::decryptSecret(q.value(27).toString());
    t->headersJson = qv::store::decryptSecret(q.value(28).toString());
    t->speedLimitBps.store(q.value(29).toLongLong());
    return t;
}

void Database::deleteTask(qint64 id)
{
    QString url, fileName, savePath;
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT url, filename, save_path FROM tasks WHERE id = ?"));
        q.addBindValue(id);
        if (q.exec() && q.next()) {
            url = q.value(0).toString();
            fileName = q.value(1).toString();
            savePath = q.value(2).toString();
        }
    }
    if (!m_db.transaction()) {
        qWarning().noquote() << "[Database] deleteTask: could not begin transaction:"
                             << m_db.lastError().text();
        return;
    }
    QSqlQuery del(m_db);
    del.prepare(QStringLiteral("DELETE FROM tasks WHERE id = ?"));
    del.addBindValue(id);
    if (!del.exec()) {
        qWarning().noquote() << "[Database] deleteTask (tasks) failed:" << del.lastError().text();
        m_db.rollback();
        return;
    }
    // With both empty there is nothing to match, so no history is deleted. Otherwise every history
    // row with the same url, or the same file and folder, goes.
    if (!url.isEmpty() || !fileName.isEmpty()) {
        QSqlQuery hist(m_db);
        hist.prepare(
            QStringLiteral("DELETE FROM download_history WHERE url = ? OR (filename = ? AND save_path = ?)"));
        hist.addBindValue(url);
        hist.addBindValue(fileName);
        hist.addBindValue(savePath);
        if (!hist.exec()) {
            qWarning().noquote() << "[Database] deleteTask (history) failed:" << hist.lastError().text();
            m_db.rollback();
            return;
        }
    }
    if (!m_db.commit()) {
        qWarning().noquote() << "[Database] deleteTask: commit failed, rolling back:"
                             << m_db.lastError().text();
        m_db.rollback();
    }
}

void Database::addHistory(
    const QString &url, const QString &videoId, const QString &fileName, const QString &savePath)
{
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("INSERT INTO download_history (url, video_id, filename, save_path, completed_at) "
                       "VALUES (?, ?, ?, ?, ?)"));
    q.addBindValue(textValue(url));
    q.addBindValue(textValue(videoId));
    q.addBindValue(textValue(fileName));
    q.addBindValue(textValue(savePath));
    // completed_at is the local time now, in ISO 8601. A null url, file name or path is bound as
    // NULL, which the table's NOT NULL columns reject, and the failure is logged.
    q.addBindValue(QDateTime::currentDateTime().toString(Qt::ISODate));
    if (!q.exec())
        qWarning().noquote() << "[Database] addHistory failed:" << q.lastError().text();
}

qint64 Database::getNextTaskId()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT MAX(id) FROM tasks")) || !q.next())
        return 1;
    // MAX on an empty table is NULL, which reads as 0, so the first id is 1. A maximum of 41 gives
    // 42, and a negative maximum is raised to 0 first.
    return qMax<qint64>(q.value(0).toLongLong(), 0) + 1;
}

qint64 Database::findTaskIdByUrl(const QString &url)
{
    const QString trimmed = url.trimmed();
    QSqlQuery q(m_db);
    // Both columns are matched against the trimmed URL. When several rows match, LIMIT 1 without
    // ORDER BY returns any one of them. -1 means no match or a failed query.
    q.prepare(QStringLiteral("SELECT id FROM tasks WHERE url = ? OR original_url = ? LIMIT 1"));
    q.addBindValue(trimmed);
    q.addBindValue(trimmed);
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// Runs one prepared update per id inside a transaction, rolled back at the first failure.
template <typename Bind>
static void updateEachInTransaction(
    QSqlDatabase &db, const QList<qint64> &ids, const char *what, const QString &sql, Bind bind)
{
    // An empty list or a closed connection does nothing and logs nothing.
    if (ids.isEmpty() || !db.isOpen())
        return;
    if (!db.transaction()) {
        qWarning().noquote() << "[Database]"
                             << QStringLiteral("%1: could not begin transaction:").arg(QLatin1String(what))
                             << db.lastError().text();
        return;
    }
    QSqlQuery q(db);
    // One statement is prepared and reused. Each call to bind sets every placeholder again before
    // the next exec.
    q.prepare(sql);
    for (int i = 0; i < ids.size(); ++i) {
        bind(q, i, ids.at(i));
        if (!q.exec()) {
            qWarning().noquote() << "[Database]" << QStringLiteral("%1 failed:").arg(QLatin1String(what))
                                 << q.lastError().text();
            db.rollback();
            return;
        }
    }
    if (!db.commit()) {
        qWarning().noquote() << "[Database]"
                             << QStringLiteral("%1: commit failed, rolling back:").arg(QLatin1String(what))
                             << db.lastError().text();
        db.rollback();
    }
}

void Database::reorderQueueTasks(const QList<qint64> &ids)
{
    updateEachInTransaction(m_db, ids, "reorderQueueTasks",
        QStringLiteral("UPDATE tasks SET queue_order = ? WHERE id = ?"), [](QSqlQuery &q, int i, qint64 id) {
            // queue_order becomes each id's position in the list. For example, ids [7, 3, 9] give
            // task 7 order 0, task 3 order 1 and task 9 order 2.
            q.bindValue(0, i);
            q.bindValue(1, id);
        });
}

void Database::updateTaskPlaylistGroup(
    const QList<qint64> &ids, const QString &playlistId, const QString &playlistName)
{
    updateEachInTransaction(m_db, ids, "updateTaskPlaylistGroup",
        QStringLiteral("UPDATE tasks SET playlist_id = ?, playlist_name = ? WHERE id = ?"),
        [&](QSqlQuery &q, int, qint64 id) {
            // Every listed task receives the same playlist id and name, so the tasks end up in one
            // group.
            q.bindValue(0, playlistId);
            q.bindValue(1, playlistName);
            q.bindValue(2, id);
        });
}
