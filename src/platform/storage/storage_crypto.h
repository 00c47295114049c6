#pragma once

#include <QByteArray>
#include <optional>

// The primitives of the encrypted store, on OpenSSL: a secure random source, HKDF and HMAC over
// SHA-256, and AES-256-GCM with a fresh random 96-bit nonce per sealed message.
class StorageCrypto final
{
public:
    static constexpr int keySize = 32;
    static constexpr int nonceSize = 12;
    static constexpr int tagSize = 16;

    // n bytes from the operating system's secure random source; throws StorageError on failure.
    static QByteArray randomBytes(int n);
    static QByteArray hkdfSha256(const QByteArray &key, const QByteArray &salt,
                                 const QByteArray &info, int length);
    static QByteArray hmacSha256(const QByteArray &key, const QByteArray &data);
    // nonce | cipher text | tag. aad is authenticated but not stored.
    static QByteArray seal(const QByteArray &key, const QByteArray &plain, const QByteArray &aad);
    // The plain text, or nothing when the message is malformed, altered or sealed under another
    // key or aad.
    static std::optional<QByteArray> open(const QByteArray &key, const QByteArray &sealed,
                                          const QByteArray &aad);
};
