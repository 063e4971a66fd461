/*
 * Parses a public-key blob into big-endian exponent and modulus, builds an OpenSSL key from them
 * through a parameter builder, and checks a SHA-256 PKCS#1 v1.5 signature with it. Each OpenSSL
 * handle sits in a unique_ptr whose deleter is that type's free function, so every early return
 * releases whatever was made.
 */
#include "rsaverify.h"

#include <QtEndian>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace qv::platform {

namespace {

constexpr quint32 kRsaPublicMagic = 0x31415352; // "RSA1" read as a little-endian number
// Six 4-byte fields, 24 bytes, come before the exponent.
constexpr int kBlobHeaderSize = 6 * 4;

// Frees an OpenSSL handle with its own free function.
template <auto FreeFunction> struct Freer
{
    // The free function is a template argument, so the deleter holds no function pointer.
    template <typename T> void operator()(T *handle) const { FreeFunction(handle); }
};

using Bignum = std::unique_ptr<BIGNUM, Freer<BN_free>>;
using ParamBuild = std::unique_ptr<OSSL_PARAM_BLD, Freer<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Freer<OSSL_PARAM_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX_free>>;
using Pkey = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX_free>>;

const unsigned char *bytes(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

quint32 field(const QByteArray &blob, int index)
{
    // Field index 0 to 5 sits at byte index*4; callers check that the blob holds the whole header
    // first.
    return qFromLittleEndian<quint32>(blob.constData() + index * 4);
}

Bignum bignum(const QByteArray &bigEndian)
{
    // BN_bin2bn reads the bytes as an unsigned big-endian number; a null result is checked in
    // publicKey.
    return Bignum(BN_bin2bn(bytes(bigEndian), int(bigEndian.size()), nullptr));
}

Pkey publicKey(const RsaPublicKey &key)
{
    const Bignum n = bignum(key.modulus);
    const Bignum e = bignum(key.exponent);
    const ParamBuild build(OSSL_PARAM_BLD_new());
    if (!n || !e || !build || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get())
        || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return {};
    // The builder copies n and e into params here, so the bignums and the builder need only last
    // until this call.
    const Params params(OSSL_PARAM_BLD_to_param(build.get()));
    const PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1)
        return {};
    EVP_PKEY *made = nullptr;
    // made stays null on failure; on success the returned Pkey owns it.
    if (EVP_PKEY_fromdata(ctx.get(), &made, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return {};
    return Pkey(made);
}

} // namespace

bool parseRsaPublicBlob(const QByteArray &blob, RsaPublicKey *key)
{
    if (blob.size() < kBlobHeaderSize || field(blob, 0) != kRsaPublicMagic)
        return false;
    const quint32 bits = field(blob, 1);
    const quint32 exponentLength = field(blob, 2);
    const quint32 modulusLength = field(blob, 3);
    // Worked: a 2048-bit key with exponent 65537 has 2048 bits, a 3-byte exponent and a 256-byte
    // modulus, so 24+3+256 = 283 bytes. The exponent may be up to 8 bytes and the modulus up to
    // 2048; the 64-bit sum keeps large lengths from wrapping.
    if (field(blob, 4) != 0 || field(blob, 5) != 0 || exponentLength == 0 || exponentLength > 8
        || modulusLength == 0 || modulusLength > 2048 || bits != modulusLength * 8
        || qint64(blob.size()) != kBlobHeaderSize + qint64(exponentLength) + qint64(modulusLength))
        return false;
    key->exponent = blob.mid(kBlobHeaderSize, qsizetype(exponentLength));
    // Given the size check, the rest is exactly modulusLength bytes.
    key->modulus = blob.mid(kBlobHeaderSize + qsizetype(exponentLength));
    // A modulus with a leading zero byte would not have the stated bit length.
    return quint8(key->modulus.at(0)) != 0;
}

bool verifyRsaSha256(const QByteArray &publicBlob, const QByteArray &message, const QByteArray &signature)
{
    RsaPublicKey key;
    // A PKCS#1 signature is as long as the modulus, 256 bytes for a 2048-bit key; any other length
    // fails before any OpenSSL work.
    if (!parseRsaPublicBlob(publicBlob, &key) || signature.size() != key.modulus.size())
        return false;
    const Pkey pkey = publicKey(key);
    const MdCtx md(EVP_MD_CTX_new());
    if (!pkey || !md)
        return false;
    // RSA keys verify with PKCS#1 v1.5 padding unless told otherwise.
    if (EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) != 1)
        return false;
    // Only 1 means valid; 0 is a bad signature and negative values are errors, and both give
    // false.
    return EVP_DigestVerify(
               md.get(), bytes(signature), size_t(signature.size()), bytes(message), size_t(message.size()))
        == 1;
}

} // namespace qv::platform
