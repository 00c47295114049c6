#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <functional>
#include <sys/prctl.h>

// Runs the event loop until done() holds, at most timeoutMs.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

// A call to the bus daemon itself: when it returns, everything this connection sent before it
// (signal subscriptions included) has reached the daemon.
inline void roundTrip(QDBusConnection connection)
{
    connection.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                   QStringLiteral("/org/freedesktop/DBus"),
                                                   QStringLiteral("org.freedesktop.DBus"),
                                                   QStringLiteral("GetId")),
                    QDBus::Block, 5000);
}

// A child process (bus daemon, X server, second instance) ends with the test process, also when the
// test process crashes before its fixtures can stop it.
inline void endsWithTest(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}
