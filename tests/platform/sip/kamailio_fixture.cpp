#include "kamailio_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QUdpSocket>
#include <csignal>
#include <sys/types.h>

KamailioFixture::KamailioFixture() = default;

KamailioFixture::~KamailioFixture()
{
    // Waits, so a Kamailio whose shutdown hangs is killed rather than left spinning.
    stop(true);
}

QString KamailioFixture::caDir()
{
    return QStringLiteral(TPX_SIP_TEST_CA_DIR);
}

QString KamailioFixture::kamailioDir()
{
    return QStringLiteral(TPX_KAMAILIO_DIR);
}

QList<QSslCertificate> KamailioFixture::testCa()
{
    return QSslCertificate::fromPath(caDir() + u"/ca.pem");
}

QUrl KamailioFixture::wssUrl() const
{
    return QUrl(u"wss://127.0.0.1:" + QString::number(m_wssPort));
}

int KamailioFixture::freePort(bool udp, int preferred)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int wanted = attempt == 0 ? preferred : 0;
        if (udp) {
            QUdpSocket socket;
            if (socket.bind(QHostAddress::LocalHost, quint16(wanted)))
                return socket.localPort();
        } else {
            QTcpServer server;
            if (server.listen(QHostAddress::LocalHost, quint16(wanted)))
                return server.serverPort();
        }
    }
    return 0;
}

bool KamailioFixture::start(QString *error, int sippPort)
{
    m_sippPort = sippPort;
    // The production port where free; tests running in parallel take turns for it (the lock), the
    // others get a port of their own.
    m_productionPortLock
        = std::make_unique<QLockFile>(QDir::tempPath() + u"/calvora-kamailio-5071.lock");
    m_productionPortLock->setStaleLockTime(0);
    const bool mayUse5071 = m_productionPortLock->tryLock(0);
    for (int attempt = 0; attempt < 4; ++attempt) {
        m_wssPort = freePort(false, attempt == 0 && mayUse5071 ? 5071 : 0);
        m_sipPort = freePort(true);
        if (launch(error))
            return true;
        stop(true);
    }
    return false;
}

bool KamailioFixture::restart(QString *error)
{
    return launch(error);
}

bool KamailioFixture::launch(QString *error)
{
    if (!m_dir) {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
    }
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    QStringList args
        = {kamailioDir() + u"/run.sh",     m_dir->path() + u"/work",   caDir(),
           QString::number(m_wssPort),     QString::number(m_sipPort), QStringLiteral("-A"),
           QStringLiteral("MIN_EXPIRES=1")};
    if (m_sippPort) {
        args << QStringLiteral("-A")
             << u"SIPP_DST=\"sip:127.0.0.1:" + QString::number(m_sippPort) + u";transport=udp\"";
    }
    process.setArguments(args);
    // Should this test die without its teardown, Kamailio follows it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAMAILIO_WATCH_PID"),
               QString::number(QCoreApplication::applicationPid()));
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(m_dir->path() + u"/kamailio.log", QIODevice::Append);
    process.setStandardErrorFile(m_dir->path() + u"/kamailio.log", QIODevice::Append);
    if (!process.startDetached(&m_pid)) {
        *error = QStringLiteral("kamailio did not start");
        return false;
    }
    // Ready when the wss port accepts; a Kamailio that could not bind exits at once.
    QDeadlineTimer deadline(8000);
    while (!deadline.hasExpired()) {
        if (::kill(pid_t(m_pid), 0) != 0) {
            *error = u"kamailio exited: " + log().right(2000);
            m_pid = 0;
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(m_wssPort));
        if (probe.waitForConnected(200)) {
            probe.disconnectFromHost();
            // Ours, not another test's: a Kamailio that lost a port race is gone by now.
            QThread::msleep(150);
            if (::kill(pid_t(m_pid), 0) != 0) {
                *error = u"kamailio exited: " + log().right(2000);
                m_pid = 0;
                return false;
            }
            return true;
        }
        QThread::msleep(30);
    }
    *error = u"kamailio not ready: " + log().right(2000);
    return false;
}

namespace {
// The processes whose parent is pid, read from /proc.
QList<pid_t> childrenOf(pid_t pid)
{
    QList<pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        const pid_t candidate = pid_t(entry.toInt(&numeric));
        if (!numeric)
            continue;
        QFile stat(u"/proc/" + entry + u"/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, so read after its ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1].toInt() == pid)
            children << candidate;
    }
    return children;
}
} // namespace

void KamailioFixture::stop(bool waitForExit)
{
    if (m_pid <= 0)
        return;
    const pid_t pid = pid_t(m_pid);
    m_pid = 0;
    ::kill(pid, SIGTERM);
    if (!waitForExit)
        return;
    // Shutting down its workers takes Kamailio seconds on a loaded machine; a restart before it
    // is gone finds its pid file still claimed and refuses to start.
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && ::kill(pid, 0) == 0)
        QTest::qWait(20);
    if (::kill(pid, 0) == 0) {
        // Its workers would live on and keep the ports: they go first.
        for (const pid_t child : childrenOf(pid))
            ::kill(child, SIGKILL);
        ::kill(pid, SIGKILL);
        QDeadlineTimer killed(5000);
        while (!killed.hasExpired() && ::kill(pid, 0) == 0)
            QTest::qWait(20);
    }
}

QString KamailioFixture::log() const
{
    if (!m_dir)
        return {};
    QFile file(m_dir->path() + u"/kamailio.log");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
