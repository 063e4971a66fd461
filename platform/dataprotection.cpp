/*
 * Encrypts and decrypts small byte strings with AES-256-GCM under a 32-byte key kept in a per-user
 * file. protectData and unprotectData fetch the key through userKey, which caches it under a mutex
 * while the same file stays on disk and creates the file exclusively when it is absent. The
 * *WithKey functions do the cipher work and can be given a key directly. A blob is one version
 * byte, a 12-byte random nonce, the ciphertext and a 16-byte tag; the version byte is also fed to
 * GCM as authenticated data.
 */
#include "dataprotection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QtGlobal>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform {

namespace {

// With these sizes the shortest blob, for an empty plaintext, is 1 + 12 + 16 = 29 bytes.
constexpr char kBlobVersion = 1;
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

// Frees the OpenSSL context on each early return of the cipher functions.
struct CipherCtxDeleter
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

const unsigned char *bytes(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

unsigned char *bytes(QByteArray &a)
{
    return reinterpret_cast<unsigned char *>(a.data());
}

bool readKeyFile(const QString &path, QByteArray *key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Reads one byte more than a key, so a longer file is reported as wrong-sized rather than
    // truncated.
    const QByteArray data = f.read(kKeySize + 1);
    if (data.size() != kKeySize) {
        qWarning().noquote() << "[DataProtection] key file has the wrong size:" << path;
        return false;
    }
    *key = data;
    return true;
}

// Creates the key file exclusively, so two processes starting together agree on one key.
bool createKeyFile(const QString &path, QByteArray *key)
{
    QByteArray fresh(kKeySize, '\0');
    if (RAND_bytes(bytes(fresh), kKeySize) != 1)
        return false;
    const QByteArray native = QFile::encodeName(path);
    // On EEXIST the key another process created is read instead. Mode 0600 leaves the file
    // readable by its owner only.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST && readKeyFile(path, key);
    // A short write or failed fsync removes the partial file, so a later call can create it again.
    const bool written = ::write(fd, fresh.constData(), kKeySize) == kKeySize && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(native.constData());
        return false;
    }
    *key = fresh;
    return true;
}

// Identity of the key file on disk: the cached key is used only while the same file is there,
// so a key file removed (say by a reset of the data folder) is created again instead of values
// being wrapped under a key that no longer exists anywhere.
struct FileIdentity
{
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileIdentity &o) const { return dev == o.dev && ino == o.ino; }
};

bool identify(const QString &path, FileIdentity *id)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    id->dev = st.st_dev;
    id->ino = st.st_ino;
    return true;
}

bool userKey(QByteArray *key)
{
    static QMutex mutex;
    static QByteArray cachedKey;
    static QString cachedPath;
    static FileIdentity cachedId;
    QMutexLocker lock(&mutex);
    const QString path = protectionKeyPath();
    FileIdentity id;
    // The cache is used only when the path is unchanged and the file keeps the same device and
    // inode; a failed stat forces a reread.
    if (!cachedKey.isEmpty() && path == cachedPath && identify(path, &id) && id == cachedId) {
        *key = cachedKey;
        return true;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A new key is created only when no file exists, so an existing file of the wrong size fails
    // instead of being replaced.
    if (!readKeyFile(path, key) && (QFile::exists(path) || !createKeyFile(path, key))) {
        qWarning().noquote() << "[DataProtection] no usable key at" << path;
        return false;
    }
    cachedKey = *key;
    cachedPath = path;
    identify(path, &cachedId);
    return true;
}

} // namespace

QString protectionKeyPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("protect.key"));
}

bool protectDataWithKey(const QByteArray &key, const QByteArray &plain, QByteArray *blob)
{
    if (key.size() != kKeySize || !blob)
        return false;
    // A fresh random nonce for each blob, since GCM must never reuse a nonce with the same key.
    QByteArray nonce(kNonceSize, '\0');
    if (RAND_bytes(bytes(nonce), kNonceSize) != 1)
        return false;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1)
        return false;
    // The version byte is authenticated so a blob cannot be relabelled.
    int len = 0;
    const unsigned char version = kBlobVersion;
    // With a null output buffer this update only authenticates the version byte, so it is checked
    // on decryption but not encrypted.
    if (EVP_EncryptUpdate(ctx.get(), nullptr, &len, &version, 1) != 1)
        return false;
    // GCM output is as long as its input; the extra tag-sized room is cut off by the truncate
    // below.
    QByteArray cipher(plain.size() + kTagSize, '\0');
    int outLen = 0;
    if (EVP_EncryptUpdate(ctx.get(), bytes(cipher), &outLen, bytes(plain), int(plain.size())) != 1)
        return false;
    int finalLen = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), bytes(cipher) + outLen, &finalLen) != 1)
        return false;
    outLen += finalLen;
    QByteArray tag(kTagSize, '\0');
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1)
        return false;
    cipher.truncate(outLen);
    *blob = QByteArray(1, kBlobVersion) + nonce + cipher + tag;
    return true;
}

bool unprotectDataWithKey(const QByteArray &key, const QByteArray &blob, QByteArray *plain)
{
    // Blobs shorter than 29 bytes or with another version byte are rejected before any cipher
    // work.
    if (key.size() != kKeySize || !plain || blob.size() < 1 + kNonceSize + kTagSize
        || blob.at(0) != kBlobVersion)
        return false;
    const QByteArray nonce = blob.mid(1, kNonceSize);
    // The ciphertext is everything between the nonce and the last 16 bytes, and is empty for a
    // 29-byte blob.
    const QByteArray cipher = blob.mid(1 + kNonceSize, blob.size() - 1 - kNonceSize - kTagSize);
    QByteArray tag = blob.right(kTagSize);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1)
        return false;
    int len = 0;
    const unsigned char version = kBlobVersion;
    if (EVP_DecryptUpdate(ctx.get(), nullptr, &len, &version, 1) != 1)
        return false;
    QByteArray out(cipher.size() + kTagSize, '\0');
    int outLen = 0;
    if (EVP_DecryptUpdate(ctx.get(), bytes(out), &outLen, bytes(cipher), int(cipher.size())) != 1)
        return false;
    // The expected tag must be set before the final step. EVP_DecryptFinal_ex then fails on a
    // mismatch, so a changed blob or wrong key returns false and *plain is left untouched.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1)
        return false;
    int finalLen = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(out) + outLen, &finalLen) != 1)
        return false;
    out.truncate(outLen + finalLen);
    *plain = out;
    return true;
}

bool protectData(const QByteArray &plain, QByteArray *blob)
{
    QByteArray key;
    // Without a usable key file both wrappers return false and leave the output unchanged.
    return userKey(&key) && protectDataWithKey(key, plain, blob);
}

bool unprotectData(const QByteArray &blob, QByteArray *plain)
{
    QByteArray key;
    return userKey(&key) && unprotectDataWithKey(key, blob, plain);
}

} // namespace qv::platform
