#pragma once

#include "kit/notices/snack_bar_content.h"

#include <QFrame>
#include <chrono>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

// One snack bar as a snack-bar host shows it: a full-width bar along the bottom edge with the
// message (plain text), the optional link and the optional "Dismiss" action.
class SnackBar final : public QFrame
{
    Q_OBJECT

public:
    explicit SnackBar(const SnackBarContent &content, QWidget *parent = nullptr);

    [[nodiscard]] const SnackBarContent &content() const { return m_content; }
    // When the bar hides by itself; none when it stays until dismissed or replaced (a duration
    // longer than a timer can hold, such as the alert's 365 days, arms no timer at all).
    [[nodiscard]] std::optional<std::chrono::milliseconds> autoHideAfter() const;

    // Starts counting the duration; the host calls it once the bar is on screen.
    void startTimer();

Q_SIGNALS:
    // The bar asks to be closed: its duration ran out or "Dismiss" was pressed.
    void closeRequested();

private:
    SnackBarContent m_content;
    QTimer *m_timer = nullptr;
};
