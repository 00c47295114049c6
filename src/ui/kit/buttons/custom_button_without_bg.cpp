/*
 * Sizes and paints a flat text button on top of QAbstractButton, with a faint wash as its only
 * feedback to pointer and press. It borrows margins and radius from CustomButton, so both kinds
 * line up side by side. Unlike there, the padding is handed in once by the caller and does not
 * follow the display metrics.
 */
#include "custom_button_without_bg.h"

#include "kit/buttons/custom_button.h"
#include "kit/painting/app_fonts.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

// Raises a smaller size to 160 x 48: a width of 80 becomes 160, while a height of 60 stays 60. The
// size hints build on these raised values.
CustomButtonWithoutBg::CustomButtonWithoutBg(const QString &text, const QColor &color,
                                             const QColor &disabledColor,
                                             std::function<void()> onPressed, double width,
                                             double height, bool isEnabled, double fontSize,
                                             int fontWeight, const QMarginsF &padding,
                                             QWidget *parent)
    : QAbstractButton(parent)
    , m_color(color)
    , m_disabledColor(disabledColor)
    , m_onPressed(std::move(onPressed))
    , m_width(std::max(width, 160.0))
    , m_height(std::max(height, 48.0))
    , m_padding(padding)
{
    setText(text);
    setFont(appFont(QStringLiteral("Open Sans"), fontSize, fontWeight, 0.25));
    setEnabled(isEnabled);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Never narrower than the label needs; the given width is a minimum.
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Makes Qt repaint when the pointer enters or leaves; paintEvent() reads underMouse(), and the
    // wash could otherwise appear or vanish late.
    setAttribute(Qt::WA_Hover);
    // The callback may be empty; the click then has no effect.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onPressed)
            m_onPressed();
    });
}

QSize CustomButtonWithoutBg::sizeHint() const
{
    const QFontMetricsF fm(font());
    const double w
        = std::max(m_width, fm.horizontalAdvance(text()) + m_padding.left() + m_padding.right());
    // With 8 above and below, a font 40 high needs 40 + 16 = 56, which beats a minimum of 48; the
    // outer margins then add 20, giving 76.
    const double h = std::max(m_height, fm.height() + m_padding.top() + m_padding.bottom());
    return {int(std::ceil(w)) + 2 * CustomButton::marginX,
            int(std::ceil(h)) + 2 * CustomButton::marginY};
}

// Leaves out the label; the Minimum policy makes layouts honour the width from sizeHint() instead.
QSize CustomButtonWithoutBg::minimumSizeHint() const
{
    return {int(std::ceil(m_width)) + 2 * CustomButton::marginX,
            int(std::ceil(m_height)) + 2 * CustomButton::marginY};
}

QColor CustomButtonWithoutBg::shownTextColor() const
{
    return isEnabled() ? m_color : m_disabledColor;
}

void CustomButtonWithoutBg::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(CustomButton::marginX, CustomButton::marginY,
                                               -CustomButton::marginX, -CustomButton::marginY);
    // A disabled button gets no wash, even with the pointer over it.
    if (isEnabled() && (isDown() || underMouse())) {
        // The press and hover wash of a text button, in its own colour.
        const double r = std::min(CustomButton::radius, box.height() / 2);
        QPainterPath body;
        body.addRoundedRect(box, r, r);
        QColor wash = m_color;
        // A press outweighs hovering, as both are usually true at once during a mouse press.
        wash.setAlphaF(isDown() ? 0.12 : 0.06);
        p.fillPath(body, wash);
    }
    p.setPen(shownTextColor());
    p.setFont(font());
    // Only the padding limits the label, so with no horizontal padding it may use the full width
    // of the box before it is elided.
    const QRectF label = box.marginsRemoved(m_padding);
    const QString shown = QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, label.width());
    p.drawText(label, Qt::AlignCenter | Qt::TextSingleLine, shown);
}
