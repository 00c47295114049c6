/*
 * Builds a password input on the shared field frame and adds a button that switches between hidden
 * and plain text. The edit's echo mode is the only record of which is active: isTextHidden() reads
 * it and updateEye() derives the icon from it, so updateEye() has to follow each change of the
 * mode.
 */
#include "login/password_field.h"

#include "kit/painting/app_picture.h"
#include "login/field_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

PasswordField::PasswordField(const QString &label, const QString &hint, int maxLength,
                             std::function<void(const QString &)> onChanged,
                             std::function<void()> onSubmitted, QWidget *parent)
    : QWidget(parent)
{
    const FieldFrame f = FieldFrame::build(this, label, hint, maxLength,
                                           QStringLiteral("assets/images/login/lock.svg"));
    m_edit = f.edit;
    m_error = f.error;
    m_edit->setEchoMode(QLineEdit::Password);
    m_eye = new QToolButton(f.row);
    m_eye->setObjectName(QStringLiteral("passwordEye"));
    m_eye->setAutoRaise(true);
    m_eye->setCursor(Qt::PointingHandCursor);
    // Clicking the eye leaves the keyboard focus in the edit, and Tab skips the button.
    m_eye->setFocusPolicy(Qt::NoFocus);
    // The cast is unchecked: it relies on the frame's row having a QHBoxLayout. Adding last puts
    // the eye at the end of the row.
    static_cast<QHBoxLayout *>(f.row->layout())->addWidget(m_eye);
    connect(m_eye, &QToolButton::clicked, this, [this] {
        m_edit->setEchoMode(isTextHidden() ? QLineEdit::Normal : QLineEdit::Password);
        updateEye();
    });
    updateEye();
    connect(m_edit, &QLineEdit::textEdited, this,
            [onChanged = std::move(onChanged)](const QString &text) { onChanged(text); });
    connect(m_edit, &QLineEdit::returnPressed, this,
            [onSubmitted = std::move(onSubmitted)] { onSubmitted(); });
}

bool PasswordField::isTextHidden() const
{
    return m_edit->echoMode() == QLineEdit::Password;
}

void PasswordField::updateEye()
{
    const QString asset = isTextHidden() ? QStringLiteral("assets/images/login/eye.svg")
                                         : QStringLiteral("assets/images/login/eye_off.svg");
    // The colour is alpha first: 0x99 is 153 of 255, so black at 60%.
    const AppPicture picture(asset, 22, 22, QColor::fromRgba(0x99000000));
    m_eye->setIcon(QIcon(picture.pixmap(devicePixelRatioF())));
    m_eye->setIconSize(QSize(22, 22));
    // Records the icon's path as a property, since it cannot be read back from the pixmap.
    m_eye->setProperty("eyeAsset", asset);
}

void PasswordField::setErrorText(const QString &text)
{
    FieldFrame::setError(m_error, text);
}

QString PasswordField::errorText() const
{
    return m_error->isVisibleTo(this) ? m_error->text() : QString();
}
