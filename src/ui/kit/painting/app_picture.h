#pragma once

#include <QColor>
#include <QPixmap>
#include <QSizeF>
#include <QString>
#include <optional>

class QLabel;
class QWidget;

// How a picture fills a box of another aspect ratio.
enum class PictureFit { Cover, Fill, Contain };

// An SVG picture of the application's assets, described by its asset path ("assets/images/...",
// compiled in under ":/assets/images/...") and the size it is shown at. With only one of width and
// height the other follows the picture's own aspect ratio. With a colour the picture is painted in
// that colour (source-in), else in its own colours.
struct AppPicture
{
    AppPicture() = default;
    explicit AppPicture(QString assetPath, std::optional<double> width = std::nullopt,
                        std::optional<double> height = std::nullopt,
                        std::optional<QColor> color = std::nullopt,
                        PictureFit fit = PictureFit::Cover)
        : assetPath(std::move(assetPath))
        , width(width)
        , height(height)
        , color(std::move(color))
        , fit(fit)
    {}

    QString assetPath;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<QColor> color;
    PictureFit fit = PictureFit::Cover;

    // The logical size the picture takes; empty when the asset is missing or not a valid SVG.
    [[nodiscard]] QSizeF size() const;
    // The picture rendered at devicePixelRatio (cached); null when the asset cannot be drawn.
    [[nodiscard]] QPixmap pixmap(qreal devicePixelRatio = 1.0) const;
    // True when the asset exists and is a valid SVG.
    [[nodiscard]] bool isValid() const;
    // A label that shows the picture at its size, rendered for the screen's pixel ratio.
    [[nodiscard]] QLabel *label(QWidget *parent = nullptr) const;

    bool operator==(const AppPicture &) const = default;
};
