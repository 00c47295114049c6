/*
 * Builds both gradients from one recipe that differs only in its centre, which lies outside the
 * box.
 */
#include "gradients.h"

#include "kit/painting/app_colors.h"

#include <QColor>
#include <algorithm>

namespace {
QRadialGradient radial(const QRectF &box, double ax, double ay)
{
    // Maps -1..1 to the box: at 400 x 710, 1.2 gives (440, 781), and the radius is 1.7 * 400 =
    // 680.
    const QPointF centre(box.left() + (ax + 1) / 2 * box.width(),
                         box.top() + (ay + 1) / 2 * box.height());
    QRadialGradient g(centre, 1.7 * std::min(box.width(), box.height()));
    g.setSpread(QGradient::PadSpread);
    g.setColorAt(0.0, QColor::fromRgba(AppColors::green));
    g.setColorAt(0.5, QColor::fromRgba(0x00FFFFFF));
    g.setColorAt(1.0, QColor::fromRgba(0x00000000));
    return g;
}
} // namespace

QRadialGradient StartRadialGradient(const QRectF &box)
{
    return radial(box, 1.2, 1.2);
}

QRadialGradient EndRadialGradient(const QRectF &box)
{
    return radial(box, -1.1, -1.1);
}
