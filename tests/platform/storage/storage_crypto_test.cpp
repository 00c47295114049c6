/*
 * Checks key derivation and message authentication against published vectors, then sealing by
 * round trip. A sealed message is longer than its plaintext by the nonce and the tag, and open()
 * gives no value when the key or the associated name differs or the message is cut short.
 */
#include "printers.h"
#include "storage/storage_crypto.h"

#include <gtest/gtest.h>

TEST(StorageCrypto, HkdfAndHmacGiveTheStandardAnswers)
{
    // RFC 5869, test case 1.
    const QByteArray okm = StorageCrypto::hkdfSha256(
        QByteArray(22, '\x0b'), QByteArray::fromHex("000102030405060708090a0b0c"),
        QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9"), 42);
    // 42 bytes are more than one 32-byte SHA-256 output, so the expansion has to chain a second
    // round.
    EXPECT_EQ(okm.toHex(),
              QByteArray("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"
                         "34007208d5b887185865"));
    // RFC 4231, test case 2.
    EXPECT_EQ(StorageCrypto::hmacSha256("Jefe", "what do ya want for nothing?").toHex(),
              QByteArray("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
}

TEST(StorageCrypto, SealedMessagesOpenOnlyWithTheirKeyAndAad)
{
    const QByteArray key = StorageCrypto::randomBytes(StorageCrypto::keySize);
    const QByteArray other = StorageCrypto::randomBytes(StorageCrypto::keySize);
    // The empty text matters: open() must answer with a value that is empty, which is not the same
    // as no value.
    for (const QByteArray &plain : {QByteArray(), QByteArray("x"), QByteArray(1000, 'a')}) {
        const QByteArray sealed = StorageCrypto::seal(key, plain, "name");
        EXPECT_EQ(sealed.size(), plain.size() + StorageCrypto::nonceSize + StorageCrypto::tagSize);
        EXPECT_EQ(StorageCrypto::open(key, sealed, "name"), plain);
        EXPECT_FALSE(StorageCrypto::open(other, sealed, "name").has_value());
        EXPECT_FALSE(StorageCrypto::open(key, sealed, "other").has_value());
        // Losing only the last byte must already make the message fail to open.
        EXPECT_FALSE(StorageCrypto::open(key, sealed.left(sealed.size() - 1), "name").has_value());
        EXPECT_NE(StorageCrypto::seal(key, plain, "name"), sealed); // a fresh nonce each time
    }
    EXPECT_FALSE(StorageCrypto::open(key, "short", "name").has_value());
}
