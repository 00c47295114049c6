/*
 * Plays the desktop notification service on a test bus. Notify calls are numbered and stored,
 * notified() tells of each, and click() sends back the signals a user's click would cause. The
 * capabilities can be answered late, which lets a test act while its client is still waiting.
 */
#include "fake_notification_server.h"

#include <QTimer>

namespace {
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

FakeNotificationServer::FakeNotificationServer(QDBusConnection connection, QStringList capabilities)
    : m_connection(std::move(connection))
    , m_capabilities(std::move(capabilities))
{}

bool FakeNotificationServer::start()
{
    return m_connection.registerObject(path, this, QDBusConnection::ExportAllSlots)
           && m_connection.registerService(interface);
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                    const QString &summary, const QString &body,
                                    const QStringList &actions, const QVariantMap &hints,
                                    int expireTimeout)
{
    // Counts up from 1, since 0 stands for no notification in this protocol.
    const uint id = m_nextId++;
    m_notifications.push_back(
        {id, appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    Q_EMIT notified();
    return id;
}

QStringList FakeNotificationServer::GetCapabilities()
{
    if (m_capabilitiesDelay <= 0)
        return m_capabilities;
    // Qt then sends no reply of its own, so the empty list returned below does not reach the
    // caller.
    setDelayedReply(true);
    // Copied now, because message() is valid only during the call and the timer fires after it.
    const QDBusMessage request = message();
    QTimer::singleShot(m_capabilitiesDelay, this, [this, request] {
        m_connection.send(request.createReply(QVariant(m_capabilities)));
    });
    return {};
}

QString FakeNotificationServer::GetServerInformation(QString &vendor, QString &version,
                                                     QString &specVersion)
{
    vendor = QStringLiteral("tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

void FakeNotificationServer::CloseNotification(uint id)
{
    // Both values are unsigned, which gives the signal its signature uu; a plain 3 would travel as
    // a signed integer.
    sendSignal(QStringLiteral("NotificationClosed"), {id, 3u});
}

void FakeNotificationServer::click(uint id)
{
    // The action goes first: a client that forgets a closed notification would no longer recognise
    // the click.
    sendSignal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("default")});
    sendSignal(QStringLiteral("NotificationClosed"), {id, 2u});
}

void FakeNotificationServer::sendSignal(const QString &name, const QVariantList &arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    m_connection.send(signal);
}
