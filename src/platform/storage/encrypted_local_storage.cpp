/*
 * Keeps JSON maps in a preferences store, with the entry names hashed under a key and the values
 * encrypted. init() settles a machine identifier, opens the store, then either adopts the secrets
 * found there or empties the store and writes new ones. From those secrets come two working keys,
 * one for names and one for values, which get(), set() and remove() share. These three log a
 * refusal instead of throwing while the storage is not ready, whereas init() lets a failure to
 * establish the secrets reach its caller.
 */
#include "encrypted_local_storage.h"

#include "logging/app_logs.h"
#include "storage/key_file_source.h"
#include "storage/keychain_key_source.h"
#include "storage/preferences_store.h"
#include "storage/storage_crypto.h"
#include "storage/storage_error.h"
#include "storage/storage_key_unavailable_error.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>

namespace {

// These three entries keep plain names because they are read before any working key exists. They
// cannot clash with values, whose names are 32-byte hashes in Base64, 44 characters long.
const QString keyEntry = QStringLiteral("ts");
const QString ivEntry = QStringLiteral("st");
const QString checkEntry = QStringLiteral("tt");
// In bytes: 16 give the 32 hexadecimal digits that _readIV() insists on. Changing only one of the
// two would make every later init() reject the vector and empty the store.
constexpr int ivSize = 16;

LogError storageError(const QString &text)
{
    return LogError(QStringLiteral("StorageError"), text);
}

} // namespace

// The machine identifier is handed over as a function, so it is read during init(), where an
// exception or an empty result leads to the fallback.
EncryptedLocalStorage::Options EncryptedLocalStorage::defaultOptions()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return {
        PreferencesStore::defaultPath(),
        std::make_shared<KeychainKeySource>(QStringLiteral(TPX_APP_NAME),
                                            QStringLiteral("storage-protection-key")),
        std::make_shared<KeyFileSource>(folder + u"/storage.key"),
        [] { return QString::fromLatin1(QSysInfo::machineUniqueId()); },
    };
}

EncryptedLocalStorage::EncryptedLocalStorage(Options options)
    : _deviceInfoPlugin(std::move(options.deviceId))
    , m_preferencesPath(std::move(options.preferencesPath))
    , m_protector(std::move(options.keychain), std::move(options.keyFile))
{}

EncryptedLocalStorage::~EncryptedLocalStorage() = default;

QCoro::Task<> EncryptedLocalStorage::init()
{
    // The flag is set before the first suspension, so a second call is refused even while the
    // first still waits. It is not reset on failure either: another attempt needs a new object.
    if (m_initStarted)
        throw StorageError(QStringLiteral("EncryptedLocalStorage: init() may run only once"));
    m_initStarted = true;
    appLogs->d(QStringLiteral("EncryptedLocalStorage:init"));
    try {
        _deviceId = _deviceInfoPlugin ? _deviceInfoPlugin() : QString();
        if (_deviceId.isEmpty())
            throw StorageError(QStringLiteral("the platform gives no machine identifier"));
    } catch (...) {
        appLogs->e(QStringLiteral("EncryptedLocalStorage:_getDeviceId"), LogError::current());
        // The identifier goes into both owner() and the check entry. A run that gets a different
        // one than the run that set up the store cannot adopt the stored secrets.
        _deviceId = fallbackDeviceId();
    }
    _shared = PreferencesStore::open(m_preferencesPath);
    co_await _setEncrypter();
    m_ready = true;
}

// Stored secrets that pass _check() are kept; missing, malformed or mismatched ones lead to a new
// set and an emptied store. Only an unavailable protection key leaves as an exception, with the
// store untouched.
QCoro::Task<> EncryptedLocalStorage::_setEncrypter()
{
    appLogs->d(QStringLiteral("EncryptedLocalStorage:_setEncrypter"));
    try {
        const std::optional<QByteArray> key = co_await _readKey();
        const std::optional<QByteArray> iv = _readIV();
        if (key && iv) {
            // Has to come before _check(), which decrypts with the key derived here. If the check
            // fails, _setupNewEncrypter() replaces these working keys.
            useSecrets(*key, *iv);
            if (_check())
                co_return;
        }
    } catch (const StorageKeyUnavailableError &) {
        // Not a missing key: emptying the store now would sign the person out for nothing.
        throw;
    } catch (...) {
        appLogs->e(QStringLiteral("EncryptedLocalStorage:_setEncrypter"), LogError::current());
    }
    // Placed after the handlers because a coroutine cannot await inside a catch block.
    co_await _setupNewEncrypter();
}

// An empty result means there is no usable key and lets the caller start over. An exception means
// the key could not be reached this time, so the stored data must stay.
QCoro::Task<std::optional<QByteArray>> EncryptedLocalStorage::_readKey()
{
    appLogs->d(QStringLiteral("EncryptedLocalStorage:_readKey"));
    const QString stored = _shared->getString(keyEntry).value_or(QString());
    if (stored.isEmpty())
        co_return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        appLogs->e(QStringLiteral("EncryptedLocalStorage:_readKey"),
                   storageError(QStringLiteral("the stored key is not Base64")));
        co_return std::nullopt;
    }
    // Must be the same text that protect() was given when the key was stored.
    const QString who = owner();
    const StorageKeyProtector::Unprotected key
        = co_await m_protector.unprotect(decoded.decoded, who);
    switch (key.status) {
    case StorageKeyProtector::Unprotected::Status::Ok: co_return key.key;
    case StorageKeyProtector::Unprotected::Status::Invalid:
        appLogs->e(QStringLiteral("EncryptedLocalStorage:_readKey"), storageError(key.error));
        co_return std::nullopt;
    case StorageKeyProtector::Unprotected::Status::Unavailable: break;
    }
    appLogs->e(QStringLiteral("EncryptedLocalStorage:_readKey"),
               LogError(QStringLiteral("StorageKeyUnavailableError"), key.error));
    throw StorageKeyUnavailableError(key.error);
}

std::optional<QByteArray> EncryptedLocalStorage::_readIV()
{
    appLogs->d(QStringLiteral("EncryptedLocalStorage:_readIV"));
    // The whole text must be 32 digits. The test comes before decoding because fromHex() skips
    // invalid characters and would quietly return a shorter vector.
    static const QRegularExpression hexPairs(QStringLiteral("\\A(?:[0-9a-fA-F]{2}){16}\\z"));
    const QString stored = _shared->getString(ivEntry).value_or(QString());
    if (stored.isEmpty())
        return std::nullopt;
    if (!hexPairs.match(stored).hasMatch()) {
        appLogs->e(QStringLiteral("EncryptedLocalStorage:_readIV"),
                   storageError(QStringLiteral("the stored vector is not 16 hexadecimal pairs")));
        return std::nullopt;
    }
    return QByteArray::fromHex(stored.toLatin1());
}

// Needs useSecrets() first. A missing entry counts as a failure, which is also how a setup that
// stopped before its last write is recognised.
bool EncryptedLocalStorage::_check()
{
    appLogs->d(QStringLiteral("EncryptedLocalStorage:_check"));
    const QString stored = _shared->getString(checkEntry).value_or(QString());
    if (stored.isEmpty())
        return false;
    const std::optional<QString> deviceId = _decrypt(stored, checkEntry.toLatin1());
    if (!deviceId) {
        appLogs->e(
            QStringLiteral("EncryptedLocalStorage:_readCheck"),
            storageError(QStringLiteral("the check entry does not open with the stored key")));
        return false;
    }
    // Opening the entry shows that key and vector belong to this store; the comparison adds that
    // it was set up under the identifier in use now.
    return *deviceId == _deviceId;
}

// The check entry is written last. If a later step fails after the store is emptied, no check
// entry exists and the next init() sets up again instead of adopting half a set.
QCoro::Task<> EncryptedLocalStorage::_setupNewEncrypter()
{
    m_ready = false;
    // The new key is protected before anything is emptied: a keychain or key file that fails
    // now leaves the store as it was.
    const QByteArray key = StorageCrypto::randomBytes(StorageCrypto::keySize);
    const QString who = owner();
    const QByteArray protectedKey = co_await m_protector.protect(key, who);
    const QString keyText = QString::fromLatin1(protectedKey.toBase64());

    // Everything stored under the old secrets is unreadable now: start from an empty store.
    const bool cleared = co_await _shared->clear();
    requireWritten(cleared, QStringLiteral("the emptied store"));
    appLogs->d(QStringLiteral("EncryptedLocalStorage:_setupNewEncrypter"));

    appLogs->d(QStringLiteral("EncryptedLocalStorage:_setupNewIV"));
    const QByteArray iv = StorageCrypto::randomBytes(ivSize);
    const QString ivText = QString::fromLatin1(iv.toHex());
    const bool ivWritten = co_await _shared->setString(ivEntry, ivText);
    requireWritten(ivWritten, ivEntry);

    appLogs->d(QStringLiteral("EncryptedLocalStorage:_readKey Setup new key"));
    const bool keyWritten = co_await _shared->setString(keyEntry, keyText);
    requireWritten(keyWritten, keyEntry);

    // The check entry must be sealed with the new working key, so the switch happens before
    // _encrypt().
    useSecrets(key, iv);
    const QString check = _encrypt(_deviceId, checkEntry.toLatin1());
    const bool checkWritten = co_await _shared->setString(checkEntry, check);
    requireWritten(checkWritten, checkEntry);
}

// Turns a failed write into an exception that passes through init(), so m_ready stays false.
void EncryptedLocalStorage::requireWritten(bool written, const QString &what)
{
    if (!written)
        throw StorageError(u"the preferences file could not be written (" + what + u")");
}

// Different labels give two separate keys from the same key and vector. The labels are part of the
// stored format: with another values label _check() fails and the store is emptied, while with
// another names label the check still passes but no existing entry is found.
void EncryptedLocalStorage::useSecrets(const QByteArray &key, const QByteArray &iv)
{
    _iv = iv;
    _encrypter = StorageCrypto::hkdfSha256(key, iv, QByteArrayLiteral("calvora storage values"),
                                           StorageCrypto::keySize);
    m_namer = StorageCrypto::hkdfSha256(key, iv, QByteArrayLiteral("calvora storage names"),
                                        StorageCrypto::keySize);
}

// Ties the protected key to this machine and home directory, for example "m1", a line break, then
// "/home/a". A change in either part gives a different owner.
QString EncryptedLocalStorage::owner() const
{
    return _deviceId + u'\n' + QDir::homePath();
}

// The same key must give the same name each time, since get() and remove() find an entry by
// computing its name again.
QString EncryptedLocalStorage::entryName(const QString &key) const
{
    appLogs->d(QStringLiteral("EncryptedLocalStorage:_encrypt"));
    return QString::fromLatin1(StorageCrypto::hmacSha256(m_namer, key.toUtf8()).toBase64());
}

// The aad ties the sealed text to its entry, and _decrypt() needs the same one: the entry's own
// name, both for values and for the check entry.
QString EncryptedLocalStorage::_encrypt(const QString &text, const QByteArray &aad) const
{
    appLogs->d(QStringLiteral("EncryptedLocalStorage:_encrypt"));
    return QString::fromLatin1(StorageCrypto::seal(_encrypter, text.toUtf8(), aad).toBase64());
}

// Gives nothing both for text that is not Base64 and for content that does not open; callers
// cannot tell which.
std::optional<QString> EncryptedLocalStorage::_decrypt(const QString &text,
                                                       const QByteArray &aad) const
{
    appLogs->d(QStringLiteral("EncryptedLocalStorage:_decrypt"));
    const auto decoded
        = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const std::optional<QByteArray> plain = StorageCrypto::open(_encrypter, decoded.decoded, aad);
    if (!plain)
        return std::nullopt;
    // Bytes that are not UTF-8 become replacement characters instead of failing.
    return QString::fromUtf8(*plain);
}

// An absent entry and an unreadable one both give an empty result; only the log tells them apart.
// An unreadable entry stays in the store.
std::optional<LocalStorage::Map> EncryptedLocalStorage::get(const QString &key)
{
    appLogs->d(QStringLiteral("EncryptedLocalStorage:get"));
    if (!m_ready) {
        appLogs->e(QStringLiteral("EncryptedLocalStorage:get"),
                   storageError(QStringLiteral("the storage is not initialised")));
        return std::nullopt;
    }
    try {
        const QString name = entryName(key);
        const std::optional<QString> stored = _shared->getString(name);
        if (!stored)
            return std::nullopt;
        const std::optional<QString> text = _decrypt(*stored, name.toLatin1());
        if (!text)
            throw StorageError(
                QStringLiteral("the stored value does not open (altered or foreign)"));
        // No exceptions from the parser: its messages quote the text, which may hold secrets.
        Map value = Map::parse(text->toStdString(), nullptr, false);
        if (value.is_discarded())
            throw StorageError(QStringLiteral("the stored value is not JSON"));
        // A stored null reads as absent and is not logged, although set() accepts only maps.
        if (value.is_null())
            return std::nullopt;
        if (!value.is_object())
            throw StorageError(QStringLiteral("the stored value is not a JSON map"));
        return value;
    } catch (...) {
        appLogs->e(QStringLiteral("EncryptedLocalStorage:get"), LogError::current());
        return std::nullopt;
    }
}

// The parameters are taken by value so that they live in the coroutine while it waits.
QCoro::Task<> EncryptedLocalStorage::set(QString key, Map value)
{
    appLogs->d(QStringLiteral("EncryptedLocalStorage:set"));
    QCoro::Task<bool> write;
    try {
        if (!m_ready)
            throw StorageError(QStringLiteral("the storage is not initialised"));
        if (!value.is_object())
            throw StorageError(QStringLiteral("the value is not a JSON map"));
        const QString name = entryName(key);
        // Invalid UTF-8 is stored as replacement characters; the default handler would throw and
        // the whole value would be lost.
        const std::string text = value.dump(-1, ' ', false, Map::error_handler_t::replace);
        write = _shared->setString(name, _encrypt(QString::fromStdString(text), name.toLatin1()));
    } catch (...) {
        appLogs->e(QStringLiteral("EncryptedLocalStorage:set"), LogError::current());
        co_return;
    }
    // The value is in memory now; from here on nothing of this object is touched.
    const bool written = co_await std::move(write);
    // The caller's task finishes normally even then. The logger and storageError() are not
    // members, so this works if the object was destroyed during the wait.
    if (!written)
        appLogs->e(QStringLiteral("EncryptedLocalStorage:set"),
                   storageError(QStringLiteral("the preferences file could not be written")));
}

QCoro::Task<> EncryptedLocalStorage::remove(QString key)
{
    appLogs->d(QStringLiteral("EncryptedLocalStorage:remove"));
    QCoro::Task<bool> write;
    try {
        if (!m_ready)
            throw StorageError(QStringLiteral("the storage is not initialised"));
        // Nothing is decrypted here, so an entry that no longer opens can still be removed.
        write = _shared->remove(entryName(key));
    } catch (...) {
        appLogs->e(QStringLiteral("EncryptedLocalStorage:remove"), LogError::current());
        co_return;
    }
    // As in set(), no member may be used after this wait.
    const bool written = co_await std::move(write);
    if (!written)
        appLogs->e(QStringLiteral("EncryptedLocalStorage:remove"),
                   storageError(QStringLiteral("the preferences file could not be written")));
}
