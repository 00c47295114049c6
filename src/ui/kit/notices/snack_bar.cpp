/*
 * Builds one bar as a row of message, optional link and optional button, and reports through
 * closeRequested() when it wants to go. The bar neither hides nor deletes itself: the timer and
 * the button only emit that signal, and the owner acts on it. The duration does not run until
 * startTimer() is called.
 */
#include "snack_bar.h"

#include "i18n/translator.h"
#include "desktop/uri_helper.h"
#include "kit/painting/app_fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <climits>

namespace {
// The link after the message: underlined, a click cursor, opens on a left click.
class SnackBarLink final : public QLabel
{
public:
    SnackBarLink(const QString &text, QString link, QWidget *parent)
        : QLabel(text, parent)
        , m_link(std::move(link))
    {
        setTextFormat(Qt::PlainText);
        setCursor(Qt::PointingHandCursor);
        QFont f = font();
        f.setUnderline(true);
        setFont(f);
    }

protected:
    // A release outside the label does nothing, so a press can be called off by dragging away
    // before letting go.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The platform's answer is not checked: a link that cannot be opened gives nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            UriHelper::open(m_link);
    }

private:
    QString m_link;
};
} // namespace

SnackBar::SnackBar(const SnackBarContent &content, QWidget *parent)
    : QFrame(parent)
    , m_content(content)
{
    setObjectName(QStringLiteral("snackBar"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, content.background);
    pal.setColor(QPalette::WindowText, content.textColor);
    pal.setColor(QPalette::Text, content.textColor);
    setPalette(pal);
    setFont(appFont(QStringLiteral("Open Sans"), 14));

    auto *row = new QHBoxLayout(this);
    // The button has 8 px of side padding of its own, so a right margin of 8 puts its text 16 from
    // the edge, like the margin without a button.
    row->setContentsMargins(16, 14, content.actionColor ? 8 : 16, 14);
    row->setSpacing(8);

    auto *message = new QLabel(content.message, this);
    message->setObjectName(QStringLiteral("snackBarMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    if (content.link.isEmpty()) {
        row->addWidget(message, 1);
    } else {
        // The link text follows the message.
        row->addWidget(message);
        auto *link = new SnackBarLink(content.linkText, content.link, this);
        link->setObjectName(QStringLiteral("snackBarLink"));
        row->addWidget(link);
        // The stretch takes the spare width, which keeps the link right behind a short message.
        row->addStretch(1);
    }

    if (content.actionColor) {
        auto *action = new QPushButton(i18n(QStringLiteral("Dismiss")), this);
        action->setObjectName(QStringLiteral("snackBarAction"));
        action->setFlat(true);
        action->setCursor(Qt::PointingHandCursor);
        action->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; border: none; padding: 6px 8px; "
                           "background: transparent; }")
                .arg(content.actionColor->name(QColor::HexArgb)));
        connect(action, &QPushButton::clicked, this, &SnackBar::closeRequested);
        row->addWidget(action, 0, Qt::AlignVCenter);
    }
}

std::optional<std::chrono::milliseconds> SnackBar::autoHideAfter() const
{
    const auto ms = m_content.duration;
    // The limit is 2,147,483,647 ms, about 24.8 days: 20 s is 20,000 and passes, 365 days is
    // 31,536,000,000 and gives none.
    if (ms.count() <= 0 || ms.count() > INT_MAX)
        return std::nullopt;
    return ms;
}

void SnackBar::startTimer()
{
    const auto after = autoHideAfter();
    // m_timer stays set once made, so a second call neither restarts the countdown nor adds
    // another timer.
    if (!after || m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &SnackBar::closeRequested);
    m_timer->start(*after);
}
