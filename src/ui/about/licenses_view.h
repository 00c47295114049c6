#pragma once

#include <QWidget>

// The libraries the application is built from, one card each; a tap opens the licence text.
class LicensesView final : public QWidget
{
    Q_OBJECT
public:
    explicit LicensesView(QWidget *parent = nullptr);
    static constexpr const char16_t *routeName = u"LicensesView";
};
