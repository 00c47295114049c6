/*
 * Plays logind's power manager on a test bus: start() exports the object and claims the name, and
 * the prepare methods broadcast their signals through send().
 */
#include "fake_logind.h"

#include <QDBusMessage>

FakeLogind::FakeLogind(QDBusConnection connection)
    : m_connection(std::move(connection))
{}

bool FakeLogind::start()
{
    // The object is exported first, so a client that sees the name appear already finds it there.
    return m_connection.registerObject(QStringLiteral("/org/freedesktop/login1"), this,
                                       QDBusConnection::ExportAllSlots)
           && m_connection.registerService(QStringLiteral("org.freedesktop.login1"));
}

void FakeLogind::prepareForSleep(bool start)
{
    send(QStringLiteral("PrepareForSleep"), start);
}

void FakeLogind::prepareForShutdown(bool start)
{
    send(QStringLiteral("PrepareForShutdown"), start);
}

void FakeLogind::send(const QString &name, bool start)
{
    QDBusMessage signal
        = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                     QStringLiteral("org.freedesktop.login1.Manager"), name);
    signal << start;
    m_connection.send(signal);
}
