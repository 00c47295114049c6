/*
 * Builds a labelled single-line input and passes its edits and Enter presses to two callbacks,
 * with the error line kept as a separate label.
 */
#include "login/login_field.h"

#include "login/field_frame.h"

#include <QLabel>
#include <QLineEdit>

LoginField::LoginField(const QString &label, const QString &hint, int maxLength,
                       std::function<void(const QString &)> onChanged,
                       std::function<void()> onSubmitted, QWidget *parent)
    : QWidget(parent)
{
    const FieldFrame f = FieldFrame::build(this, label, hint, maxLength,
                                           QStringLiteral("assets/images/login/person.svg"));
    m_edit = f.edit;
    m_error = f.error;
    // textEdited fires for the user's edits only, so setText() or clear() through edit() does not
    // reach onChanged.
    connect(m_edit, &QLineEdit::textEdited, this,
            [onChanged = std::move(onChanged)](const QString &text) { onChanged(text); });
    connect(m_edit, &QLineEdit::returnPressed, this,
            [onSubmitted = std::move(onSubmitted)] { onSubmitted(); });
}

void LoginField::setErrorText(const QString &text)
{
    FieldFrame::setError(m_error, text);
}

QString LoginField::errorText() const
{
    // isVisibleTo() ignores hidden ancestors, so the error is reported even before the window is
    // shown.
    return m_error->isVisibleTo(this) ? m_error->text() : QString();
}
