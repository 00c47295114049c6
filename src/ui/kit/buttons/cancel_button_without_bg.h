#pragma once

#include "kit/buttons/custom_button_without_bg.h"
#include "kit/painting/styles.h"

// A red text button without background ("Cancel" of a modal); white when disabled.
class CancelButtonWithoutBg final : public CustomButtonWithoutBg
{
    Q_OBJECT

public:
    CancelButtonWithoutBg(const QString &text, std::function<void()> onPressed,
                          bool isEnabled = true, double fontSize = getFontSizeMedium(),
                          QWidget *parent = nullptr);
};
