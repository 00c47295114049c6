#pragma once

#include "storage/encrypted_local_storage.h"
#include "storage/local_storage.h"

#include <QStringList>
#include <memory>

class PreferencesStore;

// The local storage without encryption (a developer switch): each value is the JSON text of its
// map under the key itself. The entries that hold credentials and keys ("_user", "settings") are
// still sealed, through an encrypted storage over the same preferences file, so no secret is ever
// written in plain text.
class PreferencesLocalStorage final : public LocalStorage
{
public:
    static QStringList sealedKeys();

    explicit PreferencesLocalStorage(EncryptedLocalStorage::Options options
                                     = EncryptedLocalStorage::defaultOptions());
    ~PreferencesLocalStorage() override;

    QCoro::Task<> init() override;
    std::optional<Map> get(const QString &key) override;
    QCoro::Task<> set(QString key, Map value) override;
    QCoro::Task<> remove(QString key) override;

private:
    std::shared_ptr<PreferencesStore> _shared;
    QString m_preferencesPath;
    EncryptedLocalStorage m_sealed;
    bool m_initStarted = false;
};
