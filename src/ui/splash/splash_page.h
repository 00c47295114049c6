#pragma once

#include <QWidget>

// The first route: the logo on two soft green glows, shown while the sign-in status is decided.
// It offers no control; the authentication listener replaces it.
class SplashPage final : public QWidget
{
    Q_OBJECT
public:
    explicit SplashPage(QWidget *parent = nullptr);
    static constexpr const char16_t *logo = u"assets/images/logo/logo_big.svg";
};
