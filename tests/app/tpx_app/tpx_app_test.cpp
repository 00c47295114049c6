/*
 * Drives the root view through its pages with synthesized clicks and keys, over a fake service and
 * in-memory stores. The fixture builds the registry and a window. A test may then put a user in
 * the stores, and calls start() to create the root view and show it. From there the sign-in status
 * decides which route is on top, so tests wait for a route name or a status before they touch a
 * page. The main page gets scripted state holders from the fixture, while sign-in and sign-out go
 * through the fixture's real repository object.
 */
#include "about/about_view.h"
#include "about/licenses_view.h"
#include "auth_fakes.h"
#include "authentication/authentication_bloc.h"
#include "config/app_config.h"
#include "core/core_page.h"
#include "core/core_top_menu.h"
#include "core/core_header_view.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar.h"
#include "kit/notices/snack_bar_host.h"
#include "kit/painting/display_metrics.h"
#include "login/login_field.h"
#include "login/login_view.h"
#include "login/password_field.h"
#include "login/sip_card.h"
#include "repository_registry.h"
#include "scripted_bloc.h"
#include "splash/splash_page.h"
#include "tpx_app.h"
#include "await_sync.h"
#include "version/app_version.h"
#include "async/detach.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Writes a PNG beside the test executable. A failed save marks the test as failed but lets it go
// on.
void saveShot(QWidget *widget, const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + u"/screenshots";
    QDir().mkpath(dir);
    EXPECT_TRUE(widget->grab().save(dir + u'/' + name + u".png"));
}

using FakeCore = ScriptedBloc<CoreEvent, CoreState, CoreScreenSizeChangedEvent>;
using FakeVoIP = ScriptedBloc<VoIPEvent, VoIPState, TickCallVoipEvent>;

// The root view in a phone-sized window over memory stores and the scripted service. The main
// page runs over scripted state holders (the signed-in period itself is the end-to-end test's).
class TpxAppTest : public ::testing::Test
{
protected:
    TpxAppTest()
    {
        // The configuration outlives a single test, so only the first fixture in the process
        // installs a stage and later ones reuse it.
        if (!appConfig->hasStage())
            appConfig->ensureInitialized(std::make_shared<SandboxStage>());
        registry = std::make_unique<RepositoryRegistry>(fx.storage);
        // Makes the root view use the same repository object the tests call directly, so
        // fx.repository->logout() or authorization() reaches the running application.
        registry->registerLazy<AuthenticationRepository>(
            [this](RepositoryRegistry &) { return fx.repository; });
        // The fixture's repository is over its own stores; share them with the registry's.
        window.resize(400, 710);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        displayMetrics->setWindow(&window);
    }
    // The root view goes first, while the registry, the fakes and the window still exist. The
    // short event loop run then lets work queued by the deletion finish before those members are
    // destroyed.
    ~TpxAppTest() override
    {
        displayMetrics->setWindow(nullptr);
        delete app;
        QTest::qWait(20);
    }

    // A stored user has to be set before this call. delayMs is the wait between the signed-out
    // status and the move to the sign-in page. A failed assertion here returns from start() only,
    // not from the calling test.
    void start(int delayMs = 100)
    {
        app = new TpxApp(*registry, &window);
        app->setCorePageFactory([this](TpxApp &root) {
            CoreState state;
            state.profileName = QStringLiteral("manager1");
            state.lang = QStringLiteral("en");
            // The page holds references to its state holders, so the fixture keeps every pair
            // until teardown. Growing the vectors moves the pointers, not the objects.
            cores.push_back(std::make_unique<FakeCore>(state));
            voips.push_back(std::make_unique<FakeVoIP>(VoIPState{}));
            CorePage::Hooks hooks;
            hooks.logout = [&root] { root.logout(); };
            return new CorePage(*cores.back(), *voips.back(), hooks);
        });
        app->setLogoutDelay(delayMs);
        // Without animation a page change takes no time, so tests need not wait for one to end
        // before clicking.
        app->navigator()->setTransitionDuration(0);
        window.layout()->addWidget(app);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 2000));
    }
    QString top() const { return app->navigator()->topRouteName(); }
    bool waitForTop(const QString &name, int ms = 2000)
    {
        return QTest::qWaitFor([&] { return top() == name; }, ms);
    }
    // Searches the top page only, so a widget of the same name on a page below is not found. Null
    // when nothing matches.
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return app->navigator()->topPage()->findChild<T *>(name);
    }
    // Empty both when no snack bar is shown and when it has no message label.
    QString snackText() const
    {
        SnackBar *bar = app->snackBarHost()->currentSnackBar();
        auto *label = bar ? bar->findChild<QLabel *>(QStringLiteral("snackBarMessage")) : nullptr;
        return label ? label->text() : QString();
    }

    // Opens the status menu of the main page and chooses key.
    void choose(const QString &key)
    {
        auto *page = qobject_cast<CorePage *>(app->navigator()->topPage());
        ASSERT_NE(page, nullptr);
        page->openMenu();
        ASSERT_NE(page->menuPopup(), nullptr);
        QWidget *item = page->menuPopup()->menu()->findChild<QWidget *>(u"menuItem_" + key);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(item, Qt::LeftButton);
    }

    // Declared first and so destroyed last: the registry's factory above reads it.
    AuthFixture fx;
    std::vector<std::unique_ptr<FakeCore>> cores;
    std::vector<std::unique_ptr<FakeVoIP>> voips;
    std::unique_ptr<RepositoryRegistry> registry;
    QWidget window;
    // A child of window, deleted by the destructor; Qt then removes it from its parent, so window
    // does not delete it again.
    TpxApp *app = nullptr;
};

} // namespace

TEST_F(TpxAppTest, WithoutUserTheSplashGivesWayToSignInAfterTheDelay)
{
    start(TpxApp::logoutDelayMs);
    EXPECT_TRUE(qobject_cast<SplashPage *>(app->navigator()->topPage()));
    saveShot(&window, QStringLiteral("app_splash"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app->authenticationBloc()->state().status == AuthenticationStatus::unauthenticated; },
        2000));
    // The status has already changed, yet the splash route is still on top.
    EXPECT_EQ(top(), QStringLiteral("/")) << "the sign-in page waits its delay";
    ASSERT_TRUE(waitForTop(QStringLiteral("/login")));
    EXPECT_EQ(app->navigator()->depth(), 1);
    EXPECT_EQ(snackText(), QString()) << "a plain sign-out has no message";
}

TEST_F(TpxAppTest, SignInThroughThePagesReachesTheMainPageAndSignOutReturns)
{
    start();
    ASSERT_TRUE(waitForTop(QStringLiteral("/login")));
    QTest::keyClicks(find<LoginField>(QStringLiteral("loginUsername"))->edit(), QStringLiteral("manager1"));
    QTest::keyClicks(find<PasswordField>(QStringLiteral("loginPassword"))->edit(), QStringLiteral("password1"));
    QTest::qWait(20);
    QTest::mouseClick(find(QStringLiteral("loginButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<SipCard>(QStringLiteral("sipCard_alpha_101")); }, 2000));
    QTest::mouseClick(find(QStringLiteral("sipCard_alpha_101")), Qt::LeftButton);
    ASSERT_TRUE(waitForTop(QStringLiteral("/core")));
    // Depth 1 means the main page replaced the sign-in page instead of being stacked on it.
    EXPECT_EQ(app->navigator()->depth(), 1);
    ASSERT_NE(qobject_cast<CorePage *>(app->navigator()->topPage()), nullptr);
    saveShot(&window, QStringLiteral("app_main_page"));

    choose(QStringLiteral("Logout"));
    ASSERT_TRUE(waitForTop(QStringLiteral("/login")));
    EXPECT_FALSE(fx.users->getUser());
    EXPECT_EQ(fx.api->count(QStringLiteral("logout")), 1);
    saveShot(&window, QStringLiteral("app_after_sign_out"));
}

TEST_F(TpxAppTest, StoredUserOpensTheMainPageAtOnce)
{
    fx.users->setUser(fx.storedUser());
    start();
    ASSERT_TRUE(waitForTop(QStringLiteral("/core"), 1000));
}

TEST_F(TpxAppTest, ANewerStatusCancelsAWaitingMoveToSignIn)
{
    start(300);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app->authenticationBloc()->state().status == AuthenticationStatus::unauthenticated; },
        2000));
    fx.repository->authorization(fx.storedUser(), fx.api->accounts);
    ASSERT_TRUE(waitForTop(QStringLiteral("/core")));
    // The move was due 300 ms after the signed-out status; waiting 400 ms more passes that moment,
    // so a move that was not cancelled would show.
    QTest::qWait(400);
    EXPECT_EQ(top(), QStringLiteral("/core")) << "the stale sign-in move did not happen";
}

TEST_F(TpxAppTest, ConflictSignOutShowsTheMessageWithTheSupportLink)
{
    fx.users->setUser(fx.storedUser());
    start();
    ASSERT_TRUE(waitForTop(QStringLiteral("/core")));
    QTest::qWait(50);
    // The sign-out runs on its own; the test follows it through the route and then the message,
    // which may appear after the page.
    detach(fx.repository->logout(true), QStringLiteral("test"));
    ASSERT_TRUE(waitForTop(QStringLiteral("/login")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snackText().isEmpty(); }, 1000));
    EXPECT_TRUE(snackText().startsWith(u"Your SIP account is logged in from another device."));
    auto *view = qobject_cast<LoginView *>(app->navigator()->topPage());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->arguments().link, QStringLiteral("https://127.0.0.1:18443/site/#chat_link"));
    EXPECT_EQ(view->arguments().linkText, QStringLiteral("support."));
    saveShot(&window, QStringLiteral("app_conflict"));
}

TEST_F(TpxAppTest, AboutCopiesTheVersionAndLeadsToTheLicences)
{
    // Loads the version before the About page shows it.
    awaitSync(appVersion->ensureInitialized());
    fx.users->setUser(fx.storedUser());
    start();
    ASSERT_TRUE(waitForTop(QStringLiteral("/core")));
    choose(QStringLiteral("About"));
    ASSERT_TRUE(waitForTop(QStringLiteral("AboutView")));
    saveShot(&window, QStringLiteral("app_about"));
    auto *version = find<QLabel>(QStringLiteral("aboutVersion"));
    QTest::mouseClick(version, Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), version->text());
    EXPECT_EQ(snackText(), QStringLiteral("Version copied to clipboard"));
    QTest::mouseClick(find(QStringLiteral("aboutLicenses")), Qt::LeftButton);
    ASSERT_TRUE(waitForTop(QStringLiteral("LicensesView")));
    QTest::mouseClick(find(QStringLiteral("licenceCard_qcoro")), Qt::LeftButton);
    // Main page, About, licence list and licence text make four. Waiting for the depth ensures the
    // next lookup searches the text page, not the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->navigator()->depth() == 4; }, 1000));
    auto *text = find<QLabel>(QStringLiteral("licenceText"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->text().contains(u"Daniel Vrátil"));
    saveShot(&window, QStringLiteral("app_licence_detail"));
}
