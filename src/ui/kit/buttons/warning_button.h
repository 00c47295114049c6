#pragma once

#include "kit/buttons/custom_button.h"
#include "kit/painting/styles.h"

// A button that warns: white on orange. Disabled: grey with a white label.
class WarningButton final : public CustomButton
{
    Q_OBJECT

public:
    WarningButton(const QString &text, std::function<void()> onPressed, double width = 160,
                  double height = 48, bool isEnabled = true, double fontSize = 18,
                  int fontWeight = 400, QWidget *parent = nullptr);
};
