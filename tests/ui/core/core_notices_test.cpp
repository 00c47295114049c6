// The main window's notices and modal layers, through the main page over scripted state holders.
#include "../kit/kit_test_support.h"
#include "call/extended_call.h"
#include "config/app_config.h"
#include "core/core_modals.h"
#include "core/core_navigation_menu.h"
#include "core/core_notifications_view.h"
#include "core/core_page.h"
#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar.h"
#include "kit/notices/snack_bar_host.h"
#include "kit/overlays/modal_overlay.h"
#include "scripted_bloc.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using FakeCore = ScriptedBloc<CoreEvent, CoreState, CoreScreenSizeChangedEvent>;
using FakeVoIP = ScriptedBloc<VoIPEvent, VoIPState, TickCallVoipEvent>;

// Drives a real main page with two scripted state holders, one for the core state and one for
// calls, and checks which banners, snack bars and dialogs appear. A test copies a holder's current
// state, changes fields, pushes the result and settles the event loop before it looks at widgets.
// Button clicks come back as events recorded by the holders, and the tests themselves push the
// state that answers them. Animations have zero length, and the final close only raises a counter,
// so results can be checked straight after settling.
class CoreNotices : public ::testing::Test
{
public:
    CoreNotices()
        : window(400, 710)
        , core(initial())
        , voip(VoIPState{})
    {
        // A fixture object is built for each test while appConfig outlives it, so the stage is set
        // up only when none exists yet. A stage set earlier is kept, which is why expected
        // addresses are built from appConfig->stage() and not written out.
        if (!appConfig->hasStage())
            appConfig->ensureInitialized(std::make_shared<SandboxStage>());
        // These durations are static, so the zeros also hold for later tests in the same process.
        // With a real duration a banner or sheet could still be moving when settle() returns, and
        // the checks on height and visibility would depend on timing.
        CoreNotificationsView::fadeInMs = 0;
        CoreNotificationsView::fadeOutMs = 0;
        NeedToUpdateNotificationModal::slideMs = 0;
        CorePage::Hooks hooks;
        // Counts the final close instead of closing anything, so a test can tell zero, one and
        // repeated closes apart.
        hooks.finalClose = [this] { ++finalCloses; };
        navigator = new Navigator;
        navigator->setTransitionDuration(0);
        page = new CorePage(core, voip, hooks);
        navigator->push(page, QStringLiteral("/core"));
        window.show(navigator);
        settle();
        // Building and showing the page may already have recorded events. Dropping them lets the
        // tests compare core event counts with exact numbers such as 1u.
        core.events.clear();
    }

    static CoreState initial()
    {
        CoreState s;
        s.pageTitle = QStringLiteral("Dialer");
        s.profileName = QStringLiteral("manager1");
        s.lang = QStringLiteral("en");
        // The time must be valid: adding seconds to an invalid QDateTime gives an invalid one
        // again, and the update sheet test relies on each check having a later time than the one
        // before.
        s.lastCheckVersionTime = QDateTime(QDate(2026, 1, 1), QTime(9, 0));
        return s;
    }

    // Runs the event loop several times, because handling one event may post another, as a layout
    // or a queued call does. flushDeletes() comes last since processEvents() alone does not carry
    // out deleteLater() here, and closed dialogs could otherwise still be found.
    void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        flushDeletes();
    }
    // Starts from the state pushed last, so changes add up: a field set in one call stays set in
    // the next until a test changes it back. Several tests use this to show the page the same flag
    // twice.
    void pushCore(const std::function<void(CoreState &)> &change)
    {
        CoreState s = core.state();
        change(s);
        core.push(s);
        settle();
    }
    // Does the same for the call state. The copied state shares its calls map with the previous
    // one, so changing the map inside the callback would also change the state already held; use
    // withCalls() to change the calls.
    void pushVoIP(const std::function<void(VoIPState &)> &change)
    {
        VoIPState s = voip.state();
        change(s);
        voip.push(s);
        settle();
    }
    // A state of the call state machine with n calls in fresh maps.
    static VoIPState withCalls(const VoIPState &base, int n)
    {
        VoIPState s = base;
        // A new map leaves earlier states as they were. With n = 0 the result is an empty map, not
        // a null pointer, which is how the tests express that the last call has ended.
        s.calls = std::make_shared<ExtendedCallMap>();
        for (int i = 0; i < n; ++i) {
            auto call = std::make_shared<ExtendedCall>();
            // Numbering starts at 0, so n = 2 gives call0 and call1 with numbers ending in 0 and
            // 1. Going from 2 to 1 keeps the id call0 but puts a new object behind it.
            call->id = u"call" + QString::number(i);
            call->number = u"38050111223" + QString::number(i);
            s.calls->insert(call->id, call);
        }
        return s;
    }
    // Gives an empty string both when no snack bar is up and when its label is missing, so
    // comparing with a real message fails in either case without a null access.
    [[nodiscard]] QString snackText() const
    {
        SnackBar *bar = window.host()->currentSnackBar();
        if (!bar)
            return {};
        auto *label = bar->findChild<QLabel *>(QStringLiteral("snackBarMessage"));
        return label ? label->text() : QString();
    }
    // Lists the modal layers open over this window. The last entry is the topmost one, as the test
    // with two dialogs at once checks.
    [[nodiscard]] QList<ModalOverlay *> overlays() const
    {
        return ModalOverlay::openOverlays(window.window());
    }

    KitWindow window;
    FakeCore core;
    FakeVoIP voip;
    Navigator *navigator = nullptr;
    CorePage *page = nullptr;
    int finalCloses = 0;
};

// --- Banners ---------------------------------------------------------------------------------

struct BannerRow
{
    const char *name;
    // Receives copies of both states, so a row can raise its cause in either of them.
    std::function<void(CoreState &, VoIPState &)> setUp;
    CoreNotificationsView::Banner banner;
    // Written as 0xAARRGGBB and read with QColor::fromRgba.
    QRgb colour;
    // The untranslated text, passed through i18n() before comparing. It only has to be contained
    // in the banner's text, so a fragment such as "by link" is enough.
    const char *text;
};
// GoogleTest finds this through the row's namespace and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const BannerRow &row, std::ostream *os) { *os << row.name; }

class CoreBanner : public CoreNotices, public ::testing::WithParamInterface<BannerRow>
{};

TEST_P(CoreBanner, ShowsItsTextInItsColourAndGoesWhenTheCauseGoes)
{
    const BannerRow &row = GetParam();
    for (auto b : {CoreNotificationsView::pbxBanner, CoreNotificationsView::versionBanner,
                   CoreNotificationsView::mediaBanner})
        EXPECT_FALSE(page->notifications()->isShown(b));
    EXPECT_EQ(page->notifications()->height(), 0);

    CoreState c = core.state();
    VoIPState v = voip.state();
    row.setUp(c, v);
    // Both states are pushed before settling, so the checks see the page after it has both,
    // whichever one holds the cause.
    voip.push(v);
    core.push(c);
    settle();
    ASSERT_TRUE(page->notifications()->isShown(row.banner));
    QWidget *banner = page->notifications()->banner(row.banner);
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_GT(page->notifications()->height(), 30);
    QString shown;
    // QLabel::text() returns rich text with its markup, which could split the expected sentence. A
    // label that offers a plainText property is therefore read through that property.
    for (auto *label : banner->findChildren<QLabel *>())
        shown += label->property("plainText").isValid() ? label->property("plainText").toString()
                                                        : label->text();
    EXPECT_TRUE(shown.contains(i18n(row.text))) << shown.toStdString();
    // Asks for more matching pixels than ten full rows of the banner: at a width of 400 that means
    // over 4000. Coloured text or an icon alone would hardly reach this, so the background itself
    // must have the colour.
    EXPECT_GT(countPixels(banner->grab().toImage(), QColor::fromRgba(row.colour), 6),
              banner->width() * 10);
    saveScreenshot(window.window(), u"core_banner_" + QString::fromUtf8(row.name));

    // Puts back the same two states the fixture began with, so whatever cause the row set is gone.
    // The height must return to 0 so that a hidden banner leaves no gap.
    voip.push(VoIPState{});
    core.push(initial());
    settle();
    EXPECT_FALSE(page->notifications()->isShown(row.banner));
    EXPECT_EQ(page->notifications()->height(), 0);
}

// The last argument turns row names into test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    , CoreBanner,
    ::testing::Values(
        BannerRow{"pbx_line_down",
                  [](CoreState &, VoIPState &v) {
                      // The same banner has two independent causes: this one in the call state,
                      // and the missing internet connection of the next row in the core state.
                      v.kamailioTransportStatus = KamailioTransportStatus::disconnected;
                  },
                  CoreNotificationsView::pbxBanner, 0xFFCC561E,
                  "Unable to establish connection with PBX servers"},
        BannerRow{"pbx_offline", [](CoreState &c, VoIPState &) { c.isInternetAvailable = false; },
                  CoreNotificationsView::pbxBanner, 0xFFCC561E,
                  "Unable to establish connection with PBX servers"},
        BannerRow{"version_minor",
                  [](CoreState &c, VoIPState &) { c.newVersionSeverity = NewVersionSeverity::minor; },
                  CoreNotificationsView::versionBanner, 0xFF4BAE50,
                  "There is a newer version available for downloading"},
        BannerRow{"version_major",
                  [](CoreState &c, VoIPState &) { c.newVersionSeverity = NewVersionSeverity::major; },
                  CoreNotificationsView::versionBanner, 0xFFF2994A, "by link"},
        BannerRow{"version_critical",
                  [](CoreState &c, VoIPState &) {
                      // Changes the severity but not the check time; the sheet that belongs to
                      // critical checks has its own test below.
                      c.newVersionSeverity = NewVersionSeverity::critical;
                  },
                  CoreNotificationsView::versionBanner, 0xFFEB5757,
                  "There is a newer version available for downloading"},
        BannerRow{"media_error",
                  [](CoreState &c, VoIPState &) { c.mediaDeviceAccessError = true; },
                  CoreNotificationsView::mediaBanner, 0xFFB3261E,
                  "The speakers or microphone are not detected or are not working"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CoreNotices, TheVersionBarsLinkOpensTheDownloadPage)
{
    pushCore([](CoreState &s) { s.newVersionSeverity = NewVersionSeverity::major; });
    auto *text = page->notifications()
                     ->banner(CoreNotificationsView::versionBanner)
                     ->findChild<QLabel *>(QStringLiteral("newVersionText"));
    ASSERT_NE(text, nullptr);
    // Emits the signal directly, so the test does not depend on where the link is drawn. The
    // link's target is just "download", while the address expected below comes from the stage's
    // web site.
    Q_EMIT text->linkActivated(QStringLiteral("download"));
    ASSERT_EQ(window.opened.size(), 1u);
    EXPECT_EQ(window.opened[0].toString(), appConfig->stage().webSite + u"/download/");
}

// The line being down and the connection being lost both hold the pbx banner, but only the lost
// connection opens the dialog. When the connection returns, the dialog goes and the banner stays
// until the line is up as well.
TEST_F(CoreNotices, LineDownAndConnectionLostAtOnceShowBothAndClearOneByOne)
{
    pushVoIP([](VoIPState &s) { s.kamailioTransportStatus = KamailioTransportStatus::disconnected; });
    pushCore([](CoreState &s) { s.isInternetAvailable = false; });
    EXPECT_TRUE(page->notifications()->isShown(CoreNotificationsView::pbxBanner));
    ASSERT_NE(page->lostConnectionHost()->dialog(), nullptr);
    pushCore([](CoreState &s) { s.isInternetAvailable = true; });
    EXPECT_EQ(page->lostConnectionHost()->dialog(), nullptr);
    EXPECT_TRUE(overlays().isEmpty());
    EXPECT_TRUE(page->notifications()->isShown(CoreNotificationsView::pbxBanner));
    pushVoIP([](VoIPState &s) { s.kamailioTransportStatus = KamailioTransportStatus::connected; });
    EXPECT_FALSE(page->notifications()->isShown(CoreNotificationsView::pbxBanner));
}

// --- One-shot notices ------------------------------------------------------------------------

struct OneShotRow
{
    const char *name;
    std::function<void(CoreState &, VoIPState &)> setUp;
    const char *text;
    // Selects the expected background: 0xFF78261E for an alert, 0xFFC1E4C2 for a success message.
    bool alert;
    bool resetsCore; // else the call state machine's error is cleared
};
void PrintTo(const OneShotRow &row, std::ostream *os) { *os << row.name; }

class CoreOneShot : public CoreNotices, public ::testing::WithParamInterface<OneShotRow>
{};

TEST_P(CoreOneShot, IsShownOnceAndResetAtOnce)
{
    const OneShotRow &row = GetParam();
    CoreState c = core.state();
    VoIPState v = voip.state();
    row.setUp(c, v);
    voip.push(v);
    core.push(c);
    settle();
    EXPECT_EQ(snackText(), i18n(row.text));
    const QColor expected = QColor::fromRgba(row.alert ? 0xFF78261E : 0xFFC1E4C2);
    EXPECT_GT(countPixels(window.host()->currentSnackBar()->grab().toImage(), expected, 6), 100);
    if (row.resetsCore) {
        EXPECT_EQ(core.of<CoreResetSaveSettingsToCloudSuccessEvent>().size(), 1u);
    } else {
        // This stops the test unless there is exactly one event, because the next line reads
        // element 0. An event with an empty error is the request to clear it.
        ASSERT_EQ(voip.of<SetVoIPErrorEvent>().size(), 1u);
        EXPECT_FALSE(voip.of<SetVoIPErrorEvent>()[0].error.has_value());
    }
    saveScreenshot(window.window(), u"core_notice_" + QString::fromUtf8(row.name));

    // Another state before the reset lands shows nothing new.
    window.host()->hideCurrentSnackBar();
    settle();
    // The scripted holder has not cleared the flag, so this state still carries the result already
    // shown, next to an unrelated change of width from 400 to 401. The page must not take it for a
    // new result.
    pushCore([](CoreState &s) { s.screenSize = QSizeF(401, 710); });
    pushVoIP([](VoIPState &s) { s.activeCallsSessionTime += 1; });
    EXPECT_EQ(window.host()->currentSnackBar(), nullptr);
    // The counts are the same as before the extra states: the page asks for one reset per result,
    // not one per state.
    EXPECT_EQ(core.of<CoreResetSaveSettingsToCloudSuccessEvent>().size(), row.resetsCore ? 1u : 0u);
}

// The upload result has three values: true, false and empty for no result. All three core rows,
// the audio device error included, are answered by the same reset event.
INSTANTIATE_TEST_SUITE_P(
    , CoreOneShot,
    ::testing::Values(
        OneShotRow{"saved", [](CoreState &c, VoIPState &) { c.isSaveSettingsToCloudSuccess = true; },
                   "Settings saved successfully", false, true},
        OneShotRow{"save_failed",
                   [](CoreState &c, VoIPState &) { c.isSaveSettingsToCloudSuccess = false; },
                   "Oops! Something went wrong while saving the settings", true, true},
        OneShotRow{"audio_device_error",
                   [](CoreState &c, VoIPState &) { c.isSelectAudioDeviceError = true; },
                   "An error occurred while changing one of the audio devices", true, true},
        OneShotRow{"spy_connect_error",
                   [](CoreState &, VoIPState &v) { v.voIPError = VoIPError::connectToSpyError; },
                   "Failed to connect to the dialog, please try again", true, false},
        OneShotRow{"spy_call_exists",
                   [](CoreState &, VoIPState &v) { v.voIPError = VoIPError::spyCallExistError; },
                   "Finish the call before starting to listen to a new one", true, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CoreNotices, ASecondUploadResultAfterTheResetIsShownAgain)
{
    pushCore([](CoreState &s) { s.isSaveSettingsToCloudSuccess = true; });
    // Plays the holder's answer to the reset event. Once the page has seen the empty value, the
    // next true counts as a new result, although the text is the same.
    pushCore([](CoreState &s) { s.isSaveSettingsToCloudSuccess.reset(); });
    window.host()->hideCurrentSnackBar();
    settle();
    pushCore([](CoreState &s) { s.isSaveSettingsToCloudSuccess = true; });
    EXPECT_EQ(snackText(), i18n("Settings saved successfully"));
    EXPECT_EQ(core.of<CoreResetSaveSettingsToCloudSuccessEvent>().size(), 2u);
}

// --- The close confirmation and the final close ----------------------------------------------

TEST_F(CoreNotices, YesEndsEveryCallAndClosesWhenTheLastCallIsGone)
{
    // No settling is needed here, because pushCore() settles for both holders. The calls have to
    // be in place before the close request, since the final close later waits for them.
    voip.push(withCalls(voip.state(), 2));
    pushCore([](CoreState &s) { s.closeWindows = true; });
    ASSERT_NE(page->closeAppHost()->dialog(), nullptr);
    EXPECT_EQ(overlays().size(), 1);
    auto *question = page->closeAppHost()->dialog()->content()->findChild<QLabel *>(
        QStringLiteral("closeAppQuestion"));
    EXPECT_EQ(question->text(),
              i18n("Closing the application will finish all ongoing calls, and you will stop "
                   "receiving new calls. Are you sure?"));
    saveScreenshot(window.window(), QStringLiteral("core_close_confirmation"));
    // A second request while it is up changes nothing.
    pushCore([](CoreState &s) { s.closeWindows = true; });
    EXPECT_EQ(overlays().size(), 1);

    QTest::mouseClick(page->closeAppHost()->dialog()->content()->findChild<QWidget *>(
                          QStringLiteral("closeAppYes")),
                      Qt::LeftButton);
    settle();
    // Yes sends two separate requests: one to the call side to end the calls, one to the core side
    // to confirm the close. Neither takes effect until the test pushes the matching states.
    EXPECT_EQ(voip.of<EndAllCallsVoIPEvent>().size(), 1u);
    EXPECT_EQ(core.of<ConfirmCloseAppEvent>().size(), 1u);
    EXPECT_NE(page->closeAppHost()->dialog(), nullptr); // stays up
    // The confirmation alone must not close the window. The counter stays at 0 with two calls and
    // with one, and becomes 1 when the map is empty.
    pushCore([](CoreState &s) { s.confirmedCloseWindows = true; });
    EXPECT_EQ(finalCloses, 0); // two calls left
    voip.push(withCalls(voip.state(), 1));
    settle();
    EXPECT_EQ(finalCloses, 0);
    voip.push(withCalls(voip.state(), 0));
    settle();
    EXPECT_EQ(finalCloses, 1);
    // The close is still confirmed and there are still no calls, so both conditions hold again in
    // this state. The hook must not run a second time.
    pushVoIP([](VoIPState &s) { s.activeCallsSessionTime += 1; });
    EXPECT_EQ(finalCloses, 1);
}

TEST_F(CoreNotices, NoKeepsTheWindowAndTheCalls)
{
    voip.push(withCalls(voip.state(), 2));
    pushCore([](CoreState &s) { s.closeWindows = true; });
    ASSERT_NE(page->closeAppHost()->dialog(), nullptr);
    QTest::mouseClick(page->closeAppHost()->dialog()->content()->findChild<QWidget *>(
                          QStringLiteral("closeAppNo")),
                      Qt::LeftButton);
    settle();
    // No only withdraws the close request. The dialog is already gone before the holder answers
    // with closeWindows = false.
    EXPECT_EQ(core.of<CancelCloseAppEvent>().size(), 1u);
    EXPECT_TRUE(voip.of<EndAllCallsVoIPEvent>().empty());
    EXPECT_EQ(page->closeAppHost()->dialog(), nullptr);
    EXPECT_TRUE(overlays().isEmpty());
    // This answer is needed before asking again: the question comes up when closeWindows turns
    // from false to true, and a repeated true would be no new request.
    pushCore([](CoreState &s) { s.closeWindows = false; });
    // A new request shows the question again.
    pushCore([](CoreState &s) { s.closeWindows = true; });
    EXPECT_NE(page->closeAppHost()->dialog(), nullptr);
    EXPECT_EQ(finalCloses, 0);
}

// --- The lost-connection dialog --------------------------------------------------------------

TEST_F(CoreNotices, TheLostConnectionDialogComesAndGoesWithTheConnection)
{
    pushCore([](CoreState &s) { s.isInternetAvailable = false; });
    ASSERT_NE(page->lostConnectionHost()->dialog(), nullptr);
    auto *content = page->lostConnectionHost()->dialog()->content();
    EXPECT_EQ(content->findChild<QLabel *>(QStringLiteral("lostConnectionTitle"))->text(),
              i18n("No internet connection"));
    EXPECT_EQ(content->findChild<QLabel *>(QStringLiteral("lostConnectionHint"))->text(),
              i18n("We are trying to connect, please check your connection"));
    EXPECT_NE(content->findChild<QWidget *>(QStringLiteral("lostConnectionSpinner")), nullptr);
    saveScreenshot(window.window(), QStringLiteral("core_lost_connection"));
    // A tap outside does not close it.
    QTest::mouseClick(page->lostConnectionHost()->dialog(), Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_NE(page->lostConnectionHost()->dialog(), nullptr);

    pushCore([](CoreState &s) { s.isInternetAvailable = true; });
    EXPECT_EQ(page->lostConnectionHost()->dialog(), nullptr);
    EXPECT_TRUE(core.of<CancelCloseAppEvent>().empty()); // no close was pending
    pushCore([](CoreState &s) { s.isInternetAvailable = false; });
    EXPECT_NE(page->lostConnectionHost()->dialog(), nullptr);
}

TEST_F(CoreNotices, TheConnectionsReturnClosesThePendingCloseConfirmationToo)
{
    pushCore([](CoreState &s) { s.isInternetAvailable = false; });
    pushCore([](CoreState &s) { s.closeWindows = true; });
    // Must hold before back() is read, since back() on an empty list is undefined.
    ASSERT_EQ(overlays().size(), 2);
    EXPECT_EQ(overlays().back(), page->closeAppHost()->dialog()); // the question lies on top
    // The pushed state still has closeWindows = true, so a close is pending when the connection
    // returns. That is why a cancel event is expected here, while the plain return in the test
    // before sends none.
    pushCore([](CoreState &s) { s.isInternetAvailable = true; });
    ASSERT_EQ(core.of<CancelCloseAppEvent>().size(), 1u);
    EXPECT_EQ(page->lostConnectionHost()->dialog(), nullptr);
    pushCore([](CoreState &s) { s.closeWindows = false; }); // the state holder's answer
    EXPECT_TRUE(overlays().isEmpty());
}

TEST_F(CoreNotices, TheCrossClosesTheDialogAndTheReturnClosesNoOtherPage)
{
    // Puts a second page above the main page, giving depth 2. If closing the dialog were done by
    // popping the navigator, this page would be lost.
    navigator->push(new QLabel(QStringLiteral("another page")), QStringLiteral("AboutView"));
    pushCore([](CoreState &s) { s.isInternetAvailable = false; });
    ASSERT_NE(page->lostConnectionHost()->dialog(), nullptr);
    QTest::mouseClick(page->lostConnectionHost()->dialog()->content()->findChild<QWidget *>(
                          QStringLiteral("lostConnectionClose")),
                      Qt::LeftButton);
    settle();
    // The cross sends the cancel event even though no close was requested. The later return finds
    // no dialog to close, so the count stays at 1 and the navigator is left alone.
    EXPECT_EQ(core.of<CancelCloseAppEvent>().size(), 1u);
    EXPECT_EQ(page->lostConnectionHost()->dialog(), nullptr);
    pushCore([](CoreState &s) { s.isInternetAvailable = true; });
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_EQ(navigator->topRouteName(), u"AboutView");
    EXPECT_EQ(core.of<CancelCloseAppEvent>().size(), 1u);
}

// --- The update sheet ------------------------------------------------------------------------

TEST_F(CoreNotices, ACriticalCheckBringsTheSheetAtEveryCheckButNeverTwo)
{
    // Simulates one finished version check. Each call moves the check time on by 60 seconds, from
    // 9:00 to 9:01, 9:02 and so on, because a new time is what tells a new check from a mere state
    // change.
    auto check = [&](NewVersionSeverity severity) {
        pushCore([severity](CoreState &s) {
            s.newVersionSeverity = severity;
            s.lastCheckVersionTime = s.lastCheckVersionTime.addSecs(60);
        });
    };
    check(NewVersionSeverity::major);
    EXPECT_EQ(page->updateHost()->sheet(), nullptr);
    check(NewVersionSeverity::critical);
    ASSERT_NE(page->updateHost()->sheet(), nullptr);
    EXPECT_TRUE(page->notifications()->isShown(CoreNotificationsView::versionBanner));
    auto *content = page->updateHost()->sheet()->content();
    EXPECT_EQ(content->findChild<QLabel *>(QStringLiteral("updateTitle"))->text(),
              i18n("New version available"));
    EXPECT_EQ(content->findChild<QWidget *>(QStringLiteral("updateButton"))->minimumSizeHint().width()
                  >= 160,
              true);
    saveScreenshot(window.window(), QStringLiteral("core_update_sheet"));
    // The time moves on to 9:03 while the sheet from 9:02 is open. The open sheet is kept, so the
    // content pointer taken above can still be used for the click below.
    check(NewVersionSeverity::critical); // another check while it is open
    EXPECT_EQ(overlays().size(), 1);

    QTest::mouseClick(content->findChild<QWidget *>(QStringLiteral("updateLater")), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->updateHost()->sheet(), nullptr);
    EXPECT_TRUE(overlays().isEmpty());
    EXPECT_TRUE(page->notifications()->isShown(CoreNotificationsView::versionBanner));
    // The same check time again (another state) brings nothing; a new check does.
    pushCore([](CoreState &s) { s.screenSize = QSizeF(400, 700); });
    // The severity is still critical, but the time is still 9:03, so the sheet the user put off
    // stays away. The check at 9:04 brings it back.
    EXPECT_EQ(page->updateHost()->sheet(), nullptr);
    check(NewVersionSeverity::critical);
    ASSERT_NE(page->updateHost()->sheet(), nullptr);
    QTest::mouseClick(page->updateHost()->sheet()->content()->findChild<QWidget *>(
                          QStringLiteral("updateButton")),
                      Qt::LeftButton);
    settle();
    // Exactly one address has been opened in the whole test, so putting the update off opened
    // nothing. The button leads to the same page as the link in the version bar.
    ASSERT_EQ(window.opened.size(), 1u);
    EXPECT_EQ(window.opened[0].toString(), appConfig->stage().webSite + u"/download/");
    EXPECT_EQ(page->updateHost()->sheet(), nullptr);
}

} // namespace
