#pragma once

#include "app/app.h"
#include "app/lazy.h"
#include "net/internet_connection_listener.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class TcpProbe;

// Decides online/offline by TCP probes to the stage's targets, every 10 s counted from the end of
// the previous probe, and fans each change out to the listeners.
class AppInternetConnectionChecker final : public QObject, public App
{
    Q_OBJECT
public:
    using Listener = std::shared_ptr<InternetConnectionListener>;

    AppInternetConnectionChecker();
    ~AppInternetConnectionChecker() override;

    QCoro::Task<bool> initialization() override;

    void addListener(const Listener &listener);
    void removeListener(const Listener &listener);
    // A fresh probe of its own; false without probing before initialization().
    QCoro::Task<bool> isOnline();

    // Test knobs: the pause between probes and one probe's time limit.
    void setIntervals(std::chrono::milliseconds interval, std::chrono::milliseconds probeTimeout);
    [[nodiscard]] std::optional<bool> lastStatus() const { return m_lastStatus; }

private:
    void runProbe();
    void report(bool connected);
    [[nodiscard]] QStringList targets() const;

    std::vector<Listener> m_listeners;
    bool m_proberCreated = false;
    bool m_subscribed = false;
    QPointer<TcpProbe> m_running;
    QTimer m_next;
    std::optional<bool> m_lastStatus;
    std::chrono::milliseconds m_interval{10000};
    std::chrono::milliseconds m_probeTimeout{10000};
};

extern Lazy<AppInternetConnectionChecker> appInternetChecker;
