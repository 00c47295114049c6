/*
 * Keeps JSON maps as compact plain text in a shared preferences store, except for the keys in
 * sealedKeys(), which go to an encrypted storage. get(), set() and remove() choose the route by
 * key before touching either store. init() has to come first, since it opens the store the plain
 * route uses. On that route failures are logged, and the caller sees an empty answer or a finished
 * task.
 */
#include "preferences_local_storage.h"

#include "logging/app_logs.h"
#include "storage/preferences_store.h"
#include "storage/storage_error.h"

// A key added here has its existing plain entry neither moved nor read any more, because get()
// then asks m_sealed alone.
QStringList PreferencesLocalStorage::sealedKeys()
{
    return {QStringLiteral("_user"), QStringLiteral("settings")};
}

// m_preferencesPath is declared before m_sealed, so the path is copied before options is moved
// from; swapping the two members would break that.
PreferencesLocalStorage::PreferencesLocalStorage(EncryptedLocalStorage::Options options)
    : m_preferencesPath(options.preferencesPath)
    , m_sealed(std::move(options))
{}

PreferencesLocalStorage::~PreferencesLocalStorage() = default;

QCoro::Task<> PreferencesLocalStorage::init()
{
    if (m_initStarted)
        throw StorageError(QStringLiteral("PreferencesLocalStorage: init() may run only once"));
    // Set before the first step that can throw, so a failed open also uses up the one call.
    m_initStarted = true;
    appLogs->d(QStringLiteral("PreferencesLocalStorage:init"));
    _shared = PreferencesStore::open(m_preferencesPath);
    co_await m_sealed.init();
}

std::optional<LocalStorage::Map> PreferencesLocalStorage::get(const QString &key)
{
    appLogs->d(QStringLiteral("PreferencesLocalStorage:get"));
    if (sealedKeys().contains(key))
        return m_sealed.get(key);
    try {
        if (!_shared)
            throw StorageError(QStringLiteral("the storage is not initialised"));
        const std::optional<QString> text = _shared->getString(key);
        if (!text)
            return std::nullopt;
        Map value = Map::parse(text->toStdString(), nullptr, false);
        if (value.is_discarded())
            throw StorageError(QStringLiteral("the stored value is not JSON"));
        // The stored text "null" counts as no entry and logs nothing, whereas "[1]" or broken JSON
        // is logged.
        if (value.is_null())
            return std::nullopt;
        if (!value.is_object())
            throw StorageError(QStringLiteral("the stored value is not a JSON map"));
        return value;
    } catch (...) {
        appLogs->e(QStringLiteral("PreferencesLocalStorage:get"), LogError::current());
        return std::nullopt;
    }
}

QCoro::Task<> PreferencesLocalStorage::set(QString key, Map value)
{
    appLogs->d(QStringLiteral("PreferencesLocalStorage:set"));
    if (sealedKeys().contains(key)) {
        co_await m_sealed.set(key, std::move(value));
        co_return;
    }
    QCoro::Task<bool> write;
    try {
        if (!_shared)
            throw StorageError(QStringLiteral("the storage is not initialised"));
        if (!value.is_object())
            throw StorageError(QStringLiteral("the value is not a JSON map"));
        // Invalid UTF-8 in a string becomes the replacement character; the default handler would
        // throw and the whole map would go unsaved.
        const std::string text = value.dump(-1, ' ', false, Map::error_handler_t::replace);
        write = _shared->setString(key, QString::fromStdString(text));
    } catch (...) {
        appLogs->e(QStringLiteral("PreferencesLocalStorage:set"), LogError::current());
        co_return;
    }
    // setString() has already changed the memory, so a get() during this wait sees the new value;
    // false concerns the file alone.
    const bool written = co_await std::move(write);
    if (!written)
        appLogs->e(QStringLiteral("PreferencesLocalStorage:set"),
                   LogError(QStringLiteral("StorageError"),
                            QStringLiteral("the preferences file could not be written")));
}

QCoro::Task<> PreferencesLocalStorage::remove(QString key)
{
    appLogs->d(QStringLiteral("PreferencesLocalStorage:remove"));
    if (sealedKeys().contains(key)) {
        co_await m_sealed.remove(key);
        co_return;
    }
    if (!_shared) {
        appLogs->e(QStringLiteral("PreferencesLocalStorage:remove"),
                   LogError(QStringLiteral("StorageError"),
                            QStringLiteral("the storage is not initialised")));
        co_return;
    }
    const bool removed = co_await _shared->remove(key);
    if (!removed)
        appLogs->e(QStringLiteral("PreferencesLocalStorage:remove"),
                   LogError(QStringLiteral("StorageError"),
                            QStringLiteral("the preferences file could not be written")));
}
