/*
 * Turns a storage key into bytes that can be stored, and back. protect() gets or creates a
 * protection key through obtainKey(), falls back from keychain to key file only when there is no
 * keychain service, and seals the storage key behind a 10-byte header. unprotect() checks that
 * header before it asks any key source, then reads the key from the place the header names. Both
 * use members after suspending, so the protector must outlive their tasks.
 */
#include "storage_key_protector.h"

#include "logging/app_logs.h"
#include "storage/storage_crypto.h"
#include "storage/storage_error.h"
#include "storage/storage_key_unavailable_error.h"

#include <QCryptographicHash>

namespace {

// These values and sizes are part of the stored bytes: version at offset 0, place at offset 1,
// fingerprint at 2 to 9. Changing one makes keys protected earlier unreadable.
constexpr char formatVersion = 1;
constexpr char inKeychain = 1;
constexpr char inKeyFile = 2;
constexpr int fingerprintSize = 8;
constexpr int headerSize = 2 + fingerprintSize;

QByteArray fingerprint(const QString &owner)
{
    return QCryptographicHash::hash(owner.toUtf8(), QCryptographicHash::Sha256)
        .left(fingerprintSize);
}

using Unprotected = StorageKeyProtector::Unprotected;

Unprotected invalid(const QString &why)
{
    return {Unprotected::Status::Invalid, {}, why};
}

} // namespace

StorageKeyProtector::StorageKeyProtector(std::shared_ptr<KeySource> keychain,
                                         std::shared_ptr<KeySource> keyFile)
    : m_keychain(std::move(keychain))
    , m_keyFile(std::move(keyFile))
{}

// Reads first and writes a fresh key only on NotFound or a key of the wrong length. Other failures
// are returned as they are, so a locked keychain never gets its key replaced.
QCoro::Task<KeySource::Result> StorageKeyProtector::obtainKey(std::shared_ptr<KeySource> source)
{
    KeySource::Result found = co_await source->read();
    if (found.status == KeySource::Status::Found && found.key.size() == StorageCrypto::keySize)
        co_return found;
    if (found.status != KeySource::Status::Found && found.status != KeySource::Status::NotFound)
        co_return found;
    const QByteArray fresh = StorageCrypto::randomBytes(StorageCrypto::keySize);
    KeySource::Result written = co_await source->write(fresh);
    // The answer of the write is passed on, not the fresh key itself, so callers must check for
    // Found before they use the key.
    co_return written;
}

QCoro::Task<QByteArray> StorageKeyProtector::protect(QByteArray storageKey, QString owner)
{
    char where = inKeychain;
    KeySource::Result protection = co_await obtainKey(m_keychain);
    if (protection.status == KeySource::Status::NoService) {
        appLogs->w(u"StorageKeyProtector: no keychain service (" + protection.error
                   + u"); the storage key is protected by a key file of mode 0600 instead");
        where = inKeyFile;
        protection = co_await obtainKey(m_keyFile);
    }
    // Tested before the general check so that a source out of reach stays distinguishable from one
    // that could not store a key.
    if (protection.status == KeySource::Status::Unavailable)
        throw StorageKeyUnavailableError(u"the "
                                         + (where == inKeychain ? m_keychain : m_keyFile)->name()
                                         + u" is not available: " + protection.error);
    if (protection.status != KeySource::Status::Found)
        throw StorageError(u"no protection key could be stored: " + protection.error);

    QByteArray header;
    header.append(formatVersion).append(where).append(fingerprint(owner));
    // The header is stored in clear but authenticated as aad, so altering the place or fingerprint
    // makes opening fail. A 32-byte storage key becomes 10 + 60 = 70 bytes.
    co_return header + StorageCrypto::seal(protection.key, storageKey, header);
}

QCoro::Task<Unprotected> StorageKeyProtector::unprotect(QByteArray protectedKey, QString owner)
{
    // The size check must come first: it makes reading offsets 0 and 1 and the fingerprint valid.
    if (protectedKey.size() < headerSize || protectedKey.at(0) != formatVersion)
        co_return invalid(QStringLiteral("the protected key has an unknown form"));
    const char where = protectedKey.at(1);
    if (where != inKeychain && where != inKeyFile)
        co_return invalid(QStringLiteral("the protected key names an unknown protection"));
    // Compared before any source is read, so a store of another owner is Invalid even while the
    // keychain is locked.
    if (protectedKey.mid(2, fingerprintSize) != fingerprint(owner))
        co_return invalid(QStringLiteral("the protected key belongs to another machine or user"));

    const std::shared_ptr<KeySource> &source = where == inKeychain ? m_keychain : m_keyFile;
    const KeySource::Result protection = co_await source->read();
    switch (protection.status) {
    case KeySource::Status::Found: break;
    case KeySource::Status::NotFound:
        co_return invalid(u"the protection key is gone from the " + source->name());
    case KeySource::Status::Unavailable:
    case KeySource::Status::NoService:
        // The key was protected here by this very owner: the keychain is only out of reach now.
        co_return Unprotected{Unprotected::Status::Unavailable,
                              {},
                              u"the " + source->name() + u" is not available: " + protection.error};
    }
    const QByteArray header = protectedKey.left(headerSize);
    // The aad must be the very bytes sealed with, so it is cut from the input rather than built
    // again. A protection key of the wrong size also ends here as Invalid.
    const auto key = StorageCrypto::open(protection.key, protectedKey.mid(headerSize), header);
    if (!key || key->size() != StorageCrypto::keySize)
        co_return invalid(u"the protected key does not open with the " + source->name()
                          + u"'s key");
    co_return Unprotected{Unprotected::Status::Ok, *key, {}};
}
