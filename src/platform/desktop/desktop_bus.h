#pragma once

#include <QDBusConnection>
#include <optional>

// The two message buses the desktop adapters talk to: the user's session bus (notifications, the
// launcher badge) and the system bus (logind's power notices). Tests point them at a private bus.
class DesktopBus final
{
public:
    static QDBusConnection session();
    static QDBusConnection system();

    static void useSession(const QDBusConnection &connection);
    static void useSystem(const QDBusConnection &connection);
    // Back to the buses of the environment.
    static void reset();

private:
    static std::optional<QDBusConnection> &sessionOverride();
    static std::optional<QDBusConnection> &systemOverride();
};
