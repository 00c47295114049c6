#pragma once

#include "kit/buttons/custom_button.h"
#include "kit/painting/styles.h"

// The confirming button: white on green. Disabled: grey with a white label.
class PrimaryButton final : public CustomButton
{
    Q_OBJECT

public:
    PrimaryButton(const QString &text, std::function<void()> onPressed, double width = 160,
                  double height = 48, bool isEnabled = true, double fontSize = 18,
                  int fontWeight = 400, QWidget *parent = nullptr);
};
