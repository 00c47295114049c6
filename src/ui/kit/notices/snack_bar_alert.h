#pragma once

#include <QString>
#include <chrono>

class QWidget;

// Creating one shows the alert snack bar at once on the snack-bar host of context, replacing the
// bar shown there: dark red, white text, a white "Dismiss"; 20 s, or until dismissed or replaced
// when autoHide is false; the link (as linkText) after the message when link is not empty.
class SnackBarAlert final
{
public:
    SnackBarAlert(QWidget *context, const QString &message, bool autoHide = true,
                  const QString &link = {}, const QString &linkText = {});

    static constexpr std::chrono::seconds duration{20};
    // "Until dismissed": 365 days, longer than any timer holds, so the bar arms none.
    static constexpr std::chrono::seconds untilDismissed{31'536'000};
};
