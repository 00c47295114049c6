#pragma once

#include <QWidget>

// One library's licence text under a white title bar with the standard back control.
class LicenceDetailPage final : public QWidget
{
    Q_OBJECT
public:
    LicenceDetailPage(const QString &title, const QString &licence, QWidget *parent = nullptr);
};
