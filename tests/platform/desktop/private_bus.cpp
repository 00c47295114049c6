/*
 * Runs a dbus-daemon child for the tests and keeps the address it prints. The constructor writes
 * the configuration, starts the daemon and waits for one line of output; a step that fails returns
 * early and leaves the address empty, which isRunning() reports as false. The names given to
 * connect() are remembered so that the destructor can drop those connections before it ends the
 * daemon.
 */
#include "private_bus.h"

#include "desktop_test_util.h"

#include <QDeadlineTimer>
#include <QFile>

PrivateBus::PrivateBus()
{
    if (!m_dir.isValid())
        return;
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:dir="
        + m_dir.path().toUtf8()
        + "</listen>\n"
          "  <auth>EXTERNAL</auth>\n"
          "  <policy context=\"default\">\n"
          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
          "    <allow eavesdrop=\"true\"/>\n"
          "    <allow own=\"*\"/>\n"
          "  </policy>\n"
          "</busconfig>\n");
    file.close();

    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // With unix:dir the daemon picks the socket's name itself, so the full address is known from
    // its printed line.
    m_daemon.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                           QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    endsWithTest(m_daemon);
    m_daemon.start();
    if (!m_daemon.waitForStarted(5000))
        return;
    // The five seconds cover all reads together; output may come in pieces and is collected until
    // the newline.
    QDeadlineTimer deadline(5000);
    QByteArray output;
    while (!output.contains('\n') && !deadline.hasExpired()) {
        if (!m_daemon.waitForReadyRead(int(deadline.remainingTime())))
            break;
        output += m_daemon.readAllStandardOutput();
    }
    if (output.contains('\n'))
        m_address = QString::fromUtf8(output.left(output.indexOf('\n'))).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }
}

QDBusConnection PrivateBus::connect(const QString &name)
{
    // For a name already in use connectToBus gives back the existing connection, so asking twice
    // shares one.
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}
