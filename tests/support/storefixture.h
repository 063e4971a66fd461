#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class Database;

namespace qv::test {

// The store's file in the sandbox's application-data folder.
QString storePath();

// Empties the application-data folder and opens a new store there.
std::unique_ptr<Database> freshStore();

// Runs every statement of a SQL script on a file through a private connection (the store
// itself must be closed). Returns false, with the failing statement in `error`, on failure.
bool runSqlScript(const QString &dbPath, const QString &script, QString *error = nullptr);

// First column of every row of a query on the default connection (the open store).
QVariantList column(const QString &sql);
QVariant scalar(const QString &sql);

} // namespace qv::test
