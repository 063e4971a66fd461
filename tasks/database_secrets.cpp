// Wrapping of the cookie and header columns, and how the store tells damage from other errors.

#include "database_internal.h"

#include "platform/dataprotection.h"

#include <QByteArray>
#include <QDebug>

namespace qv::store {

namespace {
const QString kDpapiPrefix = QStringLiteral("DPAPI1:");
}

QString encryptSecret(const QString &value)
{
    if (value.isEmpty())
        return value;
    QByteArray blob;
    if (!qv::platform::protectData(value.toUtf8(), &blob) || blob.isEmpty()) {
        qWarning() << "[Database] CryptProtectData failed; storing value unencrypted.";
        return value;
    }
    return kDpapiPrefix + QString::fromLatin1(blob.toBase64());
}

QString decryptSecret(const QString &stored)
{
    if (!stored.startsWith(kDpapiPrefix))
        return stored;
    const QByteArray blob = QByteArray::fromBase64(stored.mid(kDpapiPrefix.size()).toLatin1());
    if (blob.isEmpty())
        return QString();
    QByteArray plain;
    if (!qv::platform::unprotectData(blob, &plain)) {
        qWarning() << "[Database] CryptUnprotectData failed; secret unrecoverable on this account.";
        return QString();
    }
    return QString::fromUtf8(plain);
}

bool isIntegrityError(const QSqlError &error)
{
    // SQLite's primary result codes; the driver may report extended codes, whose low byte is
    // the primary one.
    constexpr int kSqliteCorrupt = 11;
    constexpr int kSqliteNotADatabase = 26;
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == kSqliteCorrupt || code == kSqliteNotADatabase);
}

} // namespace qv::store
