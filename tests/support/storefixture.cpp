/*
 * Helpers for tests that inspect the store's SQLite file. freshStore wipes the application-data
 * folder and opens a new Database there. runSqlScript applies a script to a closed file through
 * its own named connection. column and scalar read results through the default connection the open
 * store uses.
 */
#include "storefixture.h"

#include "testenv.h"

#include "tasks/database.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>

namespace qv::test {

QString storePath()
{
    return QDir(appDataDir()).filePath(QStringLiteral("downloads.db"));
}

std::unique_ptr<Database> freshStore()
{
    wipeAppData();
    auto db = std::make_unique<Database>();
    // A failed open only warns; the caller still receives the unopened object.
    if (!db->open())
        qWarning("test store did not open");
    return db;
}

bool runSqlScript(const QString &dbPath, const QString &script, QString *error)
{
    // A fixed name works because the connection is removed before returning. The inner block
    // destroys the QSqlDatabase and QSqlQuery handles first, since Qt warns when removeDatabase
    // runs while a handle is still in use.
    const QString name = QStringLiteral("qv_test_script");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        ok = db.open();
        // Statements end with ";" at a line end; none of the scripts has one inside a literal.
        const QStringList statements = script.split(QRegularExpression(QStringLiteral(";\\s*\\n")));
        for (QString sql : statements) {
            QStringList lines;
            // Whole-line "--" comments are dropped, so a comment-only chunk becomes empty and is
            // skipped.
            for (const QString &line : sql.split(QLatin1Char('\n')))
                if (!line.trimmed().startsWith(QLatin1String("--")))
                    lines << line;
            sql = lines.join(QLatin1Char('\n')).trimmed();
            if (sql.endsWith(QLatin1Char(';')))
                sql.chop(1);
            // After a failed open or statement, the loop keeps going but runs nothing, so error
            // names the first failure.
            if (!ok || sql.isEmpty())
                continue;
            QSqlQuery q(db);
            if (!q.exec(sql)) {
                ok = false;
                if (error)
                    *error = q.lastError().text() + QStringLiteral(" :: ") + sql;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

QVariantList column(const QString &sql)
{
    QVariantList out;
    // With no database given, the query runs on the default connection.
    QSqlQuery q;
    if (!q.exec(sql))
        qWarning().noquote() << "test query failed:" << q.lastError().text() << sql;
    while (q.next())
        out << q.value(0);
    return out;
}

QVariant scalar(const QString &sql)
{
    const QVariantList values = column(sql);
    // No rows gives an invalid QVariant, which tests can tell apart from a NULL or zero value.
    return values.isEmpty() ? QVariant() : values.first();
}

} // namespace qv::test
