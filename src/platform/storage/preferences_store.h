#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

// The preferences store: text values by text key, kept in one JSON file in the application data
// folder. Opening loads every entry into memory; reads are answered from memory; a change is
// applied in memory at once and written to the file afterwards (atomically, mode 0600), several
// changes of one loop turn in one write. Pending changes are written when the application quits
// and when the last holder lets the store go.
class PreferencesStore final : public QObject
{
    Q_OBJECT
public:
    // The file in the application data folder.
    static QString defaultPath();
    // The key under which an interface language chosen earlier would be kept.
    static QString savedLanguageKey() { return QStringLiteral("locale"); }

    // The one store of the file at path, loaded at the first call and shared while it is held.
    // Throws PreferencesFormatError when the file is not a JSON object, StorageError when it
    // cannot be read. Members that are not texts are left out (the file as it was is copied to
    // "<path>.damaged" first); the others load.
    static std::shared_ptr<PreferencesStore> open(const QString &path = defaultPath());

    ~PreferencesStore() override;

    [[nodiscard]] QString path() const { return m_path; }
    [[nodiscard]] std::optional<QString> getString(const QString &key) const;
    [[nodiscard]] bool contains(const QString &key) const { return m_values.contains(key); }
    [[nodiscard]] QStringList keys() const { return m_values.keys(); }

    // Each answers once the change is in the file: true, or false when the write failed (the
    // change stays in memory and goes with the next write).
    QCoro::Task<bool> setString(QString key, QString value);
    QCoro::Task<bool> remove(QString key);
    // Removes every entry.
    QCoro::Task<bool> clear();

    // Writes pending changes now; false when the write failed.
    bool flush();

    // How long a change waits for its write before it reports failure.
    static constexpr std::chrono::milliseconds writeBound{10000};

Q_SIGNALS:
    // A write covering every change up to generation ended.
    void written(quint64 generation, bool ok);

private:
    explicit PreferencesStore(QString path);
    void load();
    quint64 changed();
    QCoro::Task<bool> waitWritten(quint64 generation);

    QString m_path;
    QHash<QString, QString> m_values;
    quint64 m_generation = 0;
    quint64 m_writtenGeneration = 0;
    bool m_writeScheduled = false;
};
