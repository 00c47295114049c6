#pragma once

#include "kit/painting/app_picture.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

// The picture builders: each maps a name to an asset under "assets/images/" and sizes it.
class AppIcons final
{
public:
    AppIcons() = delete;

    // The picture at assetPath with that height (and width when given), scaled by fit; painted in
    // color when one is given, else in its own colours.
    static AppPicture _buildPicture(const QString &assetPath, double height,
                                    std::optional<QColor> color = std::nullopt,
                                    PictureFit fit = PictureFit::Cover,
                                    std::optional<double> width = std::nullopt);

    static AppPicture popupMenuIcon(const QString &name, double size, const QColor &color);
    static AppPicture getPopupMenuIcon(const QString &name, double size = 28,
                                       const QColor &color = QColor::fromRgba(0xFF979797));
    static AppPicture settingsIcon(const QString &name);
    static AppPicture messenger(const QString &name);
    static AppPicture callStatus(const QString &name, double size);
    static AppPicture device(const QString &name, double size);
    static AppPicture os(const QString &name, double size);
    static AppPicture browser(const QString &name, double size);
    static AppPicture flag(const QString &code);
    // The flag of the country the phone-number mask finds for number (the na picture when none).
    static AppPicture getFlagByPhone(const QString &number);

    // The sixteen call-status names that have a picture of their own.
    static const QStringList &callStatusNames();

    static constexpr const char16_t *imagesPath = u"assets/images/";
};
