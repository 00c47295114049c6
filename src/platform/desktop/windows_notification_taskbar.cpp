/*
 * Shows a count or a dot in two places: painted over the managed window's icon, and sent to
 * launchers as a session bus signal. A non-empty m_shownStem also means that an overlay is in
 * place. The window's own icon is saved only while it is empty, so a new badge is painted on the
 * saved icon and not on the previous badge.
 */
#include "windows_notification_taskbar.h"

#include "desktop/app_window_manager.h"
#include "desktop/desktop_bus.h"
#include "logging/app_logs.h"

#include <QDBusMessage>
#include <QPainter>
#include <QPixmap>
#include <QVariantMap>
#include <QWidget>

namespace {
constexpr int iconSize = 64;
} // namespace

QString WindowsNotificationTaskbar::iconStem(int n)
{
    if (n <= 0)
        return QStringLiteral("dot");
    if (n >= 10)
        return QStringLiteral("9+");
    return QString::number(n);
}

QString WindowsNotificationTaskbar::iconPath(int n)
{
    return u":/assets/images/counter/" + iconStem(n) + u".ico";
}

void WindowsNotificationTaskbar::setNotificationNumber(int n)
{
    appLogs->d(QStringLiteral("WindowsNotificationTaskbar:setNotificationNumber"));
    if (n <= 0) {
        setNotification();
        return;
    }
    showOverlay(iconStem(n));
    // The launcher gets the full number while the icon is capped: 12 is sent as 12 but drawn as
    // "9+".
    sendLauncherEntry(n, true);
}

void WindowsNotificationTaskbar::setNotification()
{
    appLogs->d(QStringLiteral("WindowsNotificationTaskbar:setNotification"));
    showOverlay(iconStem(0));
    // A launcher count has no dot: the count is hidden and the window icon carries the dot.
    sendLauncherEntry(0, false);
}

void WindowsNotificationTaskbar::clearNotification()
{
    appLogs->d(QStringLiteral("WindowsNotificationTaskbar:clearNotification"));
    removeOverlay();
    sendLauncherEntry(0, false);
}

void WindowsNotificationTaskbar::showOverlay(const QString &stem)
{
    QWidget *window = appWindowManager.exists() ? appWindowManager->window() : nullptr;
    // When the window changes, the old one gets its icon back first. That also empties
    // m_shownStem, so the new window's icon is saved below.
    if (window != m_window) {
        removeOverlay();
        m_window = window;
    }
    if (!m_window)
        return;
    if (m_shownStem.isEmpty()) {
        // windowIcon() can return an inherited icon, such as the application's; this attribute
        // tells whether the window has its own.
        m_windowHadIcon = m_window->testAttribute(Qt::WA_SetWindowIcon);
        m_baseIcon = m_window->windowIcon();
    }
    QPixmap canvas(iconSize, iconSize);
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the painter before the canvas is turned into an icon.
        QPainter painter(&canvas);
        if (!m_baseIcon.isNull())
            painter.drawPixmap(0, 0, m_baseIcon.pixmap(iconSize, iconSize));
        // The badge takes the lower right quarter, like a taskbar overlay on a full icon.
        const QPixmap badge = QIcon(u":/assets/images/counter/" + stem + u".ico")
                                  .pixmap(iconSize / 2, iconSize / 2);
        // With iconSize 64, the badge fills a 32 by 32 square starting at (32, 32).
        painter.drawPixmap(iconSize / 2, iconSize / 2, iconSize / 2, iconSize / 2, badge);
    }
    m_window->setWindowIcon(QIcon(canvas));
    m_shownStem = stem;
}

void WindowsNotificationTaskbar::removeOverlay()
{
    if (m_shownStem.isEmpty())
        return;
    // Cleared even if the window is already gone, so the next overlay saves a fresh base icon.
    m_shownStem.clear();
    if (!m_window)
        return;
    // A null icon makes the window inherit again, instead of pinning a copy of the inherited icon.
    m_window->setWindowIcon(m_windowHadIcon ? m_baseIcon : QIcon());
}

void WindowsNotificationTaskbar::sendLauncherEntry(qint64 count, bool countVisible)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        launcherPath(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
        QStringLiteral("Update"));
    QVariantMap properties;
    // QtDBus takes the wire type from the variant, so the qint64 travels as the 64-bit integer
    // that the launcher interface expects.
    properties.insert(QStringLiteral("count"), count);
    properties.insert(QStringLiteral("count-visible"), countVisible);
    signal << launcherAppUri() << properties;
    // Without a session bus there is no launcher to tell; callers never see that.
    DesktopBus::session().send(signal);
}
