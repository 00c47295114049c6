#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <vector>

// The freedesktop notification service as a test needs it: records every Notify, answers its
// capabilities (optionally late), and sends the clicks and closings a user would cause.
class FakeNotificationServer final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification
    {
        uint id;
        QString appName;
        uint replacesId;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout;
    };

    explicit FakeNotificationServer(QDBusConnection connection, QStringList capabilities);
    // Registers the service and its object; false when the name is taken.
    bool start();

    void setCapabilitiesDelay(int ms) { m_capabilitiesDelay = ms; }
    [[nodiscard]] const std::vector<Notification> &notifications() const { return m_notifications; }

    // What the service sends when the user clicks a notification: the action, then the closing.
    void click(uint id);

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);
    void CloseNotification(uint id);

Q_SIGNALS:
    void notified();

private:
    void sendSignal(const QString &name, const QVariantList &arguments);

    QDBusConnection m_connection;
    QStringList m_capabilities;
    int m_capabilitiesDelay = 0;
    uint m_nextId = 1;
    std::vector<Notification> m_notifications;
};
