/*
 * Holds text entries in memory and mirrors them to a JSON file, sharing one live store per
 * absolute path. A change takes effect in memory at once, raises a generation number and schedules
 * a flush through the event loop. The flush writes the whole map and emits the generation it
 * covered, while the tasks handed to callers wait for a generation at least as high as their own.
 * Without a running event loop, changes reach the file only through the flush on quit or
 * destruction.
 */
#include "preferences_store.h"

#include "async/signal_awaiter.h"
#include "storage/preferences_format_error.h"

#include "logging/app_logs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

namespace {
// Open stores by absolute file path; a store lives while somebody holds it. Never destroyed, so a
// store let go during the process's teardown can still take itself out.
QMap<QString, std::weak_ptr<PreferencesStore>> &openStores()
{
    static auto *stores = new QMap<QString, std::weak_ptr<PreferencesStore>>();
    return *stores;
}
} // namespace

QString PreferencesStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/preferences.json";
}

std::shared_ptr<PreferencesStore> PreferencesStore::open(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (auto existing = openStores().value(absolute).lock())
        return existing;
    std::shared_ptr<PreferencesStore> store(new PreferencesStore(absolute));
    store->load();
    // Registered only after load() succeeded: when it throws, no entry is left behind and a later
    // open() reads the file afresh.
    openStores().insert(absolute, store);
    return store;
}

PreferencesStore::PreferencesStore(QString path)
    : m_path(std::move(path))
{
    // A change that nobody awaited still reaches the file when the application quits.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
}

PreferencesStore::~PreferencesStore()
{
    flush();
    auto &stores = openStores();
    auto it = stores.find(m_path);
    // A live pointer here belongs to a newer store opened on the same path while this one was
    // ending, and must stay registered.
    if (it != stores.end() && it->expired())
        stores.erase(it);
}

void PreferencesStore::load()
{
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw StorageError(u"cannot read the preferences file: " + file.errorString());
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw PreferencesFormatError(u"the preferences file is not valid JSON: "
                                     + parseError.errorString() + u" at offset "
                                     + QString::number(parseError.offset));
    if (!doc.isObject())
        throw PreferencesFormatError(QStringLiteral("the preferences file is not a JSON object"));
    const QJsonObject object = doc.object();
    int skipped = 0;
    // For {"a":"x","b":3} the entry a is loaded and skipped becomes 1.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            m_values.insert(it.key(), it.value().toString());
        else
            ++skipped;
    }
    if (skipped == 0)
        return;
    // The intact entries are kept; the file as it was is kept beside it before the first write
    // leaves the damaged values out.
    const QString copy = m_path + u".damaged";
    // QFile::copy() refuses to overwrite, so an older copy has to go first.
    QFile::remove(copy);
    const bool kept = QFile::copy(m_path, copy);
    appLogs->w(u"PreferencesStore: " + QString::number(skipped)
               + u" entries that are not text were left out; the file as it was "
               + (kept ? u"is kept as " + copy : QStringLiteral("could not be copied")));
}

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<bool> PreferencesStore::setString(QString key, QString value)
{
    m_values.insert(key, value);
    return waitWritten(changed());
}

// Removing an absent key still counts as a change and schedules a write.
QCoro::Task<bool> PreferencesStore::remove(QString key)
{
    m_values.remove(key);
    return waitWritten(changed());
}

QCoro::Task<bool> PreferencesStore::clear()
{
    m_values.clear();
    return waitWritten(changed());
}

// From generation 5, three changes in a row return 6, 7 and 8 but start one timer; its flush
// covers 8 and so answers all three waits.
quint64 PreferencesStore::changed()
{
    ++m_generation;
    if (!m_writeScheduled) {
        m_writeScheduled = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before flush(), so a change made by a slot of written() schedules a write of
            // its own.
            m_writeScheduled = false;
            flush();
        });
    }
    return m_generation;
}

bool PreferencesStore::flush()
{
    if (m_writtenGeneration == m_generation)
        return true;
    const quint64 generation = m_generation;
    QJsonObject object;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        object.insert(it.key(), it.value());

    bool ok = QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (ok) {
        // QSaveFile replaces the old file only on commit(), so a failed step leaves the previous
        // contents whole.
        QSaveFile file(m_path);
        ok = file.open(QIODevice::WriteOnly)
             && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
             && file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) >= 0
             && file.commit();
    }
    // After a failure the two generations stay apart, so the next flush(), from a later change,
    // quitting or destruction, tries again.
    if (ok)
        m_writtenGeneration = generation;
    Q_EMIT written(generation, ok);
    return ok;
}

QCoro::Task<bool> PreferencesStore::waitWritten(quint64 generation)
{
    // Not a member coroutine over `this`: the store may be gone when the wait ends.
    QPointer<PreferencesStore> self(this);
    while (self) {
        if (self->m_writtenGeneration >= generation)
            co_return true;
        const auto result
            = co_await waitForSignal(self.data(), &PreferencesStore::written, writeBound);
        // The caller gets false here, yet the change stays in memory and a later flush may still
        // write it.
        if (!result)
            co_return false;
        const auto [written, ok] = *result;
        // A signal for an older generation, say 7 when waiting for 8, sends the loop round again
        // with a fresh writeBound.
        if (written >= generation)
            co_return ok;
    }
    co_return false;
}
