#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;

// The text field of the user's own STUN server: label above, the stored value to start with, an
// error line below. Every change is reported whole; Enter does nothing (the screen saves by its
// own button).
class STUNServerField final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int defaultMaxLength = 253; // the longest host name DNS allows

    STUNServerField(const QString &initialValue, const QString &hint, const QString &label,
                    int maxLength, std::function<void(const QString &)> onChanged,
                    QWidget *parent = nullptr);
    // An empty text hides the error line.
    void setErrorText(const QString &text);
    [[nodiscard]] QString errorText() const;
    [[nodiscard]] QLineEdit *edit() const { return m_edit; }

private:
    QLineEdit *m_edit = nullptr;
    QLabel *m_error = nullptr;
};
