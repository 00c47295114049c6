/*
 * Passes fixed colours, a minimum size of 160 x 48 and weight 400 to the base class, which handles
 * sizing, painting and clicks; only vertical padding is set.
 */
#include "primary_button_without_bg.h"

#include "kit/painting/app_colors.h"

PrimaryButtonWithoutBg::PrimaryButtonWithoutBg(const QString &text, std::function<void()> onPressed,
                                               bool isEnabled, double fontSize, QWidget *parent)
    : CustomButtonWithoutBg(text, QColor::fromRgba(AppColors::green),
                            QColor::fromRgba(AppColors::grey), std::move(onPressed), 160, 48,
                            isEnabled, fontSize, 400, QMarginsF(0, 8, 0, 8), parent)
{
    setObjectName(QStringLiteral("primaryButtonWithoutBg"));
}
