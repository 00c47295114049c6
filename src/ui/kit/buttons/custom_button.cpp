/*
 * Sizes and paints a raised text button on top of QAbstractButton, which supplies the pressed
 * state and the clicked signal. The constructor keeps the colours and the minimum size, then
 * applySizes() reads the padding and does so again whenever the display metrics change. The size
 * hints and paintEvent() both include the outer margins in the widget's own area, so the painted
 * box is smaller than the widget.
 */
#include "custom_button.h"

#include "kit/painting/app_fonts.h"
#include "kit/painting/display_metrics.h"
#include "kit/painting/styles.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

CustomButton::CustomButton(const QString &text, const QColor &textColor,
                           const QColor &backgroundColor, const QColor &disabledColor,
                           const QColor &disabledTextColor, std::function<void()> onPressed,
                           double width, double height, bool isEnabled, double fontSize,
                           int fontWeight, QWidget *parent)
    : QAbstractButton(parent)
    , m_textColor(textColor)
    , m_backgroundColor(backgroundColor)
    , m_disabledColor(disabledColor)
    , m_disabledTextColor(disabledTextColor)
    , m_onPressed(std::move(onPressed))
    , m_width(width)
    , m_height(height)
{
    setText(text);
    setFont(appFont(QStringLiteral("Open Sans"), fontSize, fontWeight, 0.25));
    setEnabled(isEnabled);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Never narrower than the label needs; the given width is a minimum.
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // An empty callback is allowed; without the test, calling it would throw
    // std::bad_function_call.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onPressed)
            m_onPressed();
    });
    // Fills m_padding, which is 0 until this first call; the connection below keeps it current.
    applySizes();
    connect(&displayMetrics.get(), &DisplayMetrics::sizeChanged, this, &CustomButton::applySizes);
}

void CustomButton::applySizes()
{
    m_padding = getCrmBtnPadding();
    updateGeometry();
    update();
}

QSize CustomButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    // The larger of minimum and label need wins: for a width of 160, a padding of 20 and a label
    // 130 wide, 130 + 40 = 170 beats 160, and the margins make it 180.
    const double w = std::max(m_width, fm.horizontalAdvance(text()) + 2 * m_padding);
    const double h = std::max(m_height, fm.height() + 16);
    return {int(std::ceil(w)) + 2 * marginX, int(std::ceil(h)) + 2 * marginY};
}

// Ignores the label. Under the Minimum policy a layout goes by the larger sizeHint() for the
// width, so long labels still get their room.
QSize CustomButton::minimumSizeHint() const
{
    return {int(std::ceil(m_width)) + 2 * marginX, int(std::ceil(m_height)) + 2 * marginY};
}

QColor CustomButton::shownBackground() const
{
    return isEnabled() ? m_backgroundColor : m_disabledColor;
}

QColor CustomButton::shownTextColor() const
{
    return isEnabled() ? m_textColor : m_disabledTextColor;
}

void CustomButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(marginX, marginY, -marginX, -marginY);
    // Half the height caps the radius to keep the ends round: a box 48 high gets 24, not 30.
    const double r = std::min(radius, box.height() / 2);

    if (isEnabled()) {
        // Elevation 1: a soft shadow just below the button.
        QPainterPath shadow;
        shadow.addRoundedRect(box.translated(0, 1.5), r, r);
        p.fillPath(shadow, QColor(0, 0, 0, 40));
        QPainterPath ambient;
        // A second, fainter layer, half a pixel wider on both sides, softens the edge of the
        // shadow.
        ambient.addRoundedRect(box.adjusted(-0.5, 0, 0.5, 1), r, r);
        p.fillPath(ambient, QColor(0, 0, 0, 18));
    }
    QPainterPath body;
    body.addRoundedRect(box, r, r);
    QColor fill = shownBackground();
    if (isEnabled() && isDown())
        fill = fill.darker(115);
    p.fillPath(body, fill);

    p.setPen(shownTextColor());
    p.setFont(font());
    // The same insets as in sizeHint(), so a button at its hinted size shows the whole label;
    // elision matters when it is squeezed below that.
    const QRectF label = box.adjusted(m_padding, 8, -m_padding, -8);
    const QString shown = QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, label.width());
    p.drawText(label, Qt::AlignCenter | Qt::TextSingleLine, shown);

    // A focus ring only when the keyboard moved the focus, as a pointer user expects.
    if (hasFocus() && isEnabled() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        // Derived from the current fill, so the ring stays darker than the body while the button
        // is pressed too.
        QPen pen(fill.darker(140));
        pen.setWidthF(1.5);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(body);
    }
}
