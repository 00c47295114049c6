/*
 * Runs a PulseAudio daemon as a child process inside a fresh temporary folder and drives it with
 * the pactl tool. start() writes the server script and the client configuration, exports
 * PULSE_SERVER and PULSE_CLIENTCONFIG into this process, launches the daemon and polls until pactl
 * gets an answer. The folder ties the parts together: the socket address and the environment of
 * the pactl runs derive from it, so pactl() gives nothing until start() has made it. The module
 * and stream methods parse pactl's text output.
 */
#include "pulse_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>

namespace {
// Bounds the daemon's launch, the readiness poll and each pactl run separately, so start() can
// last longer: a pactl begun at 4.9 s may still use its own 5 s.
constexpr int kCommandTimeoutMs = 5000;
}

PulseServer::PulseServer() = default;

PulseServer::~PulseServer()
{
    stop();
}

// Empty before the first start(), but still set after stop(), which keeps the folder.
QString PulseServer::address() const
{
    return m_dir ? u"unix:" + m_dir->path() + u"/native" : QString();
}

bool PulseServer::start(const QStringList &modules)
{
    stop();
    const QString binary = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (binary.isEmpty()) {
        m_error = QStringLiteral("pulseaudio is not installed");
        return false;
    }
    // Assigning here also deletes the folder of an earlier start(), which is why that daemon is
    // stopped first.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/tpx-pa-XXXXXX");
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString dir = m_dir->path();
    QDir().mkpath(dir + u"/home");
    QDir().mkpath(dir + u"/run");
    QFile::setPermissions(dir + u"/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QFile script(dir + u"/server.pa");
    if (!script.open(QIODevice::WriteOnly))
        return false;
    // This path must equal address() without its "unix:" prefix, or clients look for the wrong
    // socket.
    QStringList lines{u"load-module module-native-protocol-unix socket=" + dir
                      + u"/native auth-anonymous=1"};
    // Entries come without the command: "module-null-sink sink_name=a" becomes "load-module
    // module-null-sink sink_name=a".
    for (const QString &m : modules)
        lines << u"load-module " + m;
    script.write((lines.join(u'\n') + u'\n').toUtf8());
    script.close();

    // This process (GStreamer, libpulse) finds the server through these.
    QFile client(dir + u"/client.conf");
    if (!client.open(QIODevice::WriteOnly))
        return false;
    client.write(QByteArray("autospawn = no\ncookie-file = " + (dir + u"/cookie").toUtf8() + "\n"));
    client.close();
    // These two change the whole process and outlast stop().
    qputenv("PULSE_CLIENTCONFIG", (dir + u"/client.conf").toUtf8());
    qputenv("PULSE_SERVER", address().toUtf8());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir + u"/home");
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + u"/run");
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + u"/home/.config");
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // The copied environment already holds the address exported above, which is meant for clients
    // and not for the daemon.
    env.remove(QStringLiteral("PULSE_SERVER"));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(env);
    // The server ends with this process even when it is killed (a test timing out).
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    // Root (as in CI) needs --system=false spelled out and --disallow-exit; -n loads no default
    // modules; no idle exit, no shared memory, no pid file outside the folder.
    m_process->start(
        binary,
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=false"),
         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit=yes"),
         QStringLiteral("--use-pid-file=no"),
         m_sharedMemory ? QStringLiteral("--disable-shm=no") : QStringLiteral("--disable-shm=yes"),
         QStringLiteral("--log-level=error"), QStringLiteral("--log-target=stderr"),
         u"--file=" + dir + u"/server.pa"});
    if (!m_process->waitForStarted(kCommandTimeoutMs)) {
        m_error = QStringLiteral("pulseaudio did not start");
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kCommandTimeoutMs) {
        if (m_process->state() != QProcess::Running) {
            m_error = QStringLiteral("pulseaudio exited");
            return false;
        }
        // The socket file can appear before the server handles requests, so a real round trip
        // decides; the file check merely spares launching pactl too early.
        if (QFile::exists(dir + u"/native") && pactl({QStringLiteral("info")}))
            return true;
        QThread::msleep(15);
    }
    m_error = QStringLiteral("pulseaudio did not answer");
    return false;
}

void PulseServer::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        signal(SIGCONT); // a server a test left hung still ends on its own
        m_process->terminate();
        // SIGTERM gets 3 s, then SIGKILL another 3 s, so stop() blocks for about 6 s at worst.
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    m_process.reset();
}

bool PulseServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

bool PulseServer::signal(int signalNumber) const
{
    if (!isRunning())
        return false;
    const qint64 pid = m_process->processId();
    // A pid of 0 would make kill() signal this process's own group.
    return pid > 0 && ::kill(pid_t(pid), signalNumber) == 0;
}

// Changes the environment alone; pactl() sets its own PULSE_SERVER and still reaches the running
// server.
void PulseServer::pointAtNothing()
{
    qputenv("PULSE_SERVER",
            QByteArray("unix:") + QDir::tempPath().toUtf8() + "/tpx-no-such-pulse-socket");
}

std::optional<QString> PulseServer::pactl(const QStringList &arguments) const
{
    if (!m_dir)
        return std::nullopt;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), address());
    env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), m_dir->path() + u"/client.conf");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("pactl"), arguments);
    // Also false when pactl could not be launched, so a missing tool and a hung server both end as
    // nothing.
    if (!p.waitForFinished(kCommandTimeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

int PulseServer::loadModule(const QString &name, const QString &arguments) const
{
    QStringList args{QStringLiteral("load-module"), name};
    if (!arguments.isEmpty())
        args += arguments.split(u' ', Qt::SkipEmptyParts);
    const auto out = pactl(args);
    bool ok = false;
    // pactl prints the new index alone on a line: "23\n" gives 23, while text that is no number
    // leaves ok false and gives -1.
    const int index = out ? out->trimmed().toInt(&ok) : -1;
    return ok ? index : -1;
}

bool PulseServer::unloadModule(int index) const
{
    return pactl({QStringLiteral("unload-module"), QString::number(index)}).has_value();
}

// Both properties must sit in the same stream's block. A failed pactl counts as 0, just like
// having no streams.
int PulseServer::corkedPhoneCaptures() const
{
    const auto out = pactl({QStringLiteral("list"), QStringLiteral("source-outputs")});
    if (!out)
        return 0;
    int count = 0;
    // One block per stream, each starting with "Source Output #".
    for (const QString &block : out->split(QStringLiteral("Source Output #")))
        if (block.contains(u"media.role = \"phone\"") && block.contains(u"Corked: yes"))
            ++count;
    return count;
}

int PulseServer::phoneStreams() const
{
    int count = 0;
    // The two lists are queried separately, so if one query fails the result still holds the
    // other's count.
    for (const QString &kind : {QStringLiteral("sink-inputs"), QStringLiteral("source-outputs")}) {
        const auto out = pactl({QStringLiteral("list"), kind});
        if (out)
            count += int(out->count(QStringLiteral("media.role = \"phone\"")));
    }
    return count;
}
