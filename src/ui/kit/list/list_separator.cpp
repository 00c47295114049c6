/*
 * Paints a thin divider line and adapts its height whenever the display metrics change; the line
 * itself is worked out anew at each paint.
 */
#include "list_separator.h"

#include "kit/painting/app_colors.h"
#include "kit/painting/display_metrics.h"
#include "kit/painting/styles.h"

#include <QPainter>
#include <cmath>

ListSeparator::ListSeparator(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("listSeparator"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applySizes();
    connect(&displayMetrics.get(), &DisplayMetrics::sizeChanged, this, &ListSeparator::applySizes);
}

void ListSeparator::applySizes()
{
    setFixedHeight(int(std::round(getDividerHeight())));
    update();
}

QRectF ListSeparator::lineRect() const
{
    const double left = getSizeTileTitle();
    const double right = width() - getFontSizeLarge();
    // For a width of 400, a left inset of 70 and a right one of 18, the line is 382 - 70 = 312
    // long. A widget narrower than both insets gets length 0, not a negative one.
    return {left, std::floor(height() / 2.0), std::max(0.0, right - left), 1.0};
}

void ListSeparator::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(lineRect(), QColor::fromRgba(AppColors::black12));
}
