/*
 * Checks both places where a notification count appears: the badge painted on the window icon and
 * the update sent to a launcher over D-Bus. The fixture connects the application as "client" and a
 * listener as "dock" to one private bus, and gives the window a plain icon so that badge pixels
 * can be told apart by colour. Tests call the taskbar object, read the icon at once and wait for
 * the listener, as updates arrive through the event loop.
 */
#include "desktop/app_window_manager.h"
#include "desktop/desktop_bus.h"
#include "desktop/windows_notification_taskbar.h"
#include "desktop_test_util.h"
#include "launcher_listener.h"
#include "log_capture.h"
#include "printers.h"
#include "private_bus.h"

#include <QCoro/QCoroTask>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QColor base(0x20, 0x60, 0xC0);
const QColor badgeRed(0xEB, 0x57, 0x57);

bool near(const QColor &a, const QColor &b)
{
    // Scaling and smoothing shift colours a little, so each channel may differ by up to 23. For
    // the badge's red of 235 that accepts 212 and above; the base colour with red 32 is far
    // outside. Mostly transparent pixels never match.
    return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24
           && qAbs(a.blue() - b.blue()) < 24 && a.alpha() > 200;
}

// How many pixels of a quarter of the 64 × 64 icon show the badge's red.
int redPixels(const QImage &icon, int left, int top)
{
    int n = 0;
    // The far edges are exclusive: a start of 32, 32 covers 32 to 63 both ways, which is 1024
    // pixels.
    for (int y = top; y < top + 32; ++y)
        for (int x = left; x < left + 32; ++x)
            n += near(icon.pixelColor(x, y), badgeRed) ? 1 : 0;
    return n;
}

class TaskbarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning());
        // The client connection has to be in place before the taskbar sends anything, or its
        // updates would not go to the private bus.
        DesktopBus::useSession(bus.connect(QStringLiteral("client")));
        listener = std::make_unique<LauncherListener>(bus.connect(QStringLiteral("dock")));
        // The same name yields the listener's own connection, so this round trip runs on it after
        // the listener was created and before any test sends an update.
        roundTrip(bus.connect(QStringLiteral("dock")));
        // Drops a manager left from earlier, so each test starts with a new window.
        appWindowManager.reset();
        QCoro::waitFor(appWindowManager->ensureInitialized());
        QPixmap plain(64, 64);
        // One flat colour gives a known background: whatever differs from it was painted by the
        // badge.
        plain.fill(base);
        appWindowManager->window()->setWindowIcon(QIcon(plain));
    }
    void TearDown() override
    {
        appWindowManager.reset();
        DesktopBus::reset();
    }

    QImage windowIcon() const
    {
        return appWindowManager->window()->windowIcon().pixmap(64, 64).toImage();
    }
    bool waitForUpdates(std::size_t n)
    {
        // Accepts more than n updates, so callers look at the last one received.
        return waitUntil([&] { return listener->updates().size() >= n; });
    }

    // Members are destroyed in reverse order, so the bus declared first outlives the listener and
    // the taskbar.
    PrivateBus bus;
    std::unique_ptr<LauncherListener> listener;
    WindowsNotificationTaskbar taskbar;
    LogCapture logs;
};

struct CountCase
{
    const char *name;
    int n;
    const char *stem;
    bool countVisible;
};
// Tests are named by their row.
void PrintTo(const CountCase &c, std::ostream *os)
{
    *os << c.name;
}

class TaskbarCountTest : public TaskbarTest, public ::testing::WithParamInterface<CountCase>
{};

TEST_P(TaskbarCountTest, TheCountPicksItsIconAndTheLauncherCount)
{
    const CountCase &c = GetParam();
    taskbar.setNotificationNumber(c.n);

    EXPECT_EQ(taskbar.shownStem(), QString::fromLatin1(c.stem));
    EXPECT_EQ(WindowsNotificationTaskbar::iconPath(c.n),
              u":/assets/images/counter/" + QString::fromLatin1(c.stem) + u".ico");
    const QImage icon = windowIcon();
    // Pixel 8, 8 is in the upper left quarter, which the badge must leave alone.
    EXPECT_TRUE(near(icon.pixelColor(8, 8), base))
        << "the application's icon stays under the badge";
    EXPECT_EQ(redPixels(icon, 0, 0), 0);
    EXPECT_GT(redPixels(icon, 32, 32), 200) << "the badge sits in the lower right";

    ASSERT_TRUE(waitForUpdates(1));
    const LauncherListener::Update &update = listener->updates().back();
    EXPECT_EQ(update.appUri, QStringLiteral("application://calvora-tellafon.desktop"));
    EXPECT_EQ(update.properties.value(QStringLiteral("count-visible")).toBool(), c.countVisible);
    if (c.countVisible) {
        // The launcher gets the exact number even where the icon is capped: 250 shows the "9+"
        // picture but sends 250. For zero and below the count is hidden, so its value is not
        // compared.
        EXPECT_EQ(update.properties.value(QStringLiteral("count")).toLongLong(), c.n);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, TaskbarCountTest,
    ::testing::Values(CountCase{"One", 1, "1", true}, CountCase{"Three", 3, "3", true},
                      CountCase{"Nine", 9, "9", true}, CountCase{"Ten", 10, "9+", true},
                      CountCase{"TwoHundredFifty", 250, "9+", true},
                      CountCase{"Zero", 0, "dot", false}, CountCase{"Negative", -1, "dot", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TaskbarTest, EveryCounterIconIsAnApplicationAsset)
{
    for (const char *stem : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "9+", "dot"}) {
        const QIcon icon(u":/assets/images/counter/" + QString::fromLatin1(stem) + u".ico");
        // A QIcon made from a missing file is not null by itself; asking for a pixmap shows
        // whether the picture loads.
        EXPECT_FALSE(icon.pixmap(32, 32).isNull()) << stem;
    }
    taskbar.setNotificationNumber(3);
    const QImage three = windowIcon();
    taskbar.setNotificationNumber(7);
    EXPECT_NE(windowIcon(), three) << "each count has its own picture";
}

TEST_F(TaskbarTest, ZeroGoesThroughTheDotWithItsOwnLogLine)
{
    taskbar.setNotificationNumber(0);
    // The whole list is compared, so the order matters and a further line with this prefix would
    // fail the test.
    EXPECT_EQ(logs.matching({QStringLiteral("WindowsNotificationTaskbar:")}),
              QStringList({QStringLiteral("WindowsNotificationTaskbar:setNotificationNumber"),
                           QStringLiteral("WindowsNotificationTaskbar:setNotification")}));
}

TEST_F(TaskbarTest, ClearingPutsTheApplicationsOwnIconBack)
{
    const QImage before = windowIcon();
    taskbar.setNotificationNumber(5);
    // Without this check the comparison after clearing would also pass if no badge had ever been
    // painted.
    ASSERT_NE(windowIcon(), before);
    taskbar.clearNotification();
    EXPECT_EQ(windowIcon(), before);
    EXPECT_EQ(taskbar.shownStem(), QString());

    // One update comes from setting the count and one from clearing it; the last must hide the
    // count.
    ASSERT_TRUE(waitForUpdates(2));
    EXPECT_FALSE(
        listener->updates().back().properties.value(QStringLiteral("count-visible")).toBool());
}

TEST_F(TaskbarTest, ClearingWithNothingShownChangesNothingVisible)
{
    // The cache key identifies the icon object's content, so an equal key shows the icon was left
    // in place rather than replaced by one that looks the same.
    const qint64 key = appWindowManager->window()->windowIcon().cacheKey();
    taskbar.clearNotification();
    EXPECT_EQ(appWindowManager->window()->windowIcon().cacheKey(), key);
    ASSERT_TRUE(waitForUpdates(1));
    EXPECT_FALSE(
        listener->updates().back().properties.value(QStringLiteral("count-visible")).toBool());
}

TEST_F(TaskbarTest, AWindowWithoutIconOfItsOwnGetsNoneBack)
{
    QWidget *window = appWindowManager->window();
    window->setWindowIcon(QIcon());
    // Qt clears this attribute when a null icon is set. It tells an icon of the window's own from
    // an inherited one, which windowIcon() alone would not reveal.
    ASSERT_FALSE(window->testAttribute(Qt::WA_SetWindowIcon));
    taskbar.setNotificationNumber(2);
    EXPECT_TRUE(window->testAttribute(Qt::WA_SetWindowIcon));
    taskbar.clearNotification();
    EXPECT_FALSE(window->testAttribute(Qt::WA_SetWindowIcon));
}

TEST_F(TaskbarTest, WithoutAWindowOnlyTheLauncherIsTold)
{
    // Removes the window that SetUp created. No icon can be shown, so the stem stays empty, yet
    // the count of 4 must still reach the listener.
    appWindowManager.reset();
    taskbar.setNotificationNumber(4);
    EXPECT_EQ(taskbar.shownStem(), QString());
    ASSERT_TRUE(waitForUpdates(1));
    EXPECT_EQ(listener->updates().back().properties.value(QStringLiteral("count")).toLongLong(), 4);
}

} // namespace
