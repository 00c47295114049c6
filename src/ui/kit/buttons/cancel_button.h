#pragma once

#include "kit/buttons/custom_button.h"
#include "kit/painting/styles.h"

// The refusing button of the yes/no dialogs: white on grey. Disabled: grey with a white label.
class CancelButton final : public CustomButton
{
    Q_OBJECT

public:
    CancelButton(const QString &text, std::function<void()> onPressed, double width = 160,
                 double height = 48, bool isEnabled = true, double fontSize = 18,
                 int fontWeight = 400, QWidget *parent = nullptr);
};
