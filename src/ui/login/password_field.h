#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;

// A hidden-text field with a lock icon in front and an eye at the end that shows or hides the
// text (an open eye while hidden, a crossed-out one while shown).
class PasswordField final : public QWidget
{
    Q_OBJECT
public:
    PasswordField(const QString &label, const QString &hint, int maxLength,
                  std::function<void(const QString &)> onChanged,
                  std::function<void()> onSubmitted, QWidget *parent = nullptr);
    void setErrorText(const QString &text);
    [[nodiscard]] QString errorText() const;
    [[nodiscard]] bool isTextHidden() const;
    [[nodiscard]] QLineEdit *edit() const { return m_edit; }

private:
    void updateEye();
    QLineEdit *m_edit = nullptr;
    QLabel *m_error = nullptr;
    QToolButton *m_eye = nullptr;
};
