/*
 * Builds a labelled input that starts with a given value and reports the user's edits, using the
 * shared field frame without a leading icon.
 */
#include "login/stun_server_field.h"

#include "kit/painting/app_fonts.h"
#include "login/field_frame.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>

STUNServerField::STUNServerField(const QString &initialValue, const QString &hint,
                                 const QString &label, int maxLength,
                                 std::function<void(const QString &)> onChanged, QWidget *parent)
    : QWidget(parent)
{
    const FieldFrame f = FieldFrame::build(this, label, hint, maxLength, QString());
    m_edit = f.edit;
    m_error = f.error;
    // Medium text with double line height.
    const QFont font = appFont(QStringLiteral("Roboto"), 14);
    m_edit->setFont(font);
    // A minimum, not a fixed height: a font with a line height of 16 gives at least 32.
    m_edit->setMinimumHeight(QFontMetrics(font).height() * 2);
    // setText() does not emit textEdited, so the initial value is not reported back as a change.
    m_edit->setText(initialValue);
    connect(m_edit, &QLineEdit::textEdited, this,
            [onChanged = std::move(onChanged)](const QString &text) { onChanged(text); });
}

void STUNServerField::setErrorText(const QString &text)
{
    FieldFrame::setError(m_error, text);
}

QString STUNServerField::errorText() const
{
    // Asks about visibility relative to this field, so an error set before the window is shown is
    // still returned.
    return m_error->isVisibleTo(this) ? m_error->text() : QString();
}
