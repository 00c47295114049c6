/*
 * Gives storage tests a private folder and a keychain under their control. options() joins the two
 * with a key file source in the same folder, which is what a test needs to start a storage.
 * Calling it again with the same keychain models a later start on the same machine, because the
 * preferences path, the key file and the default device id stay the same.
 */
#pragma once

#include "storage/encrypted_local_storage.h"
#include "storage/key_file_source.h"
#include "storage/key_source.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>
#include <optional>

// A keychain whose answers a test chooses: working, absent (no service) or locked.
class FakeKeychain final : public KeySource
{
public:
    enum class Mode { Works, NoService, Locked };
    Mode mode = Mode::Works;
    std::optional<QByteArray> stored;
    // Both counters also count calls that the mode makes fail.
    int reads = 0;
    int writes = 0;

    QCoro::Task<Result> read() override
    {
        ++reads;
        co_return answer(stored ? Result{Status::Found, *stored, {}}
                                : Result{Status::NotFound, {}, {}});
    }
    QCoro::Task<Result> write(QByteArray key) override
    {
        ++writes;
        if (mode == Mode::Works)
            stored = key;
        co_return answer(Result{Status::Found, key, {}});
    }
    [[nodiscard]] QString name() const override { return QStringLiteral("keychain"); }

private:
    // Lets the working answer through in Works mode and replaces it in the others, so read()
    // reports NoService or Unavailable even while stored holds a key.
    Result answer(Result ok) const
    {
        switch (mode) {
        case Mode::Works: return ok;
        case Mode::NoService: return {Status::NoService, {}, QStringLiteral("no keychain service")};
        case Mode::Locked:
            return {Status::Unavailable, {}, QStringLiteral("the keychain is locked")};
        }
        return ok;
    }
};

// One application data folder of a test: the preferences file and the key file.
struct StorageFolder
{
    // The directory is deleted with this object, so declare the folder before the storages that
    // use it: locals are destroyed in reverse order.
    QTemporaryDir dir;

    [[nodiscard]] QString preferences() const { return dir.path() + u"/preferences.json"; }
    [[nodiscard]] QString keyFile() const { return dir.path() + u"/storage.key"; }

    [[nodiscard]] QByteArray rawPreferences() const
    {
        QFile file(preferences());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    [[nodiscard]] QJsonObject entries() const
    {
        return QJsonDocument::fromJson(rawPreferences()).object();
    }
    void writePreferences(const QByteArray &bytes) const
    {
        QFile file(preferences());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }
    void writeEntries(const QJsonObject &entries) const
    {
        writePreferences(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    }

    [[nodiscard]] EncryptedLocalStorage::Options options(std::shared_ptr<KeySource> keychain,
                                                         QString deviceId
                                                         = QStringLiteral("machine-A")) const
    {
        // The lambda holds its own copy of the id, so it stays usable after options() returns.
        return {preferences(), std::move(keychain), std::make_shared<KeyFileSource>(keyFile()),
                [deviceId] { return deviceId; }};
    }
};
