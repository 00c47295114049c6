/*
 * Checks how names from outside become pictures, how those pictures are sized, tinted and
 * rasterized, and that the assets and fonts behind them are really bundled. The name rules are
 * tested as a table of inputs and expected paths; the presence test then builds pictures straight
 * from paths, past those rules, so a fallback cannot hide a missing file. Rendering is judged by
 * reading pixels back from the pixmaps. The last test asserts nothing and only lays the pictures
 * out on a sheet for viewing.
 */
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_icons.h"
#include "kit_test_support.h"
#include "log_capture.h"
#include "printers.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <gtest/gtest.h>

namespace {
// The name may include a subfolder: "flags/ua" gives "assets/images/flags/ua.svg".
QString images(const char *name)
{
    return u"assets/images/" + QString::fromLatin1(name) + u".svg";
}
} // namespace

TEST(AppIcons, NameRulesPickTheAsset)
{
    // One case: the picture is already built when the row is made, and the loop below compares its
    // path and names the row in a failure.
    struct Row
    {
        const char *what;
        AppPicture picture;
        QString path;
    };
    // The rows pin down rules that are easy to break. In a status, a run of blanks and hyphens
    // becomes one underscore, so "failed - forbidden  destination" gives
    // failed_forbidden_destination, and an unknown status falls back to wrong_extension instead of
    // na. Systems match from the start of the text: "Windows 10" is found, "GNU/Linux" is not. A
    // flag code must be checked as a whole before it enters a path; a pattern ending in $ could
    // still let "ua" plus a newline through.
    const std::vector<Row> rows = {
        {"messenger any case", AppIcons::messenger(QStringLiteral("FacebookMessenger")),
         images("facebook_messenger")},
        {"messenger viber", AppIcons::messenger(QStringLiteral("Viber")), images("viber")},
        {"messenger sms", AppIcons::messenger(QStringLiteral("sms")), images("sms")},
        {"messenger unknown", AppIcons::messenger(QStringLiteral("whatsapp")), images("na")},
        {"messenger near miss", AppIcons::messenger(QStringLiteral("facebook messenger")),
         images("na")},
        {"status hyphen and blank", AppIcons::callStatus(QStringLiteral("Client no-answer"), 24),
         images("call_statuses_and_types/client_no_answer")},
        {"status runs of separators",
         AppIcons::callStatus(QStringLiteral("failed - forbidden  destination"), 24),
         images("call_statuses_and_types/failed_forbidden_destination")},
        {"status capitals", AppIcons::callStatus(QStringLiteral("FAILED"), 24),
         images("call_statuses_and_types/failed")},
        {"status unknown", AppIcons::callStatus(QStringLiteral("lost"), 24),
         images("call_statuses_and_types/wrong_extension")},
        {"device capital", AppIcons::device(QStringLiteral("Desktop"), 20), images("desktop")},
        {"device unknown", AppIcons::device(QStringLiteral("watch"), 20), images("na")},
        {"os windows 10", AppIcons::os(QStringLiteral("Windows 10"), 20), images("windows")},
        {"os mac os x", AppIcons::os(QStringLiteral("Mac OS X"), 20), images("mac")},
        {"os x", AppIcons::os(QStringLiteral("OS X 10.15"), 20), images("mac")},
        {"os ios", AppIcons::os(QStringLiteral("iOS 17"), 20), images("ios")},
        {"os linux", AppIcons::os(QStringLiteral("Linux"), 20), images("linux")},
        {"os prefix only", AppIcons::os(QStringLiteral("GNU/Linux"), 20), images("na")},
        {"browser firefox shows chrome", AppIcons::browser(QStringLiteral("Firefox 120"), 20),
         images("chrome")},
        {"browser edge", AppIcons::browser(QStringLiteral("Edge"), 20), images("edge")},
        {"browser ie", AppIcons::browser(QStringLiteral("IE 11"), 20), images("ie")},
        {"browser unknown", AppIcons::browser(QStringLiteral("Vivaldi"), 20), images("na")},
        {"flag upper case", AppIcons::flag(QStringLiteral("UA")), images("flags/ua")},
        {"flag empty", AppIcons::flag(QString()), images("na")},
        {"flag n/a", AppIcons::flag(QStringLiteral("n/a")), images("na")},
        // "N/A" is not the fallback text; it is no code either, so it cannot name a file.
        {"flag N/A", AppIcons::flag(QStringLiteral("N/A")), images("na")},
        {"flag path from outside", AppIcons::flag(QStringLiteral("../../kit/arrow_back")),
         images("na")},
        {"flag trailing newline", AppIcons::flag(QStringLiteral("ua\n")), images("na")},
        {"flag by phone ua", AppIcons::getFlagByPhone(QStringLiteral("+380 50 111 22 33")),
         images("flags/ua")},
        {"flag by phone pl", AppIcons::getFlagByPhone(QStringLiteral("48221234567")),
         images("flags/pl")},
        {"flag by phone unknown", AppIcons::getFlagByPhone(QStringLiteral("999")), images("na")},
        {"flag by phone empty", AppIcons::getFlagByPhone(QString()), images("na")},
        {"popup menu", AppIcons::getPopupMenuIcon(QStringLiteral("sendToCRM")),
         images("popup_menu_icons/sendToCRM")},
        {"settings", AppIcons::settingsIcon(QStringLiteral("powerDialer")),
         images("icons_settings/powerDialer")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.picture.assetPath, row.path);
        // The path proves the naming rule, this proves that the path leads to a usable picture; a
        // misspelled asset name in both rule and table would pass the first check alone.
        EXPECT_TRUE(row.picture.isValid());
    }
}

TEST(AppIcons, SizesTintsAndFits)
{
    const AppPicture menu = AppIcons::getPopupMenuIcon(QStringLiteral("call"));
    EXPECT_EQ(menu.size(), QSizeF(28, 28));
    EXPECT_EQ(menu.color, QColor::fromRgba(AppColors::grey));
    const AppPicture settings = AppIcons::settingsIcon(QStringLiteral("settings"));
    EXPECT_EQ(settings.size(), QSizeF(40, 40));
    EXPECT_EQ(settings.color, QColor(Qt::black));
    EXPECT_EQ(AppIcons::messenger(QStringLiteral("telegram")).size(), QSizeF(56, 56));
    EXPECT_EQ(AppIcons::callStatus(QStringLiteral("busy"), 18).size(), QSizeF(18, 18));
    const AppPicture flag = AppIcons::flag(QStringLiteral("ua"));
    EXPECT_EQ(flag.size(), QSizeF(20, 14));
    // Keeping the 4:3 shape at a height of 14 would give a width of only about 18.7, leaving part
    // of the 20 uncovered, hence Fill.
    EXPECT_EQ(flag.fit, PictureFit::Fill);

    // A tinted picture is painted in its colour alone (source-in).
    const QImage tinted = menu.pixmap().toImage();
    int painted = 0;
    for (int y = 0; y < tinted.height(); ++y)
        for (int x = 0; x < tinted.width(); ++x) {
            const QColor c = tinted.pixelColor(x, y);
            if (c.alpha() < 200) // edges: un-premultiplying a faint pixel is not exact
                continue;
            ++painted;
            // ASSERT stops at the first wrong pixel; EXPECT could report hundreds for one wrong
            // tint.
            ASSERT_TRUE(sameRgb(c, QColor::fromRgba(AppColors::grey), 2)) << x << "," << y;
        }
    // Without this count an empty image would pass, because the loop skips transparent pixels and
    // would have compared nothing.
    EXPECT_GT(painted, 50);

    // An untinted one keeps its own colours: the green badge with its white sign.
    const QImage own = AppIcons::callStatus(QStringLiteral("answered"), 48).pixmap().toImage();
    EXPECT_GT(countPixels(own, QColor::fromRgba(AppColors::green)), 500);
    EXPECT_GT(countPixels(own, Qt::white), 50);

    // Fill stretches the 4:3 flag into 20 x 14: blue above, yellow below, edge to edge.
    const QImage ua = flag.pixmap().toImage();
    ASSERT_EQ(ua.size(), QSize(20, 14));
    // The two probes lie one pixel in from the left and right edges, in the upper and lower half,
    // so an unfilled side or a flipped picture shows up. The limits are loose because only the
    // dominant channels matter, not the exact shades.
    EXPECT_LT(ua.pixelColor(1, 2).red(), 60);
    EXPECT_GT(ua.pixelColor(1, 2).blue(), 120);
    EXPECT_GT(ua.pixelColor(18, 12).red(), 200);
    EXPECT_LT(ua.pixelColor(18, 12).blue(), 60);

    // Twice the pixels for a high-density screen, the same logical size.
    const QPixmap dense = flag.pixmap(2.0);
    // size() counts device pixels, 20 x 2 by 14 x 2; dividing by the pixmap's ratio gives back the
    // 20 x 14 that layouts work with.
    EXPECT_EQ(dense.size(), QSize(40, 28));
    EXPECT_EQ(dense.deviceIndependentSize(), QSizeF(20, 14));
}

TEST(AppIcons, EveryPictureTheScreensAskForIsThere)
{
    const char *const ownNames[] = {
        // popup menu
        "popup_menu_icons/about_us_core", "popup_menu_icons/add_contact",
        "popup_menu_icons/add_to_contact", "popup_menu_icons/call",
        "popup_menu_icons/contact_information", "popup_menu_icons/copy", "popup_menu_icons/delete",
        "popup_menu_icons/edit", "popup_menu_icons/exit_core", "popup_menu_icons/vantrel_info",
        "popup_menu_icons/send_message", "popup_menu_icons/settings_core",
        "popup_menu_icons/support_core", "popup_menu_icons/transfer_call",
        "popup_menu_icons/transfer_dialog", "popup_menu_icons/sendToCRM",
        // settings
        "icons_settings/settings", "icons_settings/notification", "icons_settings/vantrel",
        "icons_settings/call_history", "icons_settings/phone", "icons_settings/powerDialer",
        // shared pictures
        "facebook_messenger", "viber", "telegram", "sms", "desktop", "mobile", "tablet", "windows",
        "mac", "android", "ios", "linux", "chrome", "opera", "safari", "edge", "ie", "na",
        // mascot and the kit's own
        "mibo/Mibo9", "mibo/mibo_qa", "mibo/mibo_doesnt_know", "kit/arrow_back",
        "kit/phone_link_off", "kit/mic_off"};
    QStringList names;
    for (const char *name : ownNames)
        names << QString::fromLatin1(name);
    // These names come from AppIcons itself, so a status added there is checked here without
    // touching the list above.
    for (const QString &status : AppIcons::callStatusNames())
        names << u"call_statuses_and_types/" + status;
    names << QStringLiteral("call_statuses_and_types/wrong_extension");
    for (int digit = 0; digit <= 9; ++digit)
        names << u"user/user_" + QString::number(digit);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // Built from the bare path on purpose: asking AppIcons could return the fallback picture,
        // which is valid as well.
        EXPECT_TRUE(AppPicture(u"assets/images/" + name + u".svg").isValid());
    }
    // Asset names are case-sensitive: the empty page's mascot is not the splash's.
    LogCapture logs;
    EXPECT_FALSE(AppPicture(QStringLiteral("assets/images/mibo/mibo9.svg")).isValid());

    // A flag for every two-letter country code Qt knows.
    int flags = 0;
    // Starts at 1 because 0 is AnyTerritory, which is no country; LastTerritory itself is
    // included.
    for (int t = 1; t <= int(QLocale::LastTerritory); ++t) {
        const QString code = QLocale::territoryToCode(QLocale::Territory(t));
        // XK (Kosovo) and EA/IC/DG/CP/EZ/QO/XA/XB are user-assigned or reserved, not ISO codes.
        static const QString notIso = QStringLiteral("XK EA IC DG CP EZ QO XA XB AC TA UN CQ");
        // The length test drops empty codes and numeric region codes such as 419. The substring
        // search is exact for two letters, since blanks separate the entries and no match can span
        // two of them.
        if (code.size() != 2 || notIso.contains(code))
            continue;
        SCOPED_TRACE(code.toStdString());
        const AppPicture flag = AppIcons::flag(code);
        // Needed beside isValid(), because a code that flag() rejects yields the na picture, which
        // is valid too.
        EXPECT_NE(flag.assetPath, images("na"));
        EXPECT_TRUE(flag.isValid());
        ++flags;
    }
    // Guards against a loop that skipped nearly everything and so passed without checking much.
    EXPECT_GT(flags, 240);
}

TEST(AppFonts, TheBundledFamiliesAreRegistered)
{
    // Runs before the family list is read, so that the list can include the bundled fonts.
    EXPECT_TRUE(ensureAppFontsLoaded());
    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains(QStringLiteral("Open Sans")));
    EXPECT_TRUE(families.contains(QStringLiteral("Roboto")));
    // QFontInfo tells which font was really resolved, while QFont would only repeat the requested
    // name even if a substitute were used.
    EXPECT_EQ(QFontInfo(appFont(QStringLiteral("Roboto"), 14)).family(), u"Roboto");
}

// A sheet of every own picture, for a person to look at.
TEST(AppIcons, ContactSheet)
{
    QWidget sheet;
    QPalette pal = sheet.palette();
    pal.setColor(QPalette::Window, Qt::white);
    sheet.setPalette(pal);
    // Without auto fill the widget would not paint the white Window colour set in its palette.
    sheet.setAutoFillBackground(true);
    auto *grid = new QGridLayout(&sheet);
    int i = 0;
    QDirIterator it(QStringLiteral(":/assets/images"), {QStringLiteral("*.svg")}, QDir::Files,
                    QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext()) {
        // Drops the leading ":/", turning ":/assets/images/na.svg" into "assets/images/na.svg",
        // the form AppPicture is given elsewhere.
        const QString path = it.next().mid(2);
        // Four flags stand for the whole folder, which would otherwise swamp the sheet with more
        // than 240 pictures.
        if (!path.contains(u"/flags/") || path.endsWith(u"/ua.svg") || path.endsWith(u"/pl.svg")
            || path.endsWith(u"/bg.svg") || path.endsWith(u"/gb.svg"))
            paths << path;
    }
    // The iterator promises no order; sorting keeps each picture's place stable between runs while
    // the set is unchanged.
    paths.sort();
    for (const QString &path : paths) {
        const bool big = path.contains(u"/mibo/");
        QLabel *label = AppPicture(path, std::nullopt, big ? 96.0 : 40.0).label(&sheet);
        label->setToolTip(path);
        // Ten to a row: picture 23 lands in row 2, column 3, both counted from 0.
        grid->addWidget(label, i / 10, i % 10);
        ++i;
    }
    sheet.resize(sheet.sizeHint());
    saveScreenshot(&sheet, QStringLiteral("app_icons"));
}
