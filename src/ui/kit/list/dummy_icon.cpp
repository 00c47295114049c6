/*
 * Renders the avatar once, for the pixel ratio at construction, inside a fixed square of 20 + 2 *
 * 6 = 32.
 */
#include "dummy_icon.h"

#include "kit/painting/app_picture.h"

DummyIcon::DummyIcon(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("dummyIcon"));
    const AppPicture avatar{QString::fromUtf16(picture), 20.0, 20.0};
    setPixmap(avatar.pixmap(devicePixelRatioF()));
    setContentsMargins(6, 6, 6, 6);
    setAlignment(Qt::AlignCenter);
    setFixedSize(20 + 2 * 6, 20 + 2 * 6);
}
