/*
 * Merges termination signals and logind's D-Bus signals into text notices, which deliver() passes
 * to the installed handler. SIGTERM or SIGINT writes a byte to a socket pair, the event loop wakes
 * the socket notifier, and readSignalPipe() sends the notice from ordinary code, where Qt calls
 * are allowed. The descriptors and previous signal actions are file-level state, so two instances
 * must not exist at once.
 */
#include "system_power_notices.h"

#include "desktop/desktop_bus.h"
#include "logging/app_logs.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

Lazy<SystemPowerNotices> systemPowerNotices;

namespace {
const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");

// The pipe's two ends; the signal handler only writes one byte to the first.
int signalFds[2] = {-1, -1};
struct sigaction previousTerm;
struct sigaction previousInt;

extern "C" void onTerminateSignal(int)
{
    // write() can change errno, and the interrupted code may be about to read it, so the old value
    // is put back before returning.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a pending notice; nothing else is safe to do here.
    [[maybe_unused]] const ssize_t n = ::write(signalFds[0], &byte, 1);
    errno = saved;
}
} // namespace

SystemPowerNotices::SystemPowerNotices()
{
    installSignalPipe();
    watchLogind();
}

SystemPowerNotices::~SystemPowerNotices()
{
    // The previous signal actions return before the descriptors close; otherwise a late signal
    // could write to a closed or reused descriptor.
    if (signalFds[0] >= 0) {
        ::sigaction(SIGTERM, &previousTerm, nullptr);
        ::sigaction(SIGINT, &previousInt, nullptr);
        // The notifier must go before the descriptor it watches is closed.
        m_signalNotifier.reset();
        ::close(signalFds[0]);
        ::close(signalFds[1]);
        signalFds[0] = signalFds[1] = -1;
    }
    if (m_watchingLogind) {
        QDBusConnection bus = DesktopBus::system();
        bus.disconnect(login1Service, login1Path, login1Manager, QStringLiteral("PrepareForSleep"),
                       this, SLOT(onPrepareForSleep(bool)));
        bus.disconnect(login1Service, login1Path, login1Manager,
                       QStringLiteral("PrepareForShutdown"), this,
                       SLOT(onPrepareForShutdown(bool)));
    }
}

void SystemPowerNotices::installSignalPipe()
{
    // Both ends are non-blocking: the signal handler must not stall on a full buffer, and the read
    // loop must end once the data is drained.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalFds) != 0) {
        appLogs->w(QStringLiteral("SystemPowerNotices: no signal pipe"));
        signalFds[0] = signalFds[1] = -1;
        return;
    }
    m_signalNotifier = std::make_unique<QSocketNotifier>(signalFds[1], QSocketNotifier::Read);
    connect(m_signalNotifier.get(), &QSocketNotifier::activated, this,
            &SystemPowerNotices::readSignalPipe);

    // The signal actions come last, when both descriptors and the notifier are ready for the first
    // byte.
    struct sigaction action = {};
    action.sa_handler = onTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerm);
    ::sigaction(SIGINT, &action, &previousInt);
}

void SystemPowerNotices::readSignalPipe()
{
    char buffer[64];
    bool any = false;
    // Draining the socket matters, since leftover bytes would wake the notifier again. Three
    // pending signals leave three bytes but give one notice.
    while (::read(signalFds[1], buffer, sizeof buffer) > 0)
        any = true;
    // Several signals in one loop turn are one request to terminate.
    if (any)
        deliver(QStringLiteral("terminate_app"));
}

void SystemPowerNotices::watchLogind()
{
    QDBusConnection bus = DesktopBus::system();
    // Returning here leaves the signal pipe untouched, as it was set up before this call.
    if (!bus.isConnected()) {
        appLogs->w(
            QStringLiteral("SystemPowerNotices: no system bus, sleep and wake are not seen"));
        return;
    }
    const bool sleep
        = bus.connect(login1Service, login1Path, login1Manager, QStringLiteral("PrepareForSleep"),
                      this, SLOT(onPrepareForSleep(bool)));
    const bool shutdown
        = bus.connect(login1Service, login1Path, login1Manager,
                      QStringLiteral("PrepareForShutdown"), this, SLOT(onPrepareForShutdown(bool)));
    m_watchingLogind = sleep && shutdown;
}

void SystemPowerNotices::onPrepareForSleep(bool start)
{
    deliver(start ? QStringLiteral("sleep") : QStringLiteral("woke_up"));
}

void SystemPowerNotices::onPrepareForShutdown(bool start)
{
    // false means a shutdown was called off: nothing to do.
    if (start)
        deliver(QStringLiteral("terminate_app"));
}

void SystemPowerNotices::setHandler(Handler handler)
{
    // An empty handler is accepted and brings back the default in deliver(), where only a
    // terminate request has an effect.
    m_handler = std::move(handler);
}

void SystemPowerNotices::deliver(const QString &notice)
{
    // A copy: the handler may install a new one while it runs.
    const Handler handler = m_handler;
    if (handler) {
        handler(notice);
        return;
    }
    // No helper yet: a request to terminate still ends the application.
    if (notice == u"terminate_app")
        QCoreApplication::exit(0);
}
