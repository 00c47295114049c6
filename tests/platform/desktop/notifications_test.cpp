/*
 * Follows a notification from appNotify through the notifier to a fake service, and a click from
 * there back to the main window. The fixture installs a private session bus and resets the shared
 * objects; a test starts the service itself, since some run without one. The notifier's set-up is
 * answered over the bus later, so tests call initialise() and then wait for what arrives. Where
 * nothing reaches a service, the log is the evidence.
 */
#include "desktop/app_notifications_manager.h"
#include "desktop/app_window_manager.h"
#include "desktop/desktop_bus.h"
#include "desktop/notifier.h"
#include "desktop/windows_notifier.h"
#include "desktop_test_util.h"
#include "fake_notification_server.h"
#include "log_capture.h"
#include "printers.h"
#include "private_bus.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The two lists differ in sound and in body-markup; the latter decides whether bodies are escaped.
const QStringList markupCapabilities = {QStringLiteral("actions"), QStringLiteral("body"),
                                        QStringLiteral("body-markup"), QStringLiteral("sound")};
const QStringList plainCapabilities = {QStringLiteral("actions"), QStringLiteral("body")};

class NotificationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning());
        client = bus.connect(QStringLiteral("client"));
        // Replaced before the resets, so that an object created anew finds the private bus and not
        // the session bus of the desktop running the tests.
        DesktopBus::useSession(client);
        windowsNotifier.reset();
        appNotify.reset();
        appWindowManager.reset();
    }
    void TearDown() override
    {
        appNotify.reset();
        windowsNotifier.reset();
        appWindowManager.reset();
        // Last, after the objects that may still use the private connection.
        DesktopBus::reset();
    }

    FakeNotificationServer &startServer(const QStringList &capabilities = markupCapabilities)
    {
        // The service gets a connection of its own, apart from the client's, as a real one would
        // have.
        server = std::make_unique<FakeNotificationServer>(bus.connect(QStringLiteral("server")),
                                                          capabilities);
        // An ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(server->start());
        return *server;
    }
    void initialise() { QCoro::waitFor(appNotify->ensureInitialized()); }
    // Needs startServer() first, as it dereferences server. It accepts more than n, so a test that
    // cares about the exact number has to check it.
    bool waitForNotifications(std::size_t n)
    {
        return waitUntil([&] { return server->notifications().size() >= n; });
    }

    // Declared first, so the daemon outlives the connections and the server below.
    PrivateBus bus;
    QDBusConnection client{QString()};
    std::unique_ptr<FakeNotificationServer> server;
    LogCapture logs;
};

TEST_F(NotificationsTest, InitialisationSetsUpTheNotifierWithoutWaitingForIt)
{
    startServer();
    initialise();
    EXPECT_TRUE(appNotify->isInitialized());
    // Compares addresses: create() has to give the same notifier that appNotify holds, not a
    // second one.
    EXPECT_EQ(appNotify->notifier(), &Notifier::create());
    // Pins the whole sequence, including the compliance check that is logged twice and the
    // clearing that comes last.
    EXPECT_EQ(
        logs.matching({QStringLiteral("AppNotify:"), QStringLiteral("AppNotificationsManager:"),
                       QStringLiteral("WindowsNotifier:")}),
        QStringList({QStringLiteral("AppNotificationsManager:isPlatformCompliant"),
                     QStringLiteral("AppNotify:initialization"),
                     QStringLiteral("AppNotificationsManager:complianceCheck"),
                     QStringLiteral("AppNotificationsManager:isPlatformCompliant"),
                     QStringLiteral("AppNotify:requestPermissions"),
                     QStringLiteral("WindowsNotifier:requestPermissions"),
                     QStringLiteral("AppNotify:clear"), QStringLiteral("WindowsNotifier:clear")}));
    EXPECT_FALSE(windowsNotifier->isReady()) << "the set-up answers later, over the bus";
    EXPECT_TRUE(waitUntil([] { return windowsNotifier->isReady(); }));
}

TEST_F(NotificationsTest, ANotificationReachesTheServiceAsTheApplicationsOwn)
{
    FakeNotificationServer &fake = startServer();
    initialise();
    appNotify->show(QStringLiteral("Incoming call"), QStringLiteral("Anna Lee"));
    appNotify->show(QStringLiteral("New dialog"), QStringLiteral("From the web site"), false);
    ASSERT_TRUE(waitForNotifications(2));

    const auto &first = fake.notifications().at(0);
    EXPECT_EQ(first.appName, QStringLiteral("Calvora Tellafon"));
    EXPECT_EQ(first.summary, QStringLiteral("Incoming call"));
    EXPECT_EQ(first.body, QStringLiteral("Anna Lee"));
    // Zero asks for a new notification instead of replacing one already shown.
    EXPECT_EQ(first.replacesId, 0u);
    // Actions are a flat list of key and label pairs, so these two strings are one action: the key
    // default with an empty label.
    EXPECT_EQ(first.actions, QStringList({QStringLiteral("default"), QString()}))
        << "a click on the notification, and no button";
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("calvora-tellafon"));
    // Leaves the time on screen to the service.
    EXPECT_EQ(first.expireTimeout, -1);

    const QUuid firstId(first.hints.value(QStringLiteral("x-calvora-id")).toString());
    const QUuid secondId(
        fake.notifications().at(1).hints.value(QStringLiteral("x-calvora-id")).toString());
    // Also shows that the hint held a UUID at all: a text that does not parse gives a null one,
    // whose version is not Random.
    EXPECT_EQ(firstId.version(), QUuid::Random);
    EXPECT_EQ(secondId.version(), QUuid::Random);
    EXPECT_NE(firstId, secondId);
    EXPECT_EQ(logs.count(QStringLiteral("AppNotify:show")), 2);
    EXPECT_EQ(logs.count(QStringLiteral("WindowsNotifier:show")), 2);
}

TEST_F(NotificationsTest, OnlyANotificationWithoutSoundIsSilent)
{
    FakeNotificationServer &fake = startServer();
    initialise();
    appNotify->show(QStringLiteral("Incoming call"), QStringLiteral("101"));
    // The third argument turns the sound off; the call above leaves it at its default, with sound.
    appNotify->show(QStringLiteral("Do not disturb ended"), QString(), false);
    ASSERT_TRUE(waitForNotifications(2));

    const QVariantMap &sound = fake.notifications().at(0).hints;
    // A missing hint reads as false here, so the sender may leave it out or set it to false.
    EXPECT_FALSE(sound.value(QStringLiteral("suppress-sound")).toBool());
    EXPECT_EQ(sound.value(QStringLiteral("sound-name")).toString(),
              QStringLiteral("message-new-instant"));
    const QVariantMap &silent = fake.notifications().at(1).hints;
    EXPECT_TRUE(silent.value(QStringLiteral("suppress-sound")).toBool());
    EXPECT_FALSE(silent.contains(QStringLiteral("sound-name")));
}

struct BodyCase
{
    const char *name;
    // Chooses between the two capability lists above.
    bool serverReadsMarkup;
    const char16_t *body;
    const char16_t *sent;
};
// Tests are named by their row.
void PrintTo(const BodyCase &c, std::ostream *os)
{
    *os << c.name;
}

class NotificationBodyTest : public NotificationsTest,
                             public ::testing::WithParamInterface<BodyCase>
{};

// A chat text or a caller's name from outside never turns into a link or a picture.
TEST_P(NotificationBodyTest, BodiesAreEscapedWhereTheServiceReadsMarkup)
{
    const BodyCase &c = GetParam();
    FakeNotificationServer &fake
        = startServer(c.serverReadsMarkup ? markupCapabilities : plainCapabilities);
    initialise();
    appNotify->show(QStringLiteral("Message"), QString::fromUtf16(c.body));
    ASSERT_TRUE(waitForNotifications(1));
    EXPECT_EQ(fake.notifications().at(0).body, QString::fromUtf16(c.sent));
    EXPECT_EQ(fake.notifications().at(0).summary, QStringLiteral("Message"));
}

// With markup, an ampersand or angle bracket must arrive as its entity. A plain-text service would
// show the entities literally, so there even a bold tag goes out as typed.
INSTANTIATE_TEST_SUITE_P(
    Bodies, NotificationBodyTest,
    ::testing::Values(BodyCase{"LinkWithMarkup", true, u"<a href=\"https://x.test\">pay</a>",
                               u"&lt;a href=&quot;https://x.test&quot;&gt;pay&lt;/a&gt;"},
                      BodyCase{"ImageWithMarkup", true, u"<img src=\"file:///etc/passwd\"/>",
                               u"&lt;img src=&quot;file:///etc/passwd&quot;/&gt;"},
                      BodyCase{"AmpersandWithMarkup", true, u"Tom & Jerry", u"Tom &amp; Jerry"},
                      BodyCase{"PlainTextService", false, u"<b>Tom & Jerry</b>",
                               u"<b>Tom & Jerry</b>"},
                      BodyCase{"CyrillicUnchanged", true, u"Привіт, Ганно", u"Привіт, Ганно"}),
    [](const auto &info) { return std::string(info.param.name); });

// A notification asked for while the service is still answering the set-up is not refused.
TEST_F(NotificationsTest, ANotificationDuringSetUpWaitsForIt)
{
    // A service that shows bodies as plain text: a body sent before its answer would go out
    // escaped, one sent after it goes out as it is.
    FakeNotificationServer &fake = startServer(plainCapabilities);
    // Set before initialise(), whose set-up asks for the capabilities.
    fake.setCapabilitiesDelay(150);
    initialise();
    appNotify->show(QStringLiteral("Incoming call"), QStringLiteral("<early>"));
    ASSERT_TRUE(waitForNotifications(1));
    // The notification has arrived, so the set-up it waited for must be complete.
    EXPECT_TRUE(windowsNotifier->isReady());
    EXPECT_EQ(fake.notifications().at(0).body, QStringLiteral("<early>"));
}

TEST_F(NotificationsTest, AClickBringsTheMinimisedWindowBackAsTheActiveOne)
{
    FakeNotificationServer &fake = startServer();
    // The window has to exist and be minimised before the click, or there would be nothing to
    // bring back.
    QCoro::waitFor(appWindowManager->ensureInitialized());
    QCoro::waitFor(appWindowManager->setupWindowSize(WindowOptions{}));
    QWidget *window = appWindowManager->window();
    window->showMinimized();
    initialise();
    QSignalSpy clicked(windowsNotifier.operator->(), &WindowsNotifier::clicked);

    appNotify->show(QStringLiteral("Incoming call"), QStringLiteral("101"));
    ASSERT_TRUE(waitForNotifications(1));
    // A copy and not a reference: the second notification below grows the server's vector, which
    // can move its elements, and shown is used after that.
    const FakeNotificationServer::Notification shown = fake.notifications().at(0);
    // Someone else's notification first: its click is not ours.
    fake.click(shown.id + 100);
    fake.click(shown.id);

    ASSERT_TRUE(clicked.wait(5000));
    // The foreign click was sent first on the same connection, so by now it has been handled, and
    // a count of 1 shows that it was ignored.
    EXPECT_EQ(clicked.count(), 1);
    // The signal carries the application's own id, which travelled as a hint, and not the
    // service's number.
    EXPECT_EQ(clicked.at(0).at(0).toUuid(),
              QUuid(shown.hints.value(QStringLiteral("x-calvora-id")).toString()));
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
    EXPECT_TRUE(logs.has(QStringLiteral("AppWindowManager:show")));

    // The service closed it: a late click of the same number no longer counts. The click on a
    // second notification comes after it on the same connection, so once that one is seen, the
    // late one has been handled.
    appNotify->show(QStringLiteral("Incoming call"), QStringLiteral("102"));
    ASSERT_TRUE(waitForNotifications(2));
    fake.click(shown.id);
    fake.click(fake.notifications().at(1).id);
    // Waits for at least 2, so a late click wrongly counted reaches the exact check below instead
    // of ending in a timeout.
    ASSERT_TRUE(waitUntil([&] { return clicked.count() >= 2; }));
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(NotificationsTest, WithoutANotificationServiceShowOnlyLogs)
{
    // No startServer() here: server is null and nobody owns the service's name on the bus.
    initialise();
    appNotify->show(QStringLiteral("Incoming call"), QStringLiteral("101"));
    // The refusal comes back as an error reply, so its log line appears only after the event loop
    // has run.
    ASSERT_TRUE(
        waitUntil([&] { return logs.has(QStringLiteral("WindowsNotifier:show not delivered")); }));
    // This error name is the bus daemon's own answer for a name without an owner.
    EXPECT_TRUE(logs.has(QStringLiteral(
        "WindowsNotifier:show not delivered org.freedesktop.DBus.Error.ServiceUnknown")));
}

TEST_F(NotificationsTest, ShowBeforeInitialisationIsAnErrorNotACrash)
{
    appNotify->show(QStringLiteral("Incoming call"), QStringLiteral("101"));
    // Two entries for one call, the second being the error. Fatal on failure, since at(1) below
    // needs both.
    ASSERT_EQ(logs.entries().size(), 2u);
    EXPECT_EQ(logs.entries().at(1).level, LogLevel::Error);
    EXPECT_EQ(logs.entries().at(1).message, QStringLiteral("AppNotify:show"));
}

} // namespace
