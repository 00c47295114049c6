/*
 * Renders SVG assets from the Qt resources into pixmaps and labels. rendererFor parses each asset
 * once and keeps it for the life of the process, and finished pixmaps go through QPixmapCache,
 * which may drop them. size works in logical pixels, and pixmap scales that result by the device
 * pixel ratio. An asset that cannot be parsed yields a null pixmap.
 */
#include "app_picture.h"

#include "logging/app_logs.h"

#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <cmath>
#include <memory>

namespace {
// One parsed renderer per asset: some pictures (flags with coats of arms) are large documents.
QSvgRenderer *rendererFor(const QString &assetPath)
{
    // Never destroyed: renderers are Qt objects and must not outlive the application's teardown.
    static auto &renderers = *new QHash<QString, std::shared_ptr<QSvgRenderer>>();
    // Invalid renderers are stored too, so a broken asset is parsed and logged once and later
    // calls just return null.
    auto it = renderers.find(assetPath);
    if (it == renderers.end()) {
        auto renderer = std::make_shared<QSvgRenderer>(u":/" + assetPath);
        if (!renderer->isValid())
            appLogs->w(u"AppPicture: no valid picture at " + assetPath);
        it = renderers.insert(assetPath, renderer);
    }
    return it.value()->isValid() ? it.value().get() : nullptr;
}
} // namespace

QSizeF AppPicture::size() const
{
    const QSvgRenderer *renderer = rendererFor(assetPath);
    if (!renderer)
        return {};
    // With only one side given, the other follows the view box: height 24 with a 48 by 36 box
    // gives 24 * 48 / 36 = 32 wide. A view box without extent would mean dividing by zero, so the
    // given side is then used for both.
    const QSizeF own = renderer->viewBoxF().size();
    if (width && height)
        return {*width, *height};
    if (height)
        return {own.height() > 0 ? *height * own.width() / own.height() : *height, *height};
    if (width)
        return {*width, own.width() > 0 ? *width * own.height() / own.width() : *width};
    return own;
}

bool AppPicture::isValid() const
{
    return rendererFor(assetPath) != nullptr;
}

QPixmap AppPicture::pixmap(qreal devicePixelRatio) const
{
    QSvgRenderer *renderer = rendererFor(assetPath);
    if (!renderer)
        return {};
    const QSizeF logical = size();
    // Rounding up keeps fractions from cutting the edge: 20 by 14 at ratio 1.25 is 25 by 17.5 and
    // becomes 25 by 18. The minimum of 1 avoids a null image, which cannot be painted on.
    const QSize pixels(std::max(1, int(std::ceil(logical.width() * devicePixelRatio))),
                       std::max(1, int(std::ceil(logical.height() * devicePixelRatio))));
    const QString key = QStringLiteral("tpx-svg|%1|%2x%3|%4|%5")
                            .arg(assetPath)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(color ? QString::number(color->rgba(), 16) : QStringLiteral("-"))
                            .arg(int(fit));
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is moved into the pixmap.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF own = renderer->viewBoxF().size();
        const QRectF box(QPointF(0, 0), QSizeF(pixels));
        QRectF target = box;
        if (fit != PictureFit::Fill && own.width() > 0 && own.height() > 0) {
            const double sx = box.width() / own.width();
            const double sy = box.height() / own.height();
            // Cover takes the larger scale and lets the excess fall outside; the other fit takes
            // the smaller and leaves margins. For a 112 by 56 picture in a 56 by 56 box, Cover
            // uses 1 and cuts 28 from each side, while the smaller scale of 0.5 leaves 14 above
            // and below.
            const double s = fit == PictureFit::Cover ? std::max(sx, sy) : std::min(sx, sy);
            const QSizeF scaled(own.width() * s, own.height() * s);
            target = QRectF(
                QPointF((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2),
                scaled);
        }
        p.setClipRect(box);
        renderer->render(&p, target);
        if (color) {
            // SourceIn keeps the alpha already drawn and replaces its colour, so the tint has to
            // come after the rendering.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(box, *color);
        }
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QLabel *AppPicture::label(QWidget *parent) const
{
    auto *label = new QLabel(parent);
    // The ratio is read once, when the label is made; the label does not render again if it
    // changes later.
    const qreal dpr = parent ? parent->devicePixelRatioF() : qApp->devicePixelRatio();
    label->setPixmap(pixmap(dpr));
    const QSizeF s = size();
    label->setFixedSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
    label->setAlignment(Qt::AlignCenter);
    return label;
}
