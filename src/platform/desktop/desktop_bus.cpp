/*
 * Picks the D-Bus connection anew on each call: an override wins, otherwise Qt's shared bus
 * connection is used.
 */
#include "desktop_bus.h"

std::optional<QDBusConnection> &DesktopBus::sessionOverride()
{
    static std::optional<QDBusConnection> connection;
    return connection;
}

std::optional<QDBusConnection> &DesktopBus::systemOverride()
{
    static std::optional<QDBusConnection> connection;
    return connection;
}

QDBusConnection DesktopBus::session()
{
    return sessionOverride() ? *sessionOverride() : QDBusConnection::sessionBus();
}

QDBusConnection DesktopBus::system()
{
    return systemOverride() ? *systemOverride() : QDBusConnection::systemBus();
}

void DesktopBus::useSession(const QDBusConnection &connection)
{
    sessionOverride() = connection;
}

void DesktopBus::useSystem(const QDBusConnection &connection)
{
    systemOverride() = connection;
}

void DesktopBus::reset()
{
    // Connections handed out earlier are separate values and keep their bus; only later calls to
    // session() and system() see the change.
    sessionOverride().reset();
    systemOverride().reset();
}
