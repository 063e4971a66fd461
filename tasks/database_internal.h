#pragma once

// Pieces shared by the source files of the task store; not part of its interface.

#include <QSqlError>
#include <QString>

namespace qv::store {

// The 30 columns of a task row, in the order saveTask binds and loadTask reads them.
extern const char *const kTaskRowColumns;

// The task table's columns as a fresh store creates them; `queueIdDeclaration` is the
// declaration of queue_id, with or without the foreign key.
QString taskTableColumns(const QString &queueIdDeclaration);

// Wrapping of the cookie and header columns: a wrapped value is "DPAPI1:" and the Base64 of
// the protected blob; anything without the prefix is plain text and passes through.
QString encryptSecret(const QString &value);
QString decryptSecret(const QString &stored);

// True when SQLite says the file is damaged or is not a database at all, as opposed to being
// busy, locked, unreadable or on a failing disk: only the former may be moved aside.
bool isIntegrityError(const QSqlError &error);

} // namespace qv::store
