#include "splash/splash_page.h"

#include "kit/painting/app_colors.h"
#include "kit/painting/app_picture.h"

#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

SplashPage::SplashPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("splashPage"));
    auto *column = new QVBoxLayout(this);
    QLabel *picture = AppPicture(QString::fromUtf16(logo), 210).label(this);
    picture->setObjectName(QStringLiteral("splashLogo"));
    column->addWidget(picture, 0, Qt::AlignCenter);
}

void SplashPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRectF box = rect();
    const double radius = 1.7 * std::min(box.width(), box.height());
    // Centres in coordinates where the corners are at -1 and 1.
    auto toPixels = [&box](double x, double y) {
        return QPointF(box.center().x() + x * box.width() / 2, box.center().y() + y * box.height() / 2);
    };
    const QColor green = QColor::fromRgba(AppColors::green);
    QColor clear = green;
    clear.setAlpha(0);
    for (const QPointF &centre : {toPixels(-1.1, -1.1), toPixels(1.2, 1.2)}) {
        QRadialGradient glow(centre, radius / 2);
        glow.setColorAt(0, green);
        glow.setColorAt(1, clear);
        painter.fillRect(rect(), glow);
    }
}
