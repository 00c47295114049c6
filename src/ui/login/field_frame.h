#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

// The parts the sign-in fields share: label above, an outlined row with a leading icon around the
// edit, an error line below.
struct FieldFrame
{
    QLineEdit *edit = nullptr;
    QLabel *error = nullptr;
    QWidget *row = nullptr;
    // An empty iconAsset leaves the row without a leading icon.
    static FieldFrame build(QWidget *owner, const QString &label, const QString &hint,
                            int maxLength, const QString &iconAsset);
    static void setError(QLabel *error, const QString &text);
};
