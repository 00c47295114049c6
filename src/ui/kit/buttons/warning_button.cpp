/*
 * Hands its colours to CustomButton, which does the sizing, painting and click handling; size,
 * font and enabled state come from the caller, and the object name identifies the button.
 */
#include "warning_button.h"

#include "kit/painting/app_colors.h"

WarningButton::WarningButton(const QString &text, std::function<void()> onPressed, double width,
                             double height, bool isEnabled, double fontSize, int fontWeight,
                             QWidget *parent)
    : CustomButton(text, QColor::fromRgba(AppColors::white), QColor::fromRgba(AppColors::orange),
                   QColor::fromRgba(AppColors::grey), QColor::fromRgba(AppColors::white),
                   std::move(onPressed), width, height, isEnabled, fontSize, fontWeight, parent)
{
    setObjectName(QStringLiteral("warningButton"));
}
