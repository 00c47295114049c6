#pragma once

#include <QWidget>
#include <functional>

class QLabel;

// The signed-in period's page until the telephony main window exists: who is signed in with which
// SIP login, and a way to sign out and to the about page.
class MainPlaceholderPage final : public QWidget
{
    Q_OBJECT
public:
    MainPlaceholderPage(const QString &employee, const QString &sipLogin, const QString &host,
                        std::function<void()> onLogout, std::function<void()> onAbout,
                        QWidget *parent = nullptr);
};
