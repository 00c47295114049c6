#include "splash/splash_page.h"

#include "kit/painting/app_picture.h"
#include "kit/painting/gradient_background.h"

#include <QLabel>
#include <QVBoxLayout>

SplashPage::SplashPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("splashPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The same background as the sign-in page that follows, so the change is seamless.
    auto *background = new GradientBackground(this);
    outer->addWidget(background);
    auto *column = new QVBoxLayout(background);
    QLabel *picture = AppPicture(QString::fromUtf16(logo), 210).label(background);
    picture->setObjectName(QStringLiteral("splashLogo"));
    column->addWidget(picture, 0, Qt::AlignCenter);
}
