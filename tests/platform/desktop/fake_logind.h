#pragma once

#include <QDBusConnection>
#include <QObject>

// logind's manager object as far as power notices go: it owns org.freedesktop.login1 and sends
// PrepareForSleep and PrepareForShutdown.
class FakeLogind final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit FakeLogind(QDBusConnection connection);
    bool start();

    void prepareForSleep(bool start);
    void prepareForShutdown(bool start);

private:
    void send(const QString &name, bool start);

    QDBusConnection m_connection;
};
