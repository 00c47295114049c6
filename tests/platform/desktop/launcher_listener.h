/*
 * Subscribes to launcher-entry updates when constructed and keeps them in order of arrival, for a
 * test to read through updates() once the event loop has run.
 */
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <vector>

// Listens, as a dock would, to the launcher-entry updates on a bus.
class LauncherListener final : public QObject
{
    Q_OBJECT
public:
    struct Update
    {
        QString appUri;
        QVariantMap properties;
    };

    explicit LauncherListener(QDBusConnection connection)
        : m_connection(std::move(connection))
    {
        // The empty service and path accept a signal from whatever sender and object; the
        // parameter types in SLOT have to fit the signal's arguments.
        m_connection.connect(QString(), QString(),
                             QStringLiteral("com.canonical.Unity.LauncherEntry"),
                             QStringLiteral("Update"), this, SLOT(onUpdate(QString, QVariantMap)));
    }
    [[nodiscard]] const std::vector<Update> &updates() const { return m_updates; }

private Q_SLOTS:
    void onUpdate(const QString &appUri, const QVariantMap &properties)
    {
        m_updates.push_back({appUri, properties});
    }

private:
    QDBusConnection m_connection;
    std::vector<Update> m_updates;
};
