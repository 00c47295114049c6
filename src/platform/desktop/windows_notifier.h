#pragma once

#include "app/lazy.h"
#include "desktop/notifier.h"

#include <QHash>
#include <QObject>
#include <QUuid>
#include <chrono>

// Desktop notifications through the freedesktop notification service on the session bus (the class
// keeps its name across platforms). A click on a notification brings the application window to the
// front. Bodies are escaped whenever the service may read markup in them.
class WindowsNotifier final : public QObject, public Notifier
{
    Q_OBJECT
public:
    static QString appName() { return QStringLiteral("Calvora Tellafon"); }
    // The desktop entry the service may take the icon and the sound settings from.
    static QString desktopEntry() { return QStringLiteral("calvora-tellafon"); }

    WindowsNotifier();
    ~WindowsNotifier() override;

    QCoro::Task<> init() override;
    QCoro::Task<> show(QString title, QString body, bool isSound) override;
    QCoro::Task<> clear() override;
    QCoro::Task<> requestPermissions() override;

    // The body as sent: markup characters escaped unless the service shows bodies as plain text.
    [[nodiscard]] QString bodyText(const QString &body) const;
    [[nodiscard]] bool isReady() const { return m_state == State::Ready; }
    // The bound of every call to the service.
    void setCallTimeout(std::chrono::milliseconds timeout) { m_callTimeout = timeout; }

Q_SIGNALS:
    void ready();
    // A shown notification was clicked (after the window was asked to show).
    void clicked(const QUuid &id);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    QCoro::Task<> setUp();
    QCoro::Task<> waitUntilReady();

    enum class State { Idle, SettingUp, Ready };
    State m_state = State::Idle;
    bool m_subscribed = false;
    bool m_bodyMarkup = true;
    // Notifications shown and not yet closed, by the service's number.
    QHash<uint, QUuid> m_shown;
    std::chrono::milliseconds m_callTimeout{5000};
};

extern Lazy<WindowsNotifier> windowsNotifier;
