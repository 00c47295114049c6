#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;

// A text field with a person icon in front, an outlined border, a label above and an error line
// below. It keeps its own text; every change is reported whole, Enter submits.
class LoginField final : public QWidget
{
    Q_OBJECT
public:
    LoginField(const QString &label, const QString &hint, int maxLength,
               std::function<void(const QString &)> onChanged, std::function<void()> onSubmitted,
               QWidget *parent = nullptr);
    // An empty text hides the error line.
    void setErrorText(const QString &text);
    [[nodiscard]] QString errorText() const;
    [[nodiscard]] QLineEdit *edit() const { return m_edit; }

private:
    QLineEdit *m_edit = nullptr;
    QLabel *m_error = nullptr;
};
