/*
 * Checks the navigator's route stack against what is on screen: history, visibility, page lifetime
 * and the fade between pages. The fixture shows one navigator in a KitWindow with transitions set
 * to 0, so a push or pop can be checked on the next line; the fade tests set a duration after
 * pushing their first route. Popped pages are followed through QPointer, and flushDeletes() has to
 * run before a test may expect them to be gone. The last test does without the fixture and looks
 * navigators up from widgets inside them.
 */
#include "kit/navigation/navigator.h"
#include "kit_test_support.h"
#include "log_capture.h"
#include "printers.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The name is both the visible text and the object name, so a page can be recognised in a
// screenshot and found with findChild(). The white fill makes it cover what lies beneath. It has
// no parent until it is pushed.
QWidget *pageNamed(const QString &name)
{
    auto *page = new QLabel(name);
    page->setObjectName(name);
    page->setAlignment(Qt::AlignCenter);
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, Qt::white);
    page->setPalette(pal);
    return page;
}

QStringList names(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *n : list)
        out << QString::fromLatin1(n);
    return out;
}

// A navigator with the application's three named routes, shown in a window.
class NavigatorTest : public ::testing::Test
{
protected:
    NavigatorTest()
    {
        // The first route's factory counts its calls in built, which shows that registering routes
        // builds nothing: the count is 1 only after pushNamed().
        navigator = new Navigator;
        navigator->setTransitionDuration(0);
        navigator->setRoutes({
            {QStringLiteral("/"),
             [this] {
                 ++built;
                 return pageNamed(QStringLiteral("splash"));
             }},
            {QStringLiteral("/login"), [] { return pageNamed(QStringLiteral("login")); }},
            {QStringLiteral("/core"), [] { return pageNamed(QStringLiteral("core")); }},
        });
        window.show(navigator);
    }

    KitWindow window;
    Navigator *navigator = nullptr;
    int built = 0;
};

} // namespace

TEST_F(NavigatorTest, PushAndPopNamedAndUnnamedRoutes)
{
    QSignalSpy history(navigator, &Navigator::historyChanged);
    EXPECT_FALSE(navigator->canPop());
    EXPECT_EQ(navigator->topPage(), nullptr);

    ASSERT_TRUE(navigator->pushNamed(QStringLiteral("/")));
    EXPECT_EQ(built, 1);
    EXPECT_FALSE(navigator->canPop());
    QWidget *splash = navigator->topPage();
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->geometry(), navigator->rect());

    QWidget *sheet = pageNamed(QStringLiteral("sheet"));
    navigator->push(sheet); // a route without a name
    EXPECT_EQ(navigator->history(), names({"/", ""}));
    EXPECT_EQ(navigator->topRouteName(), QString());
    EXPECT_TRUE(navigator->canPop());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(splash->isVisible()) << "only the top route is shown";
    EXPECT_EQ(navigator->routeIndexOf(sheet), 1);

    // A QPointer turns null when its object is destroyed, so the check below never touches a
    // dangling pointer.
    const QPointer<QWidget> popped(sheet);
    EXPECT_TRUE(navigator->pop());
    EXPECT_EQ(navigator->history(), names({"/"}));
    EXPECT_TRUE(splash->isVisible());
    flushDeletes();
    EXPECT_TRUE(popped.isNull()) << "a popped page is destroyed";

    EXPECT_FALSE(navigator->pop()) << "the first route is never popped";
    EXPECT_EQ(navigator->depth(), 1);
    // Two pushes and one successful pop make 3; the refused pop must not signal.
    EXPECT_EQ(history.count(), 3);
}

TEST_F(NavigatorTest, UnknownRouteNamesChangeNothing)
{
    LogCapture logs;
    navigator->pushNamed(QStringLiteral("/"));
    // The spy starts after the first push, so its count covers only the two refused calls.
    QSignalSpy history(navigator, &Navigator::historyChanged);
    EXPECT_FALSE(navigator->pushNamed(QStringLiteral("/nowhere")));
    EXPECT_FALSE(navigator->pushNamedAndRemoveUntil(QStringLiteral("/nowhere"), {}));
    EXPECT_EQ(navigator->history(), names({"/"}));
    EXPECT_EQ(history.count(), 0);
    EXPECT_EQ(logs.count(QStringLiteral("Navigator: no route named /nowhere")), 2);
}

TEST_F(NavigatorTest, PushAndRemoveUntilClearsTheRoutesBelow)
{
    navigator->pushNamed(QStringLiteral("/"));
    navigator->pushNamed(QStringLiteral("/login"));
    // The covered page is no longer reachable through topPage(), so it is looked up by object
    // name, before the removal takes it out of the tree.
    const QPointer<QWidget> splash = navigator->findChild<QWidget *>(QStringLiteral("splash"));
    const QPointer<QWidget> login = navigator->topPage();

    QSignalSpy history(navigator, &Navigator::historyChanged);
    // The start-up rule: every navigation replaces the whole stack.
    ASSERT_TRUE(navigator->pushNamedAndRemoveUntil(QStringLiteral("/core"), {}));
    EXPECT_EQ(navigator->history(), names({"/core"}));
    EXPECT_FALSE(navigator->canPop());
    EXPECT_GE(history.count(), 1);
    flushDeletes();
    EXPECT_TRUE(splash.isNull());
    EXPECT_TRUE(login.isNull());

    // Pages over the main page, then back to it: the kept route stops the removal.
    navigator->push(pageNamed(QStringLiteral("settings")), QStringLiteral("SettingsView"));
    navigator->push(pageNamed(QStringLiteral("call")), QStringLiteral("CallView"));
    // The predicate gets each route's name and depth and answers true for the one to keep.
    // CallView and SettingsView are refused and go, /core stops the removal, and Chat lands on top
    // of it.
    navigator->pushAndRemoveUntil(pageNamed(QStringLiteral("chat")), QStringLiteral("Chat"),
                                  [](const QString &name, int) { return name == u"/core"; });
    EXPECT_EQ(navigator->history(), names({"/core", "Chat"}));

    navigator->push(pageNamed(QStringLiteral("a")), QStringLiteral("A"));
    navigator->push(pageNamed(QStringLiteral("b")));
    // The stack is now /core, Chat, A and an unnamed route at depths 0 to 3. This predicate goes
    // by depth, so 3, 2 and 1 are removed and 0 stays.
    navigator->popUntil([](const QString &, int index) { return index == 0; });
    EXPECT_EQ(navigator->history(), names({"/core"}));
    EXPECT_TRUE(navigator->topPage()->isVisible());
}

TEST_F(NavigatorTest, AButtonOnAPageMayPopItsOwnPage)
{
    navigator->pushNamed(QStringLiteral("/core"));
    auto *page = new QWidget;
    auto *close = new QPushButton(QStringLiteral("Close"), page);
    // The pop runs inside the button's own click handling, so the page must survive until the
    // click has returned. The deletion is only flushed at the end of the test.
    QObject::connect(close, &QPushButton::clicked, navigator, [this] { navigator->pop(); });
    navigator->push(page, QStringLiteral("Closable"));
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(navigator->history(), names({"/core"}));
    flushDeletes();
}

TEST_F(NavigatorTest, PagesFadeUpWhenPushedAndFadeDownWhenPopped)
{
    navigator->pushNamed(QStringLiteral("/core"));
    QWidget *core = navigator->topPage();
    navigator->setTransitionDuration(400);
    // With a height of 710 this is 177: the pushed page starts a quarter of the height down, and a
    // y of 175 or more still passes.
    const int quarter = navigator->height() / 4;

    QWidget *page = pageNamed(QStringLiteral("details"));
    navigator->push(page, QStringLiteral("Details"));
    // At once the stack has changed; the picture follows.
    EXPECT_EQ(navigator->topRouteName(), u"Details");
    EXPECT_TRUE(navigator->isTransitionRunning());
    EXPECT_TRUE(core->isVisible()) << "the page below shows through during the fade";
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(page->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    // No events have been processed since the push, so the fade must still be at its start, nearly
    // transparent.
    EXPECT_LE(effect->opacity(), 0.05);
    EXPECT_GE(page->y(), quarter - 2);

    // Waits for a position strictly between both ends, so the screenshot catches the page in
    // mid-fade. qWaitFor() processes events, which lets the animation advance.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->y() > 0 && page->y() < quarter - 4; }, 3000));
    saveScreenshot(window.window(), QStringLiteral("navigator_fade_up"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !navigator->isTransitionRunning(); }, 5000));
    EXPECT_EQ(page->pos(), QPoint(0, 0));
    EXPECT_EQ(page->graphicsEffect(), nullptr);
    EXPECT_FALSE(core->isVisible());

    const QPointer<QWidget> leaving(page);
    navigator->pop();
    EXPECT_EQ(navigator->topRouteName(), u"/core");
    EXPECT_TRUE(core->isVisible());
    ASSERT_FALSE(leaving.isNull()) << "the popped page stays for its way out";
    EXPECT_TRUE(leaving->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !navigator->isTransitionRunning(); }, 5000));
    flushDeletes();
    EXPECT_TRUE(leaving.isNull());
}

TEST_F(NavigatorTest, ANewNavigationFinishesTheRunningTransition)
{
    navigator->pushNamed(QStringLiteral("/core"));
    // Ten seconds is far longer than the test takes, so a settled page can only be the work of the
    // next push or the resize, not of the fade running out.
    navigator->setTransitionDuration(10000);
    QWidget *first = pageNamed(QStringLiteral("first"));
    navigator->push(first, QStringLiteral("First"));
    ASSERT_TRUE(navigator->isTransitionRunning());
    navigator->push(pageNamed(QStringLiteral("second")), QStringLiteral("Second"));
    // The first page has settled where it belongs, under the second.
    EXPECT_EQ(first->pos(), QPoint(0, 0));
    EXPECT_EQ(first->graphicsEffect(), nullptr);
    // A resize ends the transition too, with every page filling the navigator.
    window.resize(320, 600);
    EXPECT_FALSE(navigator->isTransitionRunning());
    EXPECT_EQ(navigator->topPage()->geometry(), navigator->rect());
    EXPECT_EQ(navigator->history(), names({"/core", "First", "Second"}));
}

TEST(NavigatorLookup, OfFindsTheNearestNavigator)
{
    Navigator outer;
    auto *inner = new Navigator;
    auto *page = new QWidget;
    auto *button = new QPushButton(page);
    // The button sits in page, page in inner, and inner in outer, so both navigators are above the
    // button and the closer one must win. A navigator also counts as its own nearest one.
    inner->push(page);
    outer.push(inner);
    EXPECT_EQ(Navigator::of(button), inner);
    EXPECT_EQ(Navigator::of(inner), inner);
    EXPECT_EQ(Navigator::of(&outer), &outer);
    QWidget lonely;
    EXPECT_EQ(Navigator::of(&lonely), nullptr);
}
