/*
 * Builds each ready-made page or small widget of the kit, shows it in a KitWindow and checks its
 * texts, fonts, colours, sizes and reactions to clicks. Children are found by object name, so
 * renaming one in the kit breaks the lookup here. Tests that create a TestLanguage expect
 * translated texts, mostly in square brackets, which tells a looked-up text from one passed
 * through unchanged. Where painting matters the widget is grabbed and its pixels are compared with
 * some tolerance. Many tests also save a screenshot for a person to look at.
 */
#include "kit/buttons/hyperlink_button.h"
#include "kit/list/dummy_icon.h"
#include "kit/list/list_separator.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar_host.h"
#include "kit/notices/top_notification.h"
#include "kit/pages/coming_soon.h"
#include "kit/pages/empty_page.h"
#include "kit/pages/error_page.h"
#include "kit/pages/loading_view.h"
#include "kit/pages/no_data_view.h"
#include "kit/pages/privacy_policy.h"
#include "kit/pages/scroll_bar_widget.h"
#include "kit/pages/simple_page.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/gradient_background.h"
#include "kit_test_support.h"
#include "printers.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// fromRgba() keeps the alpha byte; the QColor constructor that takes a QRgb would ignore it and
// give an opaque colour.
QColor argb(QRgb v)
{
    return QColor::fromRgba(v);
}

// Finds a descendant by type and object name, at any depth. A miss is reported with the name that
// was asked for. It uses EXPECT because the ASSERT macros return without a value and cannot be
// used in a function that returns one.
template<typename T = QLabel>
T *child(QWidget *parent, const char *name)
{
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QWidget *bodyWith(const QString &text)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    auto *label = new QLabel(text, body);
    label->setObjectName(QStringLiteral("bodyText"));
    column->addWidget(label);
    // The stretch takes up the spare height and keeps the label at the top.
    column->addStretch(1);
    return body;
}

} // namespace

TEST(SimplePage, TitleBodyStyleAndTheBackArrowOfAHandler)
{
    // Declared before the window, so the table is in place when the page is built, and English
    // comes back only after the window has been destroyed.
    TestLanguage language;
    KitWindow window;
    int backs = 0;
    auto *page = new SimplePage(bodyWith(QStringLiteral("About this application")),
                                QStringLiteral("Settings"), [&backs] { ++backs; });
    window.show(page);

    QLabel *title = child(page, "simplePageTitle");
    EXPECT_EQ(title->text(), u"[Settings]");
    EXPECT_EQ(title->font().family(), u"Open Sans");
    // QFontInfo reports the font really in use rather than the one asked for, so a pixel of
    // rounding is allowed.
    EXPECT_NEAR(QFontInfo(title->font()).pixelSize(), 20, 1);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), argb(AppColors::black75));
    EXPECT_EQ(page->palette().color(QPalette::Window), QColor(Qt::white));
    QLabel *text = child(page, "bodyText");
    EXPECT_EQ(text->font().family(), u"Open Sans");
    EXPECT_NEAR(QFontInfo(text->font()).pixelSize(), 16, 1);
    EXPECT_EQ(text->palette().color(QPalette::WindowText), argb(AppColors::black75));

    // There is no navigator here, so the handler alone is enough to bring up the arrow.
    ASSERT_TRUE(page->hasBackButton());
    QTest::mouseClick(child<QToolButton>(page, "simplePageBack"), Qt::LeftButton);
    EXPECT_EQ(backs, 1);
    saveScreenshot(window.window(), QStringLiteral("simple_page"));
}

TEST(SimplePage, WithoutAHandlerTheArrowIsTheRoutesOwnBackControl)
{
    KitWindow window;
    auto *navigator = new Navigator;
    navigator->setTransitionDuration(0);
    window.show(navigator);

    // Alone, or as the first route, the page has nothing to go back to: no arrow.
    QWidget standalone;
    // This page lives on the stack and also gets a parent. Locals are destroyed in reverse order,
    // so the page goes first and leaves its parent; declared the other way round, the parent would
    // delete a stack object.
    SimplePage alone(bodyWith(QStringLiteral("x")), QStringLiteral("Alone"));
    alone.setParent(&standalone);
    EXPECT_FALSE(alone.hasBackButton());
    auto *first = new SimplePage(bodyWith(QStringLiteral("first")), QStringLiteral("About"));
    navigator->push(first, QStringLiteral("/about"));
    EXPECT_FALSE(first->hasBackButton());

    // Pushed over another route it shows the arrow, which pops it.
    auto *second = new SimplePage(bodyWith(QStringLiteral("second")), QStringLiteral("Licenses"));
    // Clicking the arrow pops the page, and second dangles once the deletion has run. The guard
    // turns null instead and can still be tested.
    const QPointer<SimplePage> guard(second);
    navigator->push(second, QStringLiteral("/licenses"));
    ASSERT_TRUE(second->hasBackButton());
    saveScreenshot(window.window(), QStringLiteral("simple_page_pushed"));
    QTest::mouseClick(child<QToolButton>(second, "simplePageBack"), Qt::LeftButton);
    EXPECT_EQ(navigator->history(), QStringList{QStringLiteral("/about")});
    flushDeletes();
    EXPECT_TRUE(guard.isNull());
}

TEST(ErrorPage, AlwaysShowsTheSentenceAndReloads)
{
    KitWindow window;
    int reloads = 0;
    // The text handed in is kept and returned by text(), but the label shows the fixed sentence
    // whatever the caller passes.
    auto *page = new ErrorPage(QStringLiteral("Some other text"), [&reloads] { ++reloads; });
    window.show(page);
    QLabel *text = child(page, "errorPageText");
    EXPECT_EQ(text->text(), QString::fromUtf16(ErrorPage::sentence));
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(page->text(), u"Some other text");
    auto *reload = child<QAbstractButton>(page, "errorPageReload");
    EXPECT_EQ(reload->text(), u"Reload");
    EXPECT_TRUE(reload->isEnabled());
    QTest::mouseClick(reload, Qt::LeftButton);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(child(page, "errorPagePicture")->width(), 200);
    saveScreenshot(window.window(), QStringLiteral("error_page"));
}

TEST(Placeholders, TranslateWhatTheyShouldAndNothingElse)
{
    TestLanguage language;
    KitWindow window;

    auto *empty = new EmptyPage(QStringLiteral("Nothing here yet"));
    // The same window is reused for four pages in turn. Every page is checked before the next one
    // takes its place, and its pointer is not used after that.
    window.show(empty);
    EXPECT_EQ(child(empty, "emptyPageText")->text(), u"[Nothing here yet]");
    EXPECT_EQ(empty->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(child(empty, "emptyPagePicture")->width(), 200);
    EXPECT_NEAR(QFontInfo(child(empty, "emptyPageText")->font()).pixelSize(), 12, 1);
    saveScreenshot(window.window(), QStringLiteral("empty_page"));

    auto *error = new ErrorPage(QString(), {});
    window.show(error);
    EXPECT_EQ(child(error, "errorPageText")->text(), u"[An error occurred]");
    EXPECT_EQ(child<QAbstractButton>(error, "errorPageReload")->text(), u"[Reload]");

    // The visitor panel hands in a text of its own: shown as given, in Roboto.
    auto *noData = new NoDataView(QStringLiteral("Nothing here yet"));
    window.show(noData);
    QLabel *noDataText = child(noData, "noDataViewText");
    // EmptyPage showed this same sentence in brackets, so the table does have an entry for it. The
    // plain text here therefore proves that NoDataView does not look it up.
    EXPECT_EQ(noDataText->text(), u"Nothing here yet");
    EXPECT_EQ(QFontInfo(noDataText->font()).family(), u"Roboto");
    saveScreenshot(window.window(), QStringLiteral("no_data_view"));

    auto *soon = new ComingSoon;
    window.show(soon);
    EXPECT_EQ(child(soon, "comingSoonText")->text(), u"[Coming soon]");
    saveScreenshot(window.window(), QStringLiteral("coming_soon"));
}

TEST(LoadingView, AGreenRingThatTurnsOnlyWhileShown)
{
    KitWindow window;
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *loading = new LoadingView(page);
    column->addWidget(loading);
    window.show(page);
    EXPECT_TRUE(loading->isAnimating());
    // The ring is thin, antialiased and turning, so the number of green pixels varies from frame
    // to frame. The test only asks for more than 20 close to the colour.
    EXPECT_GT(countPixels(loading->grab().toImage(), argb(AppColors::green), 10), 20);
    saveScreenshot(window.window(), QStringLiteral("loading_view"));
    // Hiding must stop the animation at once: no events are processed before the next check.
    loading->hide();
    EXPECT_FALSE(loading->isAnimating());
}

TEST(TopNotification, AColouredBarWithWhiteIconAndTranslatedText)
{
    TestLanguage language;
    KitWindow window;
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    // Without the margins cleared the bar would be narrower than the host, and the width check
    // below would fail.
    column->setContentsMargins(0, 0, 0, 0);
    auto *notice = new TopNotification(
        QStringLiteral("Unable to establish connection with PBX servers"),
        QStringLiteral("assets/images/kit/phone_link_off.svg"), argb(0xFFCC561E), page);
    column->addWidget(notice);
    column->addStretch(1);
    window.show(page);

    EXPECT_EQ(notice->width(), window.host()->width());
    QLabel *text = child(notice, "topNotificationText");
    // The translation is shorter than the sentence passed in, so this text can only come from the
    // table.
    EXPECT_EQ(text->text(), u"[No PBX]");
    EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor(Qt::white));
    const QImage image = notice->grab().toImage();
    // A point just inside the corner lies clear of icon and text, so it shows the bare bar colour.
    EXPECT_TRUE(sameRgb(image.pixelColor(2, 2), argb(0xFFCC561E), 1));
    const QImage icon = child(notice, "topNotificationIcon")->grab().toImage();
    // The icon is grabbed by itself, so the white text next to it cannot add to the count.
    EXPECT_GT(countPixels(icon, Qt::white, 10), 30);
    saveScreenshot(window.window(), QStringLiteral("top_notification"));
}

TEST(ListElements, SeparatorFollowsTheWidthAndTheAvatarIsPadded)
{
    KitWindow window(320, 710);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto *separator = new ListSeparator(page);
    auto *avatar = new DummyIcon(page);
    column->addWidget(separator);
    column->addWidget(avatar);
    column->addStretch(1);
    window.show(page);

    EXPECT_EQ(separator->height(), 8);
    // The insets follow the window width: 56 at 400 becomes 56 * 320 / 400 = 44.8 on the left, and
    // 16 becomes 12.8 on the right, which puts the right end at 307.2 for a separator 320 wide.
    EXPECT_NEAR(separator->lineRect().left(), 44.8, 1e-9);
    EXPECT_NEAR(separator->lineRect().right(), separator->width() - 12.8, 1e-9);
    EXPECT_EQ(separator->lineRect().height(), 1);
    window.resize(400, 710);
    // The height does not scale like the insets: it is 8 at width 320 and 16 at 400, where scaling
    // 16 would have given 12.8. KitWindow::resize() processes events, so the new layout is already
    // in force here.
    EXPECT_EQ(separator->height(), 16);
    EXPECT_EQ(separator->lineRect().left(), 56);

    EXPECT_EQ(avatar->size(), QSize(32, 32));
    // The size is compared in device-independent pixels, so the check also holds on a scaled
    // display. A 20 pixel picture in a 32 pixel box leaves 12 pixels of padding in each direction.
    EXPECT_EQ(avatar->pixmap().deviceIndependentSize(), QSizeF(20, 20));
}

TEST(PrivacyPolicy, ThreeLinesWithThePolicyAndMailLinks)
{
    TestLanguage language;
    KitWindow window;
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    auto *notice = new PrivacyPolicy(QStringLiteral("https://www.example.test/privacy-policy/"),
                                     QStringLiteral("dpo@example.test"), page);
    column->addWidget(notice);
    window.show(page);

    EXPECT_EQ(child(notice, "privacyPolicyAccording")->text(), u"[According to] ");
    EXPECT_EQ(child(notice, "privacyPolicyRemoval")->text(), u"[You can request the removal]");
    EXPECT_EQ(child(notice, "privacyPolicyByMail")->text(), u"[by mail] ");
    EXPECT_EQ(child(notice, "privacyPolicyByMail")->palette().color(QPalette::WindowText),
              argb(AppColors::black60));
    auto *policy = child<HyperlinkButton>(notice, "privacyPolicyLink");
    auto *mail = child<HyperlinkButton>(notice, "privacyPolicyMail");
    EXPECT_EQ(policy->title(), u"[Privacy Policy]");
    // The address is shown as given, without brackets, while the policy link's title is
    // translated.
    EXPECT_EQ(mail->title(), u"dpo@example.test");
    // mouseClick() would press the centre by default; this presses close to the top left corner of
    // each link.
    QTest::mouseClick(policy, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(mail, Qt::LeftButton, {}, QPoint(2, 2));
    // The fake opener in KitWindow records the links, so no browser or mail program starts. ASSERT
    // stops the test here if one is missing, because the lines below index the vector.
    ASSERT_EQ(window.opened.size(), 2u);
    EXPECT_EQ(window.opened[0], QUrl(QStringLiteral("https://www.example.test/privacy-policy/")));
    EXPECT_EQ(window.opened[1], QUrl(QStringLiteral("mailto:dpo@example.test")));
    saveScreenshot(window.window(), QStringLiteral("privacy_policy"));
}

TEST(ScrollBarWidget, KeepsItsScrollBarShown)
{
    KitWindow window;
    auto *tall = new QWidget;
    // Far taller than the 710 pixel window, so there is something to scroll. The next test uses a
    // child of 50, which fits.
    tall->setMinimumHeight(2000);
    auto *scroll = new ScrollBarWidget(tall);
    window.show(scroll);
    EXPECT_EQ(scroll->widget(), tall);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

TEST(ScrollBarWidget, ShowsNoScrollBarWhenNothingScrolls)
{
    KitWindow window;
    auto *shortChild = new QWidget;
    shortChild->setMinimumHeight(50);
    auto *scroll = new ScrollBarWidget(shortChild);
    window.show(scroll);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
}

TEST(GradientBackground, GreenFromTheCornersWhiteBetween)
{
    KitWindow window;
    auto *background = new GradientBackground;
    window.show(background);
    const QImage image = background->grab().toImage();
    // The samples lie just inside two opposite corners, where the green should be strongest; the
    // last valid index is the width or height minus 1.
    const QColor bottomRight = image.pixelColor(image.width() - 2, image.height() - 2);
    const QColor topLeft = image.pixelColor(1, 1);
    const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
    // Green dominates near both centres (outside the box at (1.2, 1.2) and (-1.1, -1.1)).
    EXPECT_GT(bottomRight.green(), bottomRight.red() + 40);
    EXPECT_GT(topLeft.green(), topLeft.red() + 40);
    // White has full red and the green corners have little, so more red in the middle means a
    // paler colour there.
    EXPECT_GT(middle.red(), bottomRight.red());
    saveScreenshot(window.window(), QStringLiteral("gradient_background"));
}
