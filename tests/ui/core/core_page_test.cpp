/*
 * Drives the main page with fake state holders and checks what it draws and which events it adds.
 * A test pushes a state, the page redraws from it, and the page's own wishes, such as a change of
 * tab, end up in the fake's event record. The fake never acts on those events, so a test has to
 * answer them itself, which answerNavigation() does for navigation. The usual order is build(),
 * answerNavigation(), a push or a click, then the checks. The language, the app config and the
 * animation times outlive a single test, so the fixture sets or restores them.
 */
#include "../kit/kit_test_support.h"
#include "about/about_view.h"
#include "config/app_config.h"
#include "core/core_header_view.h"
#include "core/core_modals.h"
#include "core/core_navigation_bar.h"
#include "core/core_navigation_menu.h"
#include "core/core_notifications_view.h"
#include "core/core_page.h"
#include "core/core_top_menu.h"
#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar.h"
#include "kit/notices/snack_bar_host.h"
#include "kit/overlays/modal_overlay.h"
#include "kit/pages/coming_soon.h"
#include "scripted_bloc.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using FakeCore = ScriptedBloc<CoreEvent, CoreState, CoreScreenSizeChangedEvent>;
using FakeVoIP = ScriptedBloc<VoIPEvent, VoIPState, TickCallVoipEvent>;

// The version check time is fixed rather than taken from the clock, so tests can move it by a
// known step.
CoreState startState(const QString &lang = QStringLiteral("en"))
{
    CoreState s;
    s.pageTitle = QStringLiteral("Dialer");
    s.navigationIndex = 2;
    s.profileName = QStringLiteral("manager1");
    s.lang = lang;
    s.lastCheckVersionTime = QDateTime(QDate(2026, 1, 1), QTime(9, 0));
    return s;
}

// The ASSERT leaves only this helper, so after a null widget the test itself goes on with a
// failure recorded.
void click(QWidget *w, QPoint at = {})
{
    ASSERT_NE(w, nullptr);
    // QPoint(0, 0) counts as null, so a click at the exact top left corner cannot be asked for: it
    // goes to the centre.
    if (at.isNull())
        at = w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
}

// The main page in a navigator in a phone-sized window, over scripted state holders.
class CorePageTest : public ::testing::Test
{
public:
    // GoogleTest creates the fixture without arguments, so TEST_F tests get 400 by 710 in English.
    // Other sizes and languages need a subclass that passes them on.
    explicit CorePageTest(int width = 400, int height = 710, const QString &lang = u"en"_qs)
        : window(width, height)
        , core(startState(lang))
        , voip(VoIPState{})
    {
        // The config is shared by the whole process, so a stage that is already there is kept.
        if (!appConfig->hasStage())
            appConfig->ensureInitialized(std::make_shared<SandboxStage>());
        // These times are static. At zero, banners and the update sheet need no waiting before
        // they are checked or captured.
        CoreNotificationsView::fadeInMs = 0;
        CoreNotificationsView::fadeOutMs = 0;
        NeedToUpdateNotificationModal::slideMs = 0;
    }
    ~CorePageTest() override
    {
        // The translator is shared too: without this, a test that ends in Ukrainian would break
        // the English texts expected by the next one.
        translator->setLanguage(QStringLiteral("en"));
    }

    // Call it once per test, before using page or navigator. States pushed earlier are already
    // current when the page is created, which lets a test choose the first state the page sees.
    void build(bool debugMode = false)
    {
        CorePage::Hooks hooks;
        hooks.logout = [this] { ++logouts; };
        hooks.finalClose = [this] { ++finalCloses; };
        hooks.debugMode = debugMode;
        navigator = new Navigator;
        // With no transition, a pushed or popped route can be checked right away.
        navigator->setTransitionDuration(0);
        page = new CorePage(core, voip, hooks);
        navigator->push(page, QStringLiteral("/core"));
        window.show(navigator);
        settle();
    }

    void settle()
    {
        // One turn of the loop can queue work for the next. These four turns and the two in
        // core.settle() let such chains run out.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        core.settle();
    }

    // Takes the navigation events the page added and answers them as the state holder does.
    void answerNavigation()
    {
        settle();
        const auto navs = core.of<NavigatePageCoreEvent>();
        // With no request recorded, the state and the record stay as they were, so the call is
        // then just a settle().
        if (navs.empty())
            return;
        CoreState s = core.state();
        // Only the last request counts: after requests for 0 and then 2, the state goes straight
        // to 2 and never holds 0.
        s.navigationIndex = navs.back().index;
        s.pageTitle = CoreNavigationMenu::getItemByNavigationIndex(s.navigationIndex).title;
        // Drops the whole record, not just the navigation events. It happens before the push, so
        // whatever the page adds in reply to the new state can still be checked.
        core.events.clear();
        core.push(s);
        settle();
    }

    // Starts from a copy of the current state, so fields the change does not touch keep the values
    // of earlier pushes.
    CoreState with(const std::function<void(CoreState &)> &change) const
    {
        CoreState s = core.state();
        change(s);
        return s;
    }
    VoIPState withVoIP(const std::function<void(VoIPState &)> &change) const
    {
        VoIPState s = voip.state();
        change(s);
        return s;
    }

    ModalOverlay *topOverlay() const
    {
        const auto open = ModalOverlay::openOverlays(window.window());
        return open.isEmpty() ? nullptr : open.back();
    }

    KitWindow window;
    FakeCore core;
    FakeVoIP voip;
    // Both pointers are null until build().
    Navigator *navigator = nullptr;
    CorePage *page = nullptr;
    int logouts = 0;
    int finalCloses = 0;
};

// --- Header, tabs and navigation -------------------------------------------------------------

TEST_F(CorePageTest, OpensOnTheDialerTabAndTakesTheLanguageThroughTabZero)
{
    build();
    // The first state sets the language, then goes through tab 0 to the dialer.
    const auto navs = core.of<NavigatePageCoreEvent>();
    // Both requests are still in the record because the fake does not act on them.
    ASSERT_EQ(navs.size(), 2u);
    EXPECT_EQ(navs[0].index, 0);
    EXPECT_EQ(navs[1].index, 2);
    answerNavigation();
    EXPECT_EQ(page->header()->title(), u"Dialer");
    EXPECT_TRUE(page->navigationBar()->tab(2)->isActive());
    EXPECT_FALSE(page->navigationBar()->tab(0)->isActive());
    // Tab 2 shows the coming-soon page until the dialer is built; tab 0 was never built.
    EXPECT_NE(qobject_cast<ComingSoon *>(page->navigationFragment()->currentPage()), nullptr);
    // answerNavigation() answered only the request for 2, so index 0 never became current and its
    // page was not needed.
    EXPECT_EQ(page->navigationFragment()->page(0), nullptr);
    EXPECT_EQ(page->header()->height(), 50);
}

TEST_F(CorePageTest, ATapOnATabAsksForItAndTheTitleFollows)
{
    build();
    answerNavigation();
    click(page->navigationBar()->tab(4));
    settle();
    // The start-up requests were cleared by answerNavigation(), so the single event left comes
    // from the tap.
    ASSERT_EQ(core.of<NavigatePageCoreEvent>().size(), 1u);
    EXPECT_EQ(core.of<NavigatePageCoreEvent>()[0].index, 4);
    answerNavigation();
    EXPECT_EQ(page->header()->title(), u"Contact book");
    EXPECT_TRUE(page->navigationBar()->tab(4)->isActive());
    EXPECT_EQ(page->navigationBar()->tab(4)->toolTip(), u"Contact book");
}

// Visits tab 1 three times, with other tabs in between, and expects a single build and the same
// widget each time.
TEST_F(CorePageTest, TabPagesAreBuiltOnceAndKeptPerIndex)
{
    int built = 0;
    // QPointer turns null if the widget is destroyed, so the later ASSERT also catches a page that
    // was deleted and built again.
    QPointer<QWidget> first;
    build();
    // The builder can still be set after build(), since the page opens on tab 2 and tab 1 has not
    // been shown yet.
    page->setTabBuilder(1, [&](QWidget *) {
        ++built;
        auto *w = new QLabel(QStringLiteral("history"));
        w->setObjectName(QStringLiteral("historyPage"));
        return w;
    });
    answerNavigation();
    for (int index : {1, 2, 1, 3, 1}) {
        core.push(with([&](CoreState &s) { s.navigationIndex = index; }));
        settle();
        if (index == 1 && !first)
            first = page->navigationFragment()->currentPage();
    }
    EXPECT_EQ(built, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(page->navigationFragment()->currentPage(), first.data());
    EXPECT_EQ(first->objectName(), u"historyPage");
}

// An empty shown text means that no badge is expected.
struct BadgeRow
{
    const char *name;
    int count;
    QString shown;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row. Failures then print the name instead of raw bytes.
void PrintTo(const BadgeRow &row, std::ostream *os) { *os << row.name; }

class CoreBadge : public CorePageTest, public ::testing::WithParamInterface<BadgeRow>
{};

TEST_P(CoreBadge, TheMessengerTabShowsEveryDigit)
{
    build();
    answerNavigation();
    core.push(with([](CoreState &s) {
        // The key is the tab's index. A count of 128 must read "128", not a shortened form.
        s.navigationMenuNotifyValues = {{0, GetParam().count}};
    }));
    EXPECT_EQ(page->navigationBar()->tab(0)->badgeText(), GetParam().shown);
    const QImage bar = renderAlone(page->navigationBar()->tab(0));
    const int red = countPixels(bar, QColor::fromRgba(CoreNavigationTab::badgeColor), 10);
    if (GetParam().shown.isEmpty())
        EXPECT_EQ(red, 0);
    else
        EXPECT_GT(red, 30);
    if (GetParam().count == 12)
        saveScreenshot(window.window(), QStringLiteral("core_page_badge_12"));
}

INSTANTIATE_TEST_SUITE_P(, CoreBadge,
                         ::testing::Values(BadgeRow{"none", 0, QString()},
                                           BadgeRow{"one", 1, u"1"_qs},
                                           BadgeRow{"twelve", 12, u"12"_qs},
                                           BadgeRow{"hundreds", 128, u"128"_qs}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CorePageTest, AnotherLanguageRetranslatesTheHeaderTabsAndPagesAndShowsTheDialer)
{
    build();
    answerNavigation();
    // This state comes from the test and not from a request, so the answerNavigation() below has
    // nothing to answer and only settles. Tab 4 is current when the language changes.
    core.push(with([](CoreState &s) { s.navigationIndex = 4; }));
    answerNavigation();
    core.push(with([](CoreState &s) { s.lang = QStringLiteral("uk"); }));
    const auto navs = core.of<NavigatePageCoreEvent>();
    ASSERT_EQ(navs.size(), 2u);
    EXPECT_EQ(navs[0].index, 0);
    EXPECT_EQ(navs[1].index, 2);
    answerNavigation();
    EXPECT_EQ(translator->language(), u"uk");
    EXPECT_EQ(page->header()->title(), i18n("Dialer"));
    // Without this line the check above would also pass if the title had stayed in English.
    EXPECT_NE(page->header()->title(), u"Dialer");
    EXPECT_EQ(page->navigationBar()->tab(1)->toolTip(), i18n("Call History"));
    // The page of tab 2 was first shown in English, so its label shows whether pages follow the
    // language as well.
    auto *soon = page->navigationFragment()->currentPage()->findChild<QLabel *>(
        QStringLiteral("comingSoonText"));
    ASSERT_NE(soon, nullptr);
    EXPECT_EQ(soon->text(), i18n("coming_soon"));
}

// --- The status menu -------------------------------------------------------------------------

struct StatusRow
{
    const char *name;
    AppStatus status;
    QRgb colour;
    // The English key, looked up through i18n() before it is compared.
    const char *text;
};
void PrintTo(const StatusRow &row, std::ostream *os) { *os << row.name; }

class CoreStatus : public CorePageTest, public ::testing::WithParamInterface<StatusRow>
{};

// The 1h and all-day rows share one orange, so the colour alone cannot tell them apart. With dnd1h
// set, the dnd1d circle must therefore be grey.
TEST_P(CoreStatus, TheRingTheProfileTextAndTheCurrentCircleTakeTheStatusColour)
{
    build();
    answerNavigation();
    core.push(with([](CoreState &s) { s.appStatus = GetParam().status; }));
    const QColor colour = QColor::fromRgba(GetParam().colour);
    EXPECT_GT(countPixels(renderAlone(page->header()->statusButton()), colour, 12), 40);

    page->openMenu();
    ASSERT_NE(page->menuPopup(), nullptr);
    auto *menu = page->menuPopup()->menu();
    auto *statusText = menu->findChild<QLabel *>(QStringLiteral("menuProfileStatus"));
    ASSERT_NE(statusText, nullptr);
    EXPECT_EQ(statusText->text(), i18n(GetParam().text));
    EXPECT_EQ(statusText->palette().color(QPalette::WindowText), colour);
    int coloured = 0;
    for (const CoreTopMenuSwitchItem &item : CoreTopMenu::_switchItems()) {
        auto *row = menu->findChild<QWidget *>(u"menuItem_" + item.key);
        ASSERT_NE(row, nullptr);
        const QColor circle = row->findChild<QWidget *>(QStringLiteral("menuItemCircle"))
                                  ->property("colour")
                                  .value<QColor>();
        if (item.status == GetParam().status) {
            EXPECT_EQ(circle, colour) << item.key.toStdString();
            ++coloured;
        } else {
            EXPECT_EQ(circle, QColor::fromRgba(0xFF979797)) << item.key.toStdString();
        }
    }
    // Guards the loop: if no item had the current status, the comparisons above would pass with
    // every circle grey.
    EXPECT_EQ(coloured, 1);
}

INSTANTIATE_TEST_SUITE_P(
    , CoreStatus,
    ::testing::Values(StatusRow{"online", AppStatus::online, 0xFF4BAE50, "Online"},
                      StatusRow{"dnd1h", AppStatus::dnd1h, 0xFFF2994A, "Do not disturb 1h"},
                      StatusRow{"dnd1d", AppStatus::dnd1d, 0xFFF2994A, "Do not disturb all day"},
                      StatusRow{"dnd", AppStatus::dnd, 0xFFEB5757, "Do not disturb"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CorePageTest, TheMenuListsItsEntriesAndDebugOnlyInDebugMode)
{
    build(false);
    answerNavigation();
    click(page->header()->statusButton());
    ASSERT_NE(page->menuPopup(), nullptr);
    // The comparison covers the order as well, and fails if "Debug" turns up here.
    EXPECT_EQ(page->menuPopup()->menu()->keys(),
              (QStringList{u"online"_qs, u"dnd1h"_qs, u"dnd1d"_qs, u"dnd"_qs, u"Settings"_qs,
                           u"Support"_qs, u"About"_qs, u"Logout"_qs}));
    EXPECT_EQ(page->menuPopup()->menu()->width(), 250);
    saveScreenshot(window.window(), QStringLiteral("core_page_menu_open"));
    // A click outside closes it.
    click(page->menuPopup(), QPoint(390, 600));
    flushDeletes();
    EXPECT_EQ(page->menuPopup(), nullptr);
}

TEST_F(CorePageTest, DebugModeAddsTheDebugEntry)
{
    build(true);
    page->openMenu();
    EXPECT_EQ(page->menuPopup()->menu()->keys().back(), u"Debug");
    // Chosen by key, without a click, so this checks the action and not the row's mouse handling.
    page->onMenuChosen(QStringLiteral("Debug"));
    EXPECT_EQ(navigator->topRouteName(), u"DebugView");
}

TEST_F(CorePageTest, MenuEntriesDoTheirActions)
{
    build();
    answerNavigation();
    // Opens the menu afresh for each key, because choosing an entry closes it. An ASSERT in here
    // ends only the lambda, not the test.
    auto choose = [&](const QString &key) {
        page->openMenu();
        ASSERT_NE(page->menuPopup(), nullptr);
        click(page->menuPopup()->menu()->findChild<QWidget *>(u"menuItem_" + key));
        settle();
        flushDeletes();
        EXPECT_EQ(page->menuPopup(), nullptr) << key.toStdString();
    };
    choose(QStringLiteral("dnd1h"));
    ASSERT_EQ(core.of<UserSetAppStatusCoreEvent>().size(), 1u);
    EXPECT_EQ(core.of<UserSetAppStatusCoreEvent>()[0].status, AppStatus::dnd1h);

    choose(QStringLiteral("Support"));
    ASSERT_EQ(window.opened.size(), 1u);
    EXPECT_EQ(window.opened[0].toString(), appConfig->stage().webSite + u"/#chat_link");

    choose(QStringLiteral("Logout"));
    // Logout only calls the hook, which counts here. The page stays in place, so the test can go
    // on with the next entries.
    EXPECT_EQ(logouts, 1);

    choose(QStringLiteral("About"));
    EXPECT_EQ(navigator->topRouteName(), QString::fromUtf16(AboutView::routeName));
    // Takes the test back to the main page, whose menu the next choice needs.
    navigator->pop();
    choose(QStringLiteral("Settings"));
    EXPECT_EQ(navigator->topRouteName(), u"SettingsView");
    EXPECT_NE(navigator->topPage()->findChild<ComingSoon *>(), nullptr);
    navigator->pop();
    // "Debug" outside debug mode does nothing even when asked for by its key.
    page->onMenuChosen(QStringLiteral("Debug"));
    EXPECT_EQ(navigator->topRouteName(), u"/core");
}

TEST_F(CorePageTest, AProfileNameWithMarkupIsShownAsPlainTextOnOneLine)
{
    // Pushed before build(), so the page meets this name in its first state.
    core.push(with([](CoreState &s) {
        s.profileName = QStringLiteral("<b>Bold</b>\n<img src=x> Oleksandra Kostiantynivna");
    }));
    build();
    answerNavigation();
    page->openMenu();
    auto *name = page->menuPopup()->menu()->findChild<QLabel *>(
        QStringLiteral("menuProfileName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    // The line break between the two tags has become a space, and the tags are shown as typed.
    EXPECT_TRUE(name->text().startsWith(u"<b>Bold</b> <img"));
    EXPECT_FALSE(name->text().contains(u'\n'));
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), CoreTopMenu::profileNameWidth);
    // U+2026 is the ellipsis: the name is too long for its width and has to be cut at the end.
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026)));
    saveScreenshot(window.window(), QStringLiteral("core_page_menu_markup_name"));
}

// --- Screens at the window's limits and in another language ----------------------------------

struct LookRow
{
    const char *name;
    int width;
    int height;
    const char *lang;
};
void PrintTo(const LookRow &row, std::ostream *os) { *os << row.name; }

// Does not derive from CorePageTest, because the window's size and language come from the row. The
// test makes its own fixture object instead.
class CoreLook : public ::testing::TestWithParam<LookRow>
{};

TEST_P(CoreLook, HeaderMenuBannersAndDialogsFit)
{
    struct Page : CorePageTest
    {
        // GoogleTest does not run this object, so SetUp() and TearDown() would not be called on
        // it. It works because CorePageTest does its preparing and restoring in the constructor
        // and destructor.
        Page(const LookRow &r) : CorePageTest(r.width, r.height, QString::fromUtf8(r.lang)) {}
        // Pure virtual in testing::Test, so it needs a body before an object can be created.
        void TestBody() override {}
    } t(GetParam());
    const QString suffix = QString::fromUtf8(GetParam().name);
    t.build();
    t.answerNavigation();
    // A lost transport and a new major version are set together, so the notifications area is
    // measured under both conditions.
    t.voip.push(t.withVoIP([](VoIPState &s) {
        s.kamailioTransportStatus = KamailioTransportStatus::disconnected;
    }));
    t.core.push(t.with([](CoreState &s) {
        s.newVersionSeverity = NewVersionSeverity::major;
        s.mediaDeviceAccessError = false;
        s.navigationMenuNotifyValues = {{0, 7}};
    }));
    // Every text of the header row and of the banner fits its width.
    auto *title = t.page->header()->findChild<QLabel *>(QStringLiteral("coreHeaderTitle"));
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width())
        << title->text().toStdString();
    EXPECT_GE(t.page->notifications()->height(),
              t.page->notifications()->banner(CoreNotificationsView::versionBanner)
                  ->heightForWidth(t.page->width()));
    saveScreenshot(t.window.window(), u"core_page_" + suffix);

    t.page->openMenu();
    auto *menu = t.page->menuPopup()->menu();
    EXPECT_LE(menu->geometry().right(), t.window.window()->width());
    // heightForWidth() gives the height the wrapped title needs at its real width; a lower label
    // would cut off its last line.
    for (auto *label : menu->findChildren<QLabel *>(QStringLiteral("menuItemTitle")))
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << label->text().toStdString();
    saveScreenshot(t.window.window(), u"core_page_menu_" + suffix);
    t.page->menuPopup()->dismiss();
    flushDeletes();

    // The close confirmation over the lost-connection dialog.
    t.core.push(t.with([](CoreState &s) { s.isInternetAvailable = false; }));
    t.settle();
    saveScreenshot(t.window.window(), u"core_lost_connection_" + suffix);
    // with() keeps isInternetAvailable false from the push before, so the confirmation has to open
    // while the connection is still lost.
    t.core.push(t.with([](CoreState &s) { s.closeWindows = true; }));
    t.settle();
    ASSERT_NE(t.page->closeAppHost()->dialog(), nullptr);
    auto *dialog = t.page->closeAppHost()->dialog()->content();
    EXPECT_LE(dialog->geometry().right(), t.window.window()->width());
    EXPECT_GE(dialog->height(), dialog->heightForWidth(dialog->width()));
    saveScreenshot(t.window.window(), u"core_close_confirmation_" + suffix);
    // Undoes both dialog conditions in the same state that raises the severity. The check time
    // moves from 09:00 to 10:00, so the state also carries a later version check.
    t.core.push(t.with([](CoreState &s) {
        s.closeWindows = false;
        s.isInternetAvailable = true;
        s.newVersionSeverity = NewVersionSeverity::critical;
        s.lastCheckVersionTime = s.lastCheckVersionTime.addSecs(3600);
    }));
    t.settle();
    flushDeletes();
    ASSERT_NE(t.page->updateHost()->sheet(), nullptr);
    auto *sheet = t.page->updateHost()->sheet()->content();
    // QRect::bottom() is the last row inside the rectangle, so a sheet that touches the lower edge
    // of a 710 high window ends at 709.
    EXPECT_EQ(sheet->geometry().bottom(), t.window.window()->height() - 1);
    saveScreenshot(t.window.window(), u"core_update_sheet_" + suffix);
}

// Ukrainian runs at the narrowest width too, where differing text lengths are most likely to
// overflow. The row names become test names and screenshot suffixes, so they must be unique.
INSTANTIATE_TEST_SUITE_P(, CoreLook,
                         ::testing::Values(LookRow{"400", 400, 710, "en"},
                                           LookRow{"320", 320, 568, "en"},
                                           LookRow{"600", 600, 800, "en"},
                                           LookRow{"uk_320", 320, 568, "uk"},
                                           LookRow{"uk_400", 400, 710, "uk"},
                                           LookRow{"ru_600", 600, 800, "ru"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
