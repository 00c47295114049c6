#pragma once

#include "app/lazy.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;

// The operating system's power notices as texts, to the one handler of the process:
// logind's PrepareForSleep (true "sleep", false "woke_up") and PrepareForShutdown(true)
// ("terminate_app") on the system bus, and SIGTERM and SIGINT ("terminate_app"), which reach the
// event loop through a self-pipe. Setting a handler replaces the one before.
class SystemPowerNotices final : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const QString &notice)>;

    SystemPowerNotices();
    ~SystemPowerNotices() override;

    void setHandler(Handler handler);
    [[nodiscard]] bool hasHandler() const { return bool(m_handler); }
    // Hands one notice to the handler in force.
    void deliver(const QString &notice);
    // Whether logind's signals are subscribed (false where no system bus is reachable).
    [[nodiscard]] bool isWatchingLogind() const { return m_watchingLogind; }

private Q_SLOTS:
    void onPrepareForSleep(bool start);
    void onPrepareForShutdown(bool start);

private:
    void watchLogind();
    void installSignalPipe();
    void readSignalPipe();

    Handler m_handler;
    bool m_watchingLogind = false;
    std::unique_ptr<QSocketNotifier> m_signalNotifier;
};

extern Lazy<SystemPowerNotices> systemPowerNotices;
