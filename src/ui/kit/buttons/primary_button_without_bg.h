#pragma once

#include "kit/buttons/custom_button_without_bg.h"
#include "kit/painting/styles.h"

// A green text button without background ("Send" of a modal); grey when disabled.
class PrimaryButtonWithoutBg final : public CustomButtonWithoutBg
{
    Q_OBJECT

public:
    PrimaryButtonWithoutBg(const QString &text, std::function<void()> onPressed,
                           bool isEnabled = true, double fontSize = getFontSizeMedium(),
                           QWidget *parent = nullptr);
};
