/*
 * Wraps OpenSSL calls so that key bytes, texts and results travel as QByteArray and contexts are
 * released on every way out. Making something (random bytes, derived keys, a sealed message)
 * throws StorageError when a step fails, while opening a message answers with nothing instead.
 * seal() and open() share one layout and must change together: 12 bytes of nonce, the cipher text,
 * 16 bytes of tag.
 */
#include "storage_crypto.h"

#include "storage/storage_error.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

namespace {

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};

const unsigned char *bytes(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}
// Calling data() detaches a shared array first, so writing through this pointer leaves other
// copies unchanged. The pointer holds only until the array is resized or reassigned.
unsigned char *bytes(QByteArray &b)
{
    return reinterpret_cast<unsigned char *>(b.data());
}

void require(bool ok, const char *what)
{
    if (!ok)
        throw StorageError(QString::fromLatin1(what));
}

} // namespace

QByteArray StorageCrypto::randomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    // The array starts uninitialized, so it may be returned only after RAND_bytes reports 1.
    require(RAND_bytes(bytes(out), n) == 1, "the secure random source failed");
    return out;
}

QByteArray StorageCrypto::hkdfSha256(const QByteArray &key, const QByteArray &salt,
                                     const QByteArray &info, int length)
{
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    require(ctx != nullptr, "HKDF is not available");
    QByteArray out(length, Qt::Uninitialized);
    size_t outLength = size_t(length);
    // The order matters: init comes first, then the digest, salt, key and info, then the
    // derivation. The && chain stops at the first failing call. outLength goes in as the room
    // available and comes back as the bytes written, so a short result also throws.
    require(EVP_PKEY_derive_init(ctx.get()) == 1
                && EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) == 1
                && EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), bytes(salt), int(salt.size())) == 1
                && EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), bytes(key), int(key.size())) == 1
                && EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), bytes(info), int(info.size())) == 1
                && EVP_PKEY_derive(ctx.get(), bytes(out), &outLength) == 1
                && outLength == size_t(length),
            "HKDF failed");
    return out;
}

QByteArray StorageCrypto::hmacSha256(const QByteArray &key, const QByteArray &data)
{
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int outLength = 0;
    require(HMAC(EVP_sha256(), key.constData(), int(key.size()), bytes(data), size_t(data.size()),
                 bytes(out), &outLength)
                != nullptr,
            "HMAC failed");
    // The buffer was made for the largest digest OpenSSL has; SHA-256 fills 32 bytes, and the rest
    // is uninitialized and must be cut off.
    out.truncate(int(outLength));
    return out;
}

QByteArray StorageCrypto::seal(const QByteArray &key, const QByteArray &plain,
                               const QByteArray &aad)
{
    require(key.size() == keySize, "the sealing key has the wrong size");
    const QByteArray nonce = randomBytes(nonceSize);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    require(ctx != nullptr, "no cipher context");
    QByteArray out = nonce;
    // Resizing keeps the nonce in front. A 32-byte plain text gives 12 + 32 + 16 = 60 bytes:
    // cipher text from offset 12, tag from offset 44.
    out.resize(nonceSize + plain.size() + tagSize);
    unsigned char *cipher = bytes(out) + nonceSize;
    int length = 0;
    int total = 0;
    // The cipher is chosen first without key or nonce, because the nonce length has to be set
    // before the nonce itself is given.
    require(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
                && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1
                && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1,
            "AES-GCM set-up failed");
    // A null output pointer makes OpenSSL take these bytes as authenticated data only. They must
    // go in before any plain text.
    if (!aad.isEmpty())
        require(EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(aad), int(aad.size())) == 1,
                "AES-GCM failed");
    require(EVP_EncryptUpdate(ctx.get(), cipher, &length, bytes(plain), int(plain.size())) == 1,
            "AES-GCM failed");
    total = length;
    require(EVP_EncryptFinal_ex(ctx.get(), cipher + total, &length) == 1, "AES-GCM failed");
    total += length;
    require(total == plain.size(), "AES-GCM failed");
    // The tag exists only after the final step. GCM adds no padding, so total equals the plain
    // size and the tag lands directly behind the cipher text.
    require(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, cipher + total) == 1,
            "AES-GCM failed");
    return out;
}

std::optional<QByteArray> StorageCrypto::open(const QByteArray &key, const QByteArray &sealed,
                                              const QByteArray &aad)
{
    // The shortest message is 28 bytes, nonce and tag around an empty text; this keeps cipherSize
    // from going negative.
    if (key.size() != keySize || sealed.size() < nonceSize + tagSize)
        return std::nullopt;
    const qsizetype cipherSize = sealed.size() - nonceSize - tagSize;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return std::nullopt;
    QByteArray plain(cipherSize, Qt::Uninitialized);
    // A copy, because the control call that sets the tag takes a non-const pointer.
    QByteArray tag = sealed.right(tagSize);
    int length = 0;
    // The nonce is read straight from the start of sealed: with the length set to 12, OpenSSL
    // takes just those bytes.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(sealed)) != 1)
        return std::nullopt;
    if (!aad.isEmpty()
        && EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(aad), int(aad.size())) != 1)
        return std::nullopt;
    if (EVP_DecryptUpdate(ctx.get(), bytes(plain), &length, bytes(sealed) + nonceSize,
                          int(cipherSize))
        != 1)
        return std::nullopt;
    const int total = length;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, bytes(tag)) != 1)
        return std::nullopt;
    // This is where the tag is checked. Until it succeeds, the bytes in plain are unverified and
    // must not leave this function.
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + total, &length) != 1)
        return std::nullopt;
    plain.truncate(total + length);
    return plain;
}
