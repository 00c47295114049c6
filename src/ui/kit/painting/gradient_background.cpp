/*
 * Paints white first because both gradients are partly transparent, then blends the start and end
 * gradients over it at each repaint.
 */
#include "gradient_background.h"

#include "kit/painting/gradients.h"

#include <QPainter>

GradientBackground::GradientBackground(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("gradientBackground"));
}

void GradientBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF box = rect();
    p.fillRect(box, Qt::white);
    p.fillRect(box, StartRadialGradient(box));
    p.fillRect(box, EndRadialGradient(box));
}
