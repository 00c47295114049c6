#pragma once

#include "kit/buttons/custom_button.h"
#include "kit/painting/styles.h"

// The CRM card's link buttons: dark text on pale green. Disabled: grey with a white label.
class SecondaryButton final : public CustomButton
{
    Q_OBJECT

public:
    SecondaryButton(const QString &text, std::function<void()> onPressed, double width = 80,
                    double height = 48, bool isEnabled = true,
                    double fontSize = getFontSizeMedium(), int fontWeight = 400,
                    QWidget *parent = nullptr);
};
