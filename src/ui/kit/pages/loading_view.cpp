/*
 * Draws a turning arc whose position follows from the wall-clock time since construction, not from
 * a count of ticks. The 16 ms timer only asks for repaints, so late or merged ticks change the
 * smoothness but not the speed. The show and hide events start and stop that timer, and
 * isAnimating reports its state.
 */
#include "loading_view.h"

#include "kit/painting/app_colors.h"

#include <QDateTime>
#include <QPainter>
#include <QTimer>
#include <cmath>

namespace {
constexpr double periodMs = 1333.0;
}

LoadingView::LoadingView(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("loadingView"));
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_startedMs = QDateTime::currentMSecsSinceEpoch();
}

QSize LoadingView::sizeHint() const
{
    return {indicatorSize + 2 * padding, indicatorSize + 2 * padding};
}

bool LoadingView::isAnimating() const
{
    return m_timer->isActive();
}

void LoadingView::showEvent(QShowEvent *event)
{
    m_timer->start();
    QWidget::showEvent(event);
}

void LoadingView::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

void LoadingView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on its path, so the circle shrinks by half a stroke on each side: 36 - 4
    // = 32 across.
    const double inset = strokeWidth / 2;
    const QRectF circle(QPointF(width() / 2.0 - indicatorSize / 2.0 + inset,
                                height() / 2.0 - indicatorSize / 2.0 + inset),
                        QSizeF(indicatorSize - strokeWidth, indicatorSize - strokeWidth));
    QPen pen(QColor::fromRgba(AppColors::green));
    pen.setWidthF(strokeWidth);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    // An arc that turns and breathes between a short and a long sweep.
    const double t = double(QDateTime::currentMSecsSinceEpoch() - m_startedMs) / periodMs;
    const double phase = t - std::floor(t);
    // The sweep runs from 30 degrees at phase 0 to 270 at phase 0.5 and back.
    const double sweep = 30 + 240 * (0.5 - 0.5 * std::cos(phase * 2 * M_PI));
    // QPainter takes sixteenths of a degree, negative meaning clockwise; t = 0.5 gives -270 * 16 =
    // -4320.
    const double start = -std::fmod(t * 360.0 * 1.5, 360.0) * 16;
    p.drawArc(circle, int(start), int(-sweep * 16));
}
