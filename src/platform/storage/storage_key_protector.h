#pragma once

#include "storage/key_source.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

// Protects the storage key for the current user on this machine, as a platform data protection
// does: the key is sealed (AES-256-GCM) under a protection key that lives in the desktop keychain,
// or, where no keychain service exists, in a private key file. The protected bytes name where
// their protection key lives and carry a fingerprint of the owner (machine and user), so a store
// copied from elsewhere is told apart from a keychain that is merely locked.
class StorageKeyProtector final
{
public:
    struct Unprotected
    {
        enum class Status {
            Ok,          // key holds the storage key
            Invalid,     // no usable key: malformed, another owner, or the protection key is gone
            Unavailable, // the protection key exists but cannot be reached now
        };
        Status status = Status::Invalid;
        QByteArray key;
        QString error; // never holds key material
    };

    StorageKeyProtector(std::shared_ptr<KeySource> keychain, std::shared_ptr<KeySource> keyFile);

    // The protected form of storageKey for owner. Throws StorageKeyUnavailableError when the
    // keychain refuses, StorageError when no protection key can be stored at all.
    QCoro::Task<QByteArray> protect(QByteArray storageKey, QString owner);
    QCoro::Task<Unprotected> unprotect(QByteArray protectedKey, QString owner);

private:
    // The protection key of source, created there when it has none (or an unusable one).
    QCoro::Task<KeySource::Result> obtainKey(std::shared_ptr<KeySource> source);

    std::shared_ptr<KeySource> m_keychain;
    std::shared_ptr<KeySource> m_keyFile;
};
