#pragma once

#include <QByteArray>
#include <QString>

namespace qv::platform {

// Wraps bytes so that only the current user account can unwrap them: AES-256-GCM under a
// random per-user key kept in a file of mode 0600 in the application-data folder (created on
// first use). The blob is a version byte, a 12-byte nonce, the ciphertext and a 16-byte tag.
// Both return false on any failure; a wrong key or a tampered blob fails the unwrap.
bool protectData(const QByteArray &plain, QByteArray *blob);
bool unprotectData(const QByteArray &blob, QByteArray *plain);

// The same operations under an explicit 32-byte key, for the per-user functions above and for
// tests that need a blob made under a key other than the user's.
bool protectDataWithKey(const QByteArray &key, const QByteArray &plain, QByteArray *blob);
bool unprotectDataWithKey(const QByteArray &key, const QByteArray &blob, QByteArray *plain);

// Path of the per-user key file.
QString protectionKeyPath();

} // namespace qv::platform
