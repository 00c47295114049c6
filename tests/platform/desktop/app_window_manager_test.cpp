/*
 * Drives the shared appWindowManager against a real widget and checks size limits, window flags,
 * close handling and logging. The fixture resets that object around each test, so a test that
 * needs a window first calls initialised() and then setUp(). Both block on the manager's tasks
 * with QCoro::waitFor, which keeps the event loop running meanwhile. Results are read back from
 * the QWidget, from signal spies and from the captured log.
 */
#include "desktop/app_window_manager.h"
#include "desktop_test_util.h"
#include "log_capture.h"
#include "printers.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class AppWindowManagerTest : public ::testing::Test
{
protected:
    // The manager outlives a single test, so it is reset at both ends; a prevent-close flag or an
    // adopted window would otherwise leak into the next test.
    void SetUp() override { appWindowManager.reset(); }
    void TearDown() override { appWindowManager.reset(); }

    AppWindowManager &initialised()
    {
        QCoro::waitFor(appWindowManager->ensureInitialized());
        return *appWindowManager;
    }
    // Not the gtest hook SetUp(), which differs by one capital letter: tests call this one
    // themselves, and more than once where settings are applied again.
    void setUp(WindowOptions options = {})
    {
        QCoro::waitFor(appWindowManager->setupWindowSize(options));
    }

    LogCapture logs;
};

TEST_F(AppWindowManagerTest, BeforeInitialisationEveryOperationOnlyLogs)
{
    // Nothing has called ensureInitialized(), so no window exists: getSize() has no value and
    // setPreventClose(true) must leave the flag off.
    setUp();
    EXPECT_FALSE(appWindowManager->getSize().has_value());
    appWindowManager->show();
    appWindowManager->setPreventClose(true);
    appWindowManager->setAlwaysOnTop(false);
    appWindowManager->close();

    EXPECT_EQ(appWindowManager->window(), nullptr);
    EXPECT_FALSE(appWindowManager->isPreventClose());
    // The lists are compared as a whole, so a missing, repeated or reordered log line fails too.
    EXPECT_EQ(logs.matching({QStringLiteral("AppWindowManager:")}),
              QStringList({QStringLiteral("AppWindowManager:setupWindowSize"),
                           QStringLiteral("AppWindowManager:getSize"),
                           QStringLiteral("AppWindowManager:show"),
                           QStringLiteral("AppWindowManager:setPreventClose true"),
                           QStringLiteral("AppWindowManager:setAlwaysOnTop false"),
                           QStringLiteral("AppWindowManager:close")}));
}

TEST_F(AppWindowManagerTest, DefaultSettingsOpenAPhoneSizedWindowOnTopShownAndFocused)
{
    AppWindowManager &manager = initialised();
    EXPECT_TRUE(logs.has(QStringLiteral("AppWindowManager:initialization")));
    setUp();

    QWidget *window = manager.window();
    // Fatal on failure, because the lines below dereference the pointer.
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(400, 710));
    // An optional compared with a plain QSizeF is equal only when it holds a value, so no separate
    // has_value() check is needed.
    EXPECT_EQ(manager.getSize(), QSizeF(400, 710));
    EXPECT_EQ(window->minimumSize(), QSize(320, 568));
    EXPECT_EQ(window->maximumSize(), QSize(600, 800));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Calvora Tellafon"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isActiveWindow());
}

struct SizeCase
{
    const char *name;
    double width, height;
    QSize expected;
};
// Tests are named by their row.
void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.name;
}

class WindowLimitsTest : public AppWindowManagerTest, public ::testing::WithParamInterface<SizeCase>
{};

// Stored sizes and sizes the user drags to both stay within 320 × 568 and 600 × 800.
TEST_P(WindowLimitsTest, SizesStayWithinTheLimits)
{
    const SizeCase &c = GetParam();
    initialised();
    setUp({c.width, c.height, false});
    EXPECT_EQ(appWindowManager->window()->size(), c.expected);

    // The default options bring the window back to 400 × 710, so the resize below starts from a
    // size that differs from each expected one.
    setUp();
    // Rounded here because a widget takes whole pixels: 500.4 × 700.6 becomes 500 × 701, the same
    // result as for the stored size above.
    appWindowManager->window()->resize(QSize(qRound(c.width), qRound(c.height)));
    EXPECT_EQ(appWindowManager->window()->size(), c.expected);
}

// Width and height are limited independently: in the last row 200 is raised to 320 while 2000 is
// cut to 800.
INSTANTIATE_TEST_SUITE_P(Sizes, WindowLimitsTest,
                         ::testing::Values(SizeCase{"TooSmall", 100, 100, {320, 568}},
                                           SizeCase{"AtMinimum", 320, 568, {320, 568}},
                                           SizeCase{"Inside", 500.4, 700.6, {500, 701}},
                                           SizeCase{"AtMaximum", 600, 800, {600, 800}},
                                           SizeCase{"TooLarge", 1920, 1080, {600, 800}},
                                           SizeCase{"NarrowAndTall", 200, 2000, {320, 800}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AppWindowManagerTest, SetupLeavesFullScreenAndMaximisedStates)
{
    initialised();
    setUp();
    QWidget *window = appWindowManager->window();
    window->showFullScreen();
    // 450 × 720 differs from the earlier 400 × 710, so merely returning to the old normal geometry
    // would not pass.
    setUp({450, 720, true});
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(window->size(), QSize(450, 720));

    window->showMaximized();
    setUp({460, 730, true});
    EXPECT_FALSE(window->isMaximized());
    EXPECT_EQ(window->size(), QSize(460, 730));
}

// The close button goes through the platform window, as a window manager's close request does.
TEST_F(AppWindowManagerTest, PreventCloseTurnsTheCloseButtonIntoACloseRequest)
{
    initialised();
    setUp();
    QWidget *window = appWindowManager->window();
    // QSignalSpy needs a plain object pointer, which operator->() takes out of the holder.
    QSignalSpy requests(appWindowManager.operator->(), &AppWindowManager::closeRequested);

    appWindowManager->setPreventClose(true);
    window->windowHandle()->close();
    EXPECT_EQ(requests.count(), 1);
    EXPECT_TRUE(window->isVisible());

    appWindowManager->setPreventClose(false);
    window->windowHandle()->close();
    // Still 1: a close that goes through must not be reported as a request as well.
    EXPECT_EQ(requests.count(), 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(logs.has(QStringLiteral("AppWindowManager:setPreventClose false")));
}

TEST_F(AppWindowManagerTest, CloseClosesTheWindowEvenWithTheInterceptionOn)
{
    initialised();
    setUp();
    QSignalSpy requests(appWindowManager.operator->(), &AppWindowManager::closeRequested);
    appWindowManager->setPreventClose(true);
    // The interception is meant for closes from outside. A caller that answers closeRequested with
    // close() must get the window closed, not another request.
    appWindowManager->close();
    EXPECT_FALSE(appWindowManager->window()->isVisible());
    EXPECT_EQ(requests.count(), 0);
}

TEST_F(AppWindowManagerTest, ShowRestoresAMinimisedWindowAsTheActiveOne)
{
    initialised();
    setUp();
    QWidget *window = appWindowManager->window();
    QWidget other;
    other.show();
    other.activateWindow();
    window->showMinimized();
    // Waits until the activation has really left the window; otherwise the last check could pass
    // on the state from before the minimising.
    ASSERT_TRUE(waitUntil([&] { return !window->isActiveWindow(); }));

    appWindowManager->show();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    // Activation is confirmed by the window system through events, so it is waited for and not
    // read at once.
    EXPECT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
}

TEST_F(AppWindowManagerTest, AlwaysOnTopSwitchesWithoutHidingTheWindow)
{
    initialised();
    setUp();
    QWidget *window = appWindowManager->window();
    appWindowManager->setAlwaysOnTop(false);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Changing the flags of a shown QWidget hides it until it is shown again, so visibility is
    // checked after each switch.
    EXPECT_TRUE(window->isVisible());
    appWindowManager->setAlwaysOnTop(true);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(logs.matching({QStringLiteral("AppWindowManager:setAlwaysOnTop")}),
              QStringList({QStringLiteral("AppWindowManager:setAlwaysOnTop false"),
                           QStringLiteral("AppWindowManager:setAlwaysOnTop true")}));
}

TEST_F(AppWindowManagerTest, ADragOfManySizesIsOneResizeReportedAtItsEnd)
{
    initialised();
    // Short enough to keep the test quick, and well below both waits further down.
    appWindowManager->setResizeDebounce(40ms);
    setUp();
    QWidget *window = appWindowManager->window();
    QSignalSpy resized(appWindowManager.operator->(), &AppWindowManager::resized);

    // Runs from 410 × 720 to 450 × 760, inside the limits, without returning to the event loop. No
    // timer can fire in between, so the five sizes must end in one signal.
    for (int step = 1; step <= 5; ++step)
        window->resize(400 + step * 10, 710 + step * 10);
    ASSERT_TRUE(resized.wait(2000));
    EXPECT_EQ(resized.count(), 1);
    EXPECT_EQ(appWindowManager->getSize(), QSizeF(450, 760));

    // Applying the settings again is not a resize by the user.
    setUp({450, 760, true});
    // This takes the window from 450 × 760 back to 400 × 710, a real change of size that still
    // must not be reported.
    setUp();
    // Well over the 40 ms debounce, so a report wrongly left pending would have arrived by now.
    QTest::qWait(150);
    EXPECT_EQ(resized.count(), 1);
}

TEST_F(AppWindowManagerTest, AdoptsTheWindowTheApplicationBuilt)
{
    QWidget own;
    // A fixed size sets both the minimum and the maximum to 100 × 100; setUp() has to replace
    // these limits before 400 × 710 can take effect.
    own.setFixedSize(100, 100);
    appWindowManager->setWindow(&own);
    initialised();
    setUp();
    EXPECT_EQ(appWindowManager->window(), &own);
    EXPECT_EQ(own.size(), QSize(400, 710));
    EXPECT_TRUE(own.isVisible());
    // The widget lives on the stack of this test, so the manager must let go of it without closing
    // or deleting it.
    appWindowManager.reset();
    EXPECT_TRUE(own.isVisible());
}

} // namespace
