/*
 * Shows a single-line link and hands its address to UriHelper::launch on a left click or on
 * Return, Enter or Space. The widget's own font carries the underline, so setHovered() changes
 * that font and the size hints and painting follow from it. The title is elided afresh from the
 * current width at each paint.
 */
#include "hyperlink_button.h"

#include "desktop/uri_helper.h"
#include "kit/painting/app_fonts.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

HyperlinkButton::HyperlinkButton(const QString &title, const QString &link, const QColor &color,
                                 double fontSize, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_link(link)
    , m_color(color)
{
    setObjectName(QStringLiteral("hyperlinkButton"));
    QFont f = appFont(QStringLiteral("Open Sans"), fontSize);
    f.setUnderline(true);
    setFont(f);
    setToolTip(link);
    // It paints its text itself: this is what assistive tools read.
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString HyperlinkButton::shownText() const
{
    return QFontMetricsF(font()).elidedText(m_title, Qt::ElideRight, width());
}

QSize HyperlinkButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    // The spare pixel on top of rounding up leaves room for the full title, so that shownText()
    // need not elide it at the hinted width.
    return {int(std::ceil(fm.horizontalAdvance(m_title))) + 1, int(std::ceil(fm.height()))};
}

QSize HyperlinkButton::minimumSizeHint() const
{
    const QFontMetricsF fm(font());
    // A layout may shrink the link down to the width of the ellipsis character alone.
    return {int(std::ceil(fm.horizontalAdvance(QString(QChar(0x2026))))),
            int(std::ceil(fm.height()))};
}

void HyperlinkButton::setHovered(bool hovered)
{
    // Without a change there is no need to set the font again, which would trigger a new layout
    // pass and repaint.
    if (m_isHovered == hovered)
        return;
    m_isHovered = hovered;
    QFont f = font();
    f.setUnderline(!hovered);
    setFont(f);
    update();
}

void HyperlinkButton::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void HyperlinkButton::leaveEvent(QEvent *event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void HyperlinkButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the widget cancels the click, as with ordinary buttons.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        UriHelper::launch(this, m_link);
    QWidget::mouseReleaseEvent(event);
}

void HyperlinkButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
        || event->key() == Qt::Key_Space) {
        UriHelper::launch(this, m_link);
        // The key ends here: passed on, it could also trigger something in the parent, such as a
        // dialog's default button.
        return;
    }
    QWidget::keyPressEvent(event);
}

void HyperlinkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(m_color);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}
