#pragma once

#include <QString>
#include <chrono>

class QWidget;

// Creating one shows the info snack bar at once on the snack-bar host of context, replacing the
// bar shown there: pale green, dark text, no action, 4 s.
class SnackBarInfo final
{
public:
    SnackBarInfo(QWidget *context, const QString &message);

    static constexpr std::chrono::seconds duration{4};
};
