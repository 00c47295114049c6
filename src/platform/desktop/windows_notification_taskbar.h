#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

// The counter badge on the application's taskbar entry (the class keeps its name across
// platforms). Here it is two things: the launcher count of the Unity launcher-entry signal on the
// session bus (docks and KDE Plasma show it), and the counter icon drawn over the window's icon.
class WindowsNotificationTaskbar final
{
public:
    static QString launcherAppUri()
    {
        return QStringLiteral("application://calvora-tellafon.desktop");
    }
    static QString launcherPath() { return QStringLiteral("/com/calvora/tellafon/LauncherEntry"); }

    // n of 0 or less shows the dot, 1 to 9 the digit, 10 or more "9+".
    void setNotificationNumber(int n);
    void clearNotification();
    // The dot: something waits, without a number.
    void setNotification();

    // The resource of the counter icon for n: ":/assets/images/counter/<stem>.ico".
    static QString iconPath(int n);
    static QString iconStem(int n);
    // The stem of the icon shown now ("" for none).
    [[nodiscard]] QString shownStem() const { return m_shownStem; }

private:
    void showOverlay(const QString &stem);
    void removeOverlay();
    void sendLauncherEntry(qint64 count, bool countVisible);

    QPointer<QWidget> m_window;
    QIcon m_baseIcon;
    bool m_windowHadIcon = false;
    QString m_shownStem;
};
