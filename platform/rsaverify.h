#pragma once

#include <QByteArray>

namespace qv::platform {

// RSA signatures of signed documents (the update manifest).
//
// Public keys travel in the public-key blob form: a header of six 32-bit little-endian fields
// (the magic bytes "RSA1", the key's bit length, the exponent's byte length, the modulus's byte
// length and two zero lengths for the private factors), then the big-endian public exponent,
// then the big-endian modulus. A 2048-bit key with exponent 65537 makes a 283-byte blob.

struct RsaPublicKey
{
    QByteArray modulus; // big-endian
    QByteArray exponent; // big-endian
};

// Reads a public-key blob; false when it is malformed (wrong magic, lengths that do not add up,
// private factors present, a bit length that does not match the modulus).
bool parseRsaPublicBlob(const QByteArray &blob, RsaPublicKey *key);

// Whether `signature` is an RSASSA-PKCS1-v1_5 signature with SHA-256 over `message` made with
// the private half of `publicBlob`. The signature must be exactly as long as the modulus.
bool verifyRsaSha256(const QByteArray &publicBlob, const QByteArray &message, const QByteArray &signature);

} // namespace qv::platform
