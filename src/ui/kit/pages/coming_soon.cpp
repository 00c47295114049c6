/*
 * Stacks the mascot picture above a translated, wrapping text in one column, built once in the
 * constructor.
 */
#include "coming_soon.h"

#include "i18n/translator.h"
#include "kit/painting/app_picture.h"

#include <QLabel>
#include <QVBoxLayout>

ComingSoon::ComingSoon(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("comingSoon"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *picture = AppPicture(QString::fromUtf16(mascot), 200.0).label(this);
    picture->setObjectName(QStringLiteral("comingSoonPicture"));
    column->addSpacing(30);
    column->addWidget(picture, 0, Qt::AlignHCenter);

    auto *text = new QLabel(i18n(QStringLiteral("coming_soon")), this);
    text->setObjectName(QStringLiteral("comingSoonText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setContentsMargins(30, 30, 30, 30);
    column->addWidget(text);
    // The only stretch is at the bottom, so spare height gathers there and the picture stays 30
    // from the top.
    column->addStretch(1);
}
