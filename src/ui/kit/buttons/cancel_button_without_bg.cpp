/*
 * Passes fixed colours, a minimum size of 160 x 48 and weight 400 to the base class, which does
 * all sizing, painting and click handling; padding is only vertical.
 */
#include "cancel_button_without_bg.h"

#include "kit/painting/app_colors.h"

CancelButtonWithoutBg::CancelButtonWithoutBg(const QString &text, std::function<void()> onPressed,
                                             bool isEnabled, double fontSize, QWidget *parent)
    : CustomButtonWithoutBg(text, QColor::fromRgba(AppColors::cancelTextRed),
                            QColor::fromRgba(AppColors::white), std::move(onPressed), 160, 48,
                            isEnabled, fontSize, 400, QMarginsF(0, 8, 0, 8), parent)
{
    setObjectName(QStringLiteral("cancelButtonWithoutBg"));
}
