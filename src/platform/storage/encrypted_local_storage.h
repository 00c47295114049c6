#pragma once

#include "storage/local_storage.h"
#include "storage/storage_key_protector.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>

class PreferencesStore;

// The local storage with every entry sealed: values with AES-256-GCM under a fresh random nonce
// each, entry names as HMAC-SHA-256 of the key text (deterministic, so an entry can be found, and
// telling nothing of the key). Both keys are derived (HKDF) from the 32-byte storage key and the
// 16-byte vector. Three entries of its own lie under plain keys: "ts" the protected storage key,
// "st" the vector in hexadecimal, "tt" the sealed device identifier that proves the secrets
// belong to this machine. Missing or foreign secrets empty the whole preferences store and start
// anew; a keychain that is merely unavailable fails init() and leaves the store as it is.
class EncryptedLocalStorage final : public LocalStorage
{
public:
    using DeviceIdSource = std::function<QString()>;

    struct Options
    {
        QString preferencesPath;
        std::shared_ptr<KeySource> keychain;
        std::shared_ptr<KeySource> keyFile;
        // The platform's identifier of this machine; may throw or answer empty.
        DeviceIdSource deviceId;
    };
    // The application's own: the preferences file and key file in the application data folder,
    // the desktop keychain and the system's machine identifier.
    static Options defaultOptions();
    // The stand-in identifier when the platform gives none.
    static QString fallbackDeviceId() { return QStringLiteral("na"); }

    explicit EncryptedLocalStorage(Options options = defaultOptions());
    ~EncryptedLocalStorage() override;

    QCoro::Task<> init() override;
    std::optional<Map> get(const QString &key) override;
    QCoro::Task<> set(QString key, Map value) override;
    QCoro::Task<> remove(QString key) override;

    // The name under which the entry of key lies in the preferences store.
    [[nodiscard]] QString entryName(const QString &key) const;

private:
    QCoro::Task<> _setEncrypter();
    QCoro::Task<std::optional<QByteArray>> _readKey();
    std::optional<QByteArray> _readIV();
    bool _check();
    QCoro::Task<> _setupNewEncrypter();
    void useSecrets(const QByteArray &key, const QByteArray &iv);
    QString _encrypt(const QString &text, const QByteArray &aad) const;
    std::optional<QString> _decrypt(const QString &text, const QByteArray &aad) const;
    [[nodiscard]] QString owner() const;
    static void requireWritten(bool written, const QString &what);

    DeviceIdSource _deviceInfoPlugin;
    std::shared_ptr<PreferencesStore> _shared;
    // The derived sealing key of the values (the "encrypter") and naming key of the entries.
    QByteArray _encrypter;
    QByteArray m_namer;
    QByteArray _iv;
    QString _deviceId;

    QString m_preferencesPath;
    StorageKeyProtector m_protector;
    bool m_initStarted = false;
    bool m_ready = false;
};
