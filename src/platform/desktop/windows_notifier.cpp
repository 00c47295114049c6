/*
 * Sends desktop notifications as D-Bus calls to the session's notification service and turns a
 * click on one back into the id it was given. The first use runs a one-time set-up that subscribes
 * to the service's signals and asks what it can display, while requests made in the meantime wait
 * for ready(). Each delivered notification is kept in m_shown under the number the service
 * returned. The two slots use that table to recognise clicks and to forget closed notifications.
 */
#include "windows_notifier.h"

#include "async/signal_awaiter.h"
#include "desktop/app_window_manager.h"
#include "desktop/desktop_bus.h"
#include "logging/app_logs.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <QVariantMap>

Lazy<WindowsNotifier> windowsNotifier;

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// Sent as the action key in show() and compared in onActionInvoked(), so both sides must keep
// using the same text.
const QString defaultAction = QStringLiteral("default");
} // namespace

WindowsNotifier::WindowsNotifier() = default;

// Takes back the two subscriptions made in setUp(). The arguments repeat those of the connect
// calls because QtDBus finds a subscription by them. An object that was never set up leaves the
// bus alone.
WindowsNotifier::~WindowsNotifier()
{
    if (!m_subscribed)
        return;
    QDBusConnection bus = DesktopBus::session();
    bus.disconnect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                   SLOT(onActionInvoked(uint, QString)));
    bus.disconnect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                   SLOT(onNotificationClosed(uint, uint)));
}

QCoro::Task<> WindowsNotifier::init()
{
    co_await waitUntilReady();
}

// Returns at once when ready, runs the set-up itself when nobody has begun it, and otherwise waits
// for ready(). With the default call timeout of 5000 ms that last wait is given a bound of 10 s.
QCoro::Task<> WindowsNotifier::waitUntilReady()
{
    if (m_state == State::Ready)
        co_return;
    if (m_state == State::Idle) {
        co_await setUp();
        co_return;
    }
    // Set-up is running elsewhere; its own calls are bounded, so this bound is only a safety net.
    co_await waitForSignal(this, &WindowsNotifier::ready, m_callTimeout * 2);
}

QCoro::Task<> WindowsNotifier::setUp()
{
    // Set before the first suspension, so a second caller that arrives while the reply is pending
    // finds SettingUp and waits instead of starting another set-up.
    m_state = State::SettingUp;
    // The object may be destroyed while the coroutine is suspended. After the co_await this
    // pointer is tested before any member is touched.
    QPointer<WindowsNotifier> self(this);
    QDBusConnection bus = DesktopBus::session();
    if (!m_subscribed) {
        m_subscribed = true;
        bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
    }
    const QDBusMessage request = QDBusMessage::createMethodCall(service, path, interface,
                                                                QStringLiteral("GetCapabilities"));
    const QDBusPendingCall call = bus.asyncCall(request, int(m_callTimeout.count()));
    const QDBusMessage reply = co_await call;
    if (!self)
        co_return;
    // An error reply, such as a timeout or a service that is not there, and a reply without
    // arguments both take the else branch.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        m_bodyMarkup = reply.arguments().constFirst().toStringList().contains(u"body-markup");
    } else {
        // Unknown service: escape, so markup in a body never turns into links or images.
        m_bodyMarkup = true;
        appLogs->w(QStringLiteral("WindowsNotifier:init ") + reply.errorName());
    }
    // Reached after a failed query too, so a missing service does not hold up the callers, and the
    // capabilities are not asked for again. The state changes before ready() is emitted, so
    // whoever the signal wakes already finds isReady() true.
    m_state = State::Ready;
    Q_EMIT ready();
}

// With markup on, "1 < 2" is sent as "1 &lt; 2"; with markup off it goes unchanged, since a
// plain-text service would show the entity literally. Until set-up has an answer the flag is true,
// so the text is escaped.
QString WindowsNotifier::bodyText(const QString &body) const
{
    return m_bodyMarkup ? body.toHtmlEscaped() : body;
}

// Title and body are taken by value because the coroutine frame must own them across the
// suspensions. A failed delivery is logged and not thrown.
QCoro::Task<> WindowsNotifier::show(QString title, QString body, bool isSound)
{
    appLogs->d(QStringLiteral("WindowsNotifier:show"));
    QPointer<WindowsNotifier> self(this);
    // A notification asked for during set-up waits for it instead of being refused.
    co_await waitUntilReady();
    if (!self)
        co_return;

    const QUuid id = QUuid::createUuid();
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), desktopEntry());
    hints.insert(QStringLiteral("x-calvora-id"), id.toString(QUuid::WithoutBraces));
    if (isSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);

    // The arguments follow the order and types of Notify, hence the explicit uint and int. The 0
    // asks for a new notification instead of replacing one, and -1 leaves the display time to the
    // service. Actions are a flat list of key and label pairs, here one key with an empty label.
    QDBusMessage request
        = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // The "default" action is the click on the notification itself, not a button.
    request << appName() << uint(0) << desktopEntry() << title << bodyText(body)
            << QStringList{defaultAction, QString()} << hints << int(-1);
    const QDBusPendingCall call
        = DesktopBus::session().asyncCall(request, int(m_callTimeout.count()));
    const QDBusMessage reply = co_await call;
    if (!self)
        co_return;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        appLogs->w(QStringLiteral("WindowsNotifier:show not delivered ") + reply.errorName());
        co_return;
    }
    // Clicks are matched from here on. A call that failed has no entry, so it can never lead to
    // clicked().
    m_shown.insert(reply.arguments().constFirst().toUInt(), id);
}

QCoro::Task<> WindowsNotifier::clear()
{
    appLogs->d(QStringLiteral("WindowsNotifier:clear"));
    co_return;
}

QCoro::Task<> WindowsNotifier::requestPermissions()
{
    appLogs->d(QStringLiteral("WindowsNotifier:requestPermissions"));
    co_return;
}

void WindowsNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    // The signal may be broadcast: only our own notifications count.
    const auto it = m_shown.constFind(id);
    if (it == m_shown.constEnd() || actionKey != defaultAction)
        return;
    // Copied out of the hash first, because code run by show() or by clicked() could change
    // m_shown and invalidate the iterator. The entry itself stays until the service reports the
    // notification closed.
    const QUuid uuid = *it;
    appLogs->d(QStringLiteral("WindowsNotifier:onClick"));
    appWindowManager->show();
    Q_EMIT clicked(uuid);
}

// Removing a number that is not in the table does nothing, so closings of other applications'
// notifications need no check.
void WindowsNotifier::onNotificationClosed(uint id, uint)
{
    m_shown.remove(id);
}
