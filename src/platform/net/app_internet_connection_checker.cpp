/*
 * Keeps one chain of probes going: runProbe starts a TcpProbe, its finished signal goes to report,
 * and only then does the single-shot timer begin the next pause. report passes a result on when it
 * differs from the last one, so listeners hear of changes, not of each probe. isOnline runs a
 * separate probe beside the chain and neither reads nor sets the last status. initialization has
 * to come first: it starts the chain and lets isOnline probe.
 */
#include "app_internet_connection_checker.h"

#include "async/signal_awaiter.h"
#include "config/app_config.h"
#include "logging/app_logs.h"
#include "net/tcp_probe.h"

#include <algorithm>

Lazy<AppInternetConnectionChecker> appInternetChecker;

AppInternetConnectionChecker::AppInternetConnectionChecker()
{
    m_next.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, &AppInternetConnectionChecker::runProbe);
}

AppInternetConnectionChecker::~AppInternetConnectionChecker() = default;

void AppInternetConnectionChecker::setIntervals(std::chrono::milliseconds interval,
                                                std::chrono::milliseconds probeTimeout)
{
    m_interval = interval;
    m_probeTimeout = probeTimeout;
}

QStringList AppInternetConnectionChecker::targets() const
{
    return appConfig->hasStage() ? appConfig->stage().probeTargets : QStringList();
}

QCoro::Task<bool> AppInternetConnectionChecker::initialization()
{
    appLogs->d(QStringLiteral("AppInternetConnectionChecker:initialization"));
    m_proberCreated = true;
    if (!m_subscribed) {
        // A repeated initialization must not start a second probe cycle, so the flag is set before
        // the first probe.
        m_subscribed = true;
        runProbe();
    }
    co_return true;
}

void AppInternetConnectionChecker::addListener(const Listener &listener)
{
    appLogs->d(QStringLiteral("AppInternetConnectionChecker:addListener"));
    if (!listener)
        return;
    m_listeners.push_back(listener);
}

void AppInternetConnectionChecker::removeListener(const Listener &listener)
{
    appLogs->d(QStringLiteral("AppInternetConnectionChecker:removeListener"));
    if (!listener)
        return;
    const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it != m_listeners.end())
        m_listeners.erase(it);
}

QCoro::Task<bool> AppInternetConnectionChecker::isOnline()
{
    appLogs->d(QStringLiteral("AppInternetConnectionChecker:isOnline"));
    if (!m_proberCreated)
        co_return false;
    auto *probe = new TcpProbe(targets(), m_probeTimeout, this);
    probe->start();
    // The probe answers within its own time limit; the bound here is only a safety net.
    const auto answer = co_await waitForSignal(probe, &TcpProbe::finished, m_probeTimeout * 2);
    probe->deleteLater();
    // No signal within the bound counts as offline, just like a probe that answered false.
    co_return answer && std::get<0>(*answer);
}

void AppInternetConnectionChecker::runProbe()
{
    // m_running is a QPointer: it turns null by itself once the finished probe is deleted, so
    // nothing resets it by hand.
    if (m_running)
        return;
    auto *probe = new TcpProbe(targets(), m_probeTimeout, this);
    m_running = probe;
    connect(probe, &TcpProbe::finished, this, [this, probe](bool connected) {
        probe->deleteLater();
        report(connected);
        m_next.start(m_interval);
    });
    probe->start();
}

void AppInternetConnectionChecker::report(bool connected)
{
    // The first result passes in any case, because m_lastStatus is still empty. The results true,
    // true, false therefore reach the listeners twice: for the first true and for the false.
    if (m_lastStatus && *m_lastStatus == connected)
        return;
    m_lastStatus = connected;
    // A snapshot: listeners added or removed by a callback take part from the next status.
    const std::vector<Listener> snapshot = m_listeners;
    for (const Listener &listener : snapshot) {
        try {
            const auto &callback = connected ? listener->onOnline : listener->onOffline;
            if (callback)
                callback();
        } catch (...) {
            // An exception stops here, so the other listeners still get their call and runProbe
            // goes on to start the timer for the next probe.
            appLogs->e(connected ? QStringLiteral("AppInternetConnectionChecker:connected:")
                                 : QStringLiteral("AppInternetConnectionChecker:disconnected:"),
                       LogError::current());
        }
    }
}
