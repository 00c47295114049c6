#pragma once

#include <QColor>
#include <QString>
#include <chrono>
#include <optional>

// What a snack bar shows: the message, an optional link after it, the colours, an optional
// "Dismiss" action in actionColor, and how long it stays.
struct SnackBarContent
{
    QString message;
    QString link; // shown (as linkText) only when not empty
    QString linkText;
    QColor background;
    QColor textColor;
    std::optional<QColor> actionColor;
    std::chrono::milliseconds duration{4000};
};
