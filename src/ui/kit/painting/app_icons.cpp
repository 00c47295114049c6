/*
 * Turns names from outside, such as statuses, systems, browsers and country codes, into asset
 * paths and wraps them as sized AppPicture values. Each builder normalises its name, picks a file
 * and passes the path from images to _buildPicture. Where names are checked against a known set,
 * an unknown one gets a fallback picture. Popup-menu and settings names are not checked and go
 * into the path as given.
 */
#include "app_icons.h"

#include "phone_mask/phone_number_mask.h"

#include <QRegularExpression>

namespace {
QString images(const QString &name)
{
    // "na" becomes "assets/images/na.svg"; a folder may be part of the name, as in "flags/de".
    return QString::fromUtf16(AppIcons::imagesPath) + name + u".svg";
}

// The first rule whose prefix starts the lower-cased name, else "na".
QString byPrefix(const QString &name,
                 std::initializer_list<std::pair<QStringView, QStringView>> rules)
{
    // The prefixes in the rules must be lower case, since only the name is lowered. The first
    // match wins, so a longer prefix has to stand before a shorter one that it begins with.
    const QString lower = name.toLower();
    for (const auto &[prefix, mapped] : rules)
        if (lower.startsWith(prefix))
            return mapped.toString();
    return QStringLiteral("na");
}
} // namespace

AppPicture AppIcons::_buildPicture(const QString &assetPath, double height,
                                   std::optional<QColor> color, PictureFit fit,
                                   std::optional<double> width)
{
    // AppPicture takes the width before the height, the reverse of this function. An empty width
    // lets the picture's proportions decide it.
    return AppPicture(assetPath, width, height, color, fit);
}

AppPicture AppIcons::popupMenuIcon(const QString &name, double size, const QColor &color)
{
    return _buildPicture(images(u"popup_menu_icons/" + name), size, color);
}

AppPicture AppIcons::getPopupMenuIcon(const QString &name, double size, const QColor &color)
{
    // Same picture as popupMenuIcon; this entry only adds the default size and grey tint.
    return popupMenuIcon(name, size, color);
}

AppPicture AppIcons::settingsIcon(const QString &name)
{
    return _buildPicture(images(u"icons_settings/" + name), 40, QColor(Qt::black));
}

AppPicture AppIcons::messenger(const QString &name)
{
    // Whole names are compared here, not prefixes: "Viber" gives "viber", while "viber 2" falls
    // back to "na".
    const QString lower = name.toLower();
    QString mapped = QStringLiteral("na");
    if (lower == u"facebookmessenger")
        mapped = QStringLiteral("facebook_messenger");
    else if (lower == u"viber" || lower == u"telegram" || lower == u"sms")
        mapped = lower;
    return _buildPicture(images(mapped), 56, std::nullopt, PictureFit::Cover, 56);
}

const QStringList &AppIcons::callStatusNames()
{
    // Entries must be lower case with underscores, the form callStatus produces before it searches
    // this list. Each one also names a file in call_statuses_and_types.
    static const QStringList names = {
        QStringLiteral("answered"),     QStringLiteral("busy"),
        QStringLiteral("calling"),      QStringLiteral("client_no_answer"),
        QStringLiteral("failed"),       QStringLiteral("failed_forbidden_destination"),
        QStringLiteral("in_progress"),  QStringLiteral("incoming"),
        QStringLiteral("internal"),     QStringLiteral("no_answer"),
        QStringLiteral("no_extension"), QStringLiteral("no_forward"),
        QStringLiteral("outgoing"),     QStringLiteral("proper"),
        QStringLiteral("repeated"),     QStringLiteral("voicemail"),
    };
    return names;
}

AppPicture AppIcons::callStatus(const QString &name, double size)
{
    static const QRegularExpression separators(QStringLiteral("[- ]+"));
    QString mapped = name;
    // A run of hyphens and spaces becomes a single underscore, so "No - Answer" ends up as
    // "no_answer".
    mapped.replace(separators, QStringLiteral("_"));
    mapped = mapped.toLower();
    // Unknown statuses show "wrong_extension", not the "na" picture used by the other builders.
    if (!callStatusNames().contains(mapped))
        mapped = QStringLiteral("wrong_extension");
    return _buildPicture(images(u"call_statuses_and_types/" + mapped), size);
}

AppPicture AppIcons::device(const QString &name, double size)
{
    const QString lower = name.toLower();
    // Only these three exact names, in any letter case, have a picture.
    const bool known = lower == u"desktop" || lower == u"mobile" || lower == u"tablet";
    return _buildPicture(images(known ? lower : QStringLiteral("na")), size);
}

AppPicture AppIcons::os(const QString &name, double size)
{
    // Prefixes let version suffixes through: "Windows 10" gives "windows", and both "Mac OS" and
    // "OS X" give "mac".
    return _buildPicture(images(byPrefix(name, {{u"windows", u"windows"},
                                                {u"mac", u"mac"},
                                                {u"os x", u"mac"},
                                                {u"android", u"android"},
                                                {u"ios", u"ios"},
                                                {u"linux", u"linux"}})),
                         size);
}

AppPicture AppIcons::browser(const QString &name, double size)
{
    // Firefox is shown with the Chrome picture; there is no picture of its own.
    return _buildPicture(images(byPrefix(name, {{u"chrome", u"chrome"},
                                                {u"firefox", u"chrome"},
                                                {u"opera", u"opera"},
                                                {u"safari", u"safari"},
                                                {u"edge", u"edge"},
                                                {u"ie", u"ie"}})),
                         size);
}

AppPicture AppIcons::getFlagByPhone(const QString &number)
{
    // No check is needed here, because flag turns an empty or unusable code into the "na" picture.
    return flag(PhoneNumberMask::apply(number).isoCode.toLower());
}

AppPicture AppIcons::flag(const QString &code)
{
    // The code comes from the service (visitor countries); only a two-letter code may become part
    // of an asset path, anything else shows the fallback picture.
    static const QRegularExpression isoCode(QStringLiteral("^[a-z]{2}\\z"));
    const QString lower = code.toLower();
    // "DE" is lowered to "de" and gives flags/de.svg, while "usa", "n/a" and an empty code give
    // "na". The pattern ends in \z because $ would also accept a trailing line break.
    const bool usable = !code.isEmpty() && code != u"n/a" && isoCode.match(lower).hasMatch();
    const QString path = usable ? images(u"flags/" + lower) : images(QStringLiteral("na"));
    // Fill stretches the flag to exactly 20 by 14, so flags of different proportions line up.
    return _buildPicture(path, 14, std::nullopt, PictureFit::Fill, 20);
}
