/*
 * Runs the whole login view against the fake service of AuthFixture, with simulated typing,
 * clicks, keys and scrolling. Input goes to widgets found by object name and passes through the
 * view's bloc to the fake api, and the results are read back from the widgets, the bloc's state,
 * the stored user and the api's call counts. Much of this happens asynchronously, so input is
 * followed by settle() or a wait for a given state before anything is checked. Changes to the fake
 * accounts have to be made before signing in. Tests that need another window size or language
 * build their own fixture, window and view.
 */
#include "auth_fakes.h"
#include "authentication/accounts_order.h"
#include "await_sync.h"
#include "config/app_config.h"
#include "i18n/translator.h"
#include "kit/buttons/hyperlink_button.h"
#include "kit/notices/snack_bar.h"
#include "kit/notices/snack_bar_host.h"
#include "kit/painting/display_metrics.h"
#include "../kit/kit_test_support.h"
#include "login/account_list.h"
#include "login/login_bloc.h"
#include "login/login_field.h"
#include "login/login_view.h"
#include "login/password_field.h"
#include "login/sip_card.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QHash>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

class LoginViewTest : public ::testing::Test
{
protected:
    // The arguments and width are parameters so that a derived fixture can open the view in
    // another situation. GoogleTest itself creates fixtures with no arguments, hence the defaults.
    explicit LoginViewTest(LoginRoutesArguments arguments = {}, int width = 400)
        : window(width, 710)
    {
        // The configuration is shared by the tests of the process, so it is set up only if an
        // earlier test has not done so, and before the view is built.
        if (!appConfig->hasStage())
            appConfig->ensureInitialized(std::make_shared<SandboxStage>());
        fx.repository->checkUser([this](AuthenticationStatus s) { statuses.push_back(s); });
        view = new LoginView(fx.repository, std::move(arguments));
        window.show(view);
        QTest::qWait(20);
    }

    // Returns null when nothing has that name or when the named widget is not a T. Called without
    // T it finds a widget of whatever class.
    template <typename T = QWidget>
    T *child(const QString &name) const
    {
        return view->findChild<T *>(name);
    }
    QLineEdit *usernameEdit() const
    {
        return child<LoginField>(QStringLiteral("loginUsername"))->edit();
    }
    QLineEdit *passwordEdit() const
    {
        return child<PasswordField>(QStringLiteral("loginPassword"))->edit();
    }
    // The first short wait lets queued events start their handlers; without it the count could
    // still be 0 because nothing has begun. The last wait gives the view time to show the new
    // state. A timeout after 3 seconds is not reported here, but shows up in the checks that
    // follow.
    void settle()
    {
        QTest::qWait(5);
        (void)QTest::qWaitFor([&] { return view->bloc()->runningHandlers() == 0; }, 3000);
        QTest::qWait(20);
    }
    // Settles between typing and clicking so that the bloc has taken in the typed text before the
    // form is submitted. It does not check the outcome, so it serves for refused logins as well.
    void signIn(const QString &user, const QString &password)
    {
        QTest::keyClicks(usernameEdit(), user);
        QTest::keyClicks(passwordEdit(), password);
        settle();
        QTest::mouseClick(child(QStringLiteral("loginButton")), Qt::LeftButton);
        settle();
    }
    // Empty both when no bar is shown and when the bar has no message label.
    QString snackText() const
    {
        SnackBar *bar = window.host()->currentSnackBar();
        auto *label = bar ? bar->findChild<QLabel *>(QStringLiteral("snackBarMessage")) : nullptr;
        return label ? label->text() : QString();
    }

    // Declared before the window, so it is built first and destroyed last: the repository is still
    // there while the window is being taken down.
    AuthFixture fx;
    KitWindow window;
    LoginView *view = nullptr;
    std::vector<AuthenticationStatus> statuses;
};

} // namespace

TEST_F(LoginViewTest, ValidatorMessagesShowOnceTyped)
{
    QTest::keyClicks(usernameEdit(), QStringLiteral("a"));
    settle();
    EXPECT_EQ(child<LoginField>(QStringLiteral("loginUsername"))->errorText(),
              QStringLiteral("Username too short"));
    // The untouched password shows no error, even after a submit.
    QTest::keyClick(usernameEdit(), Qt::Key_Return);
    settle();
    EXPECT_EQ(child<PasswordField>(QStringLiteral("loginPassword"))->errorText(), QString());
    QTest::keyClicks(passwordEdit(), QStringLiteral("1234"));
    settle();
    EXPECT_EQ(child<PasswordField>(QStringLiteral("loginPassword"))->errorText(),
              QStringLiteral("Password too short"));
    // Neither the Return key on an invalid form nor the typing led to a request; validation
    // stopped it before the service.
    EXPECT_EQ(fx.api->count(QStringLiteral("login")), 0);
    saveScreenshot(window.window(), QStringLiteral("login_validators"));
}

TEST_F(LoginViewTest, PasswordEyeShowsAndHidesTheText)
{
    auto *field = child<PasswordField>(QStringLiteral("loginPassword"));
    EXPECT_TRUE(field->isTextHidden());
    QTest::mouseClick(field->findChild<QToolButton *>(QStringLiteral("passwordEye")), Qt::LeftButton);
    EXPECT_FALSE(field->isTextHidden());
}

TEST_F(LoginViewTest, WrongPasswordShowsTheServiceMessageInAnAlert)
{
    signIn(QStringLiteral("manager1"), QStringLiteral("password2"));
    EXPECT_EQ(snackText(), QStringLiteral("Wrong login or password"));
    // No name is given, so this takes the first stacked widget found; index 0 means that the view
    // has not moved on to the accounts.
    EXPECT_EQ(child<QStackedWidget>(QString())->currentIndex(), 0);
    saveScreenshot(window.window(), QStringLiteral("login_wrong_password"));
}

TEST_F(LoginViewTest, ProgressReplacesTheButtonsWhileTheRequestRuns)
{
    // Keeps the request running for 300 ms, so that the look 50 ms after the click falls inside
    // it. signIn() cannot be used here, because its last settle() would wait until the request is
    // over.
    fx.api->delayMs = 300;
    QTest::keyClicks(usernameEdit(), QStringLiteral("manager1"));
    QTest::keyClicks(passwordEdit(), QStringLiteral("password1"));
    settle();
    QTest::mouseClick(child(QStringLiteral("loginButton")), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_TRUE(child(QStringLiteral("loginProgress"))->isVisible());
    EXPECT_FALSE(child(QStringLiteral("loginButton"))->isVisible());
    EXPECT_FALSE(child(QStringLiteral("googleSignIn"))->isVisible());
    EXPECT_EQ(snackText(), QStringLiteral("Authentication in progress"));
    saveScreenshot(window.window(), QStringLiteral("login_in_progress"));
    // Lets the delayed request finish before the fixture is destroyed.
    settle();
}

TEST_F(LoginViewTest, RightPasswordListsAccountsAndChoosingOneAuthorizes)
{
    signIn(QStringLiteral("manager1"), QStringLiteral("password1"));
    ASSERT_EQ(view->bloc()->state().status, LoginStatus::accounts);
    auto *usable = child<SipCard>(QStringLiteral("sipCard_alpha_101"));
    auto *greyed = child<SipCard>(QStringLiteral("sipCard_beta_201"));
    ASSERT_TRUE(usable && greyed);
    EXPECT_TRUE(usable->isVisible());
    EXPECT_FALSE(greyed->isUsable());
    EXPECT_TRUE(greyed->findChild<QLabel *>(QStringLiteral("sipUnusable")));
    EXPECT_EQ(child<QLabel>(QStringLiteral("accountDepartments_4242"))->text(), QStringLiteral("Sales"));
    saveScreenshot(window.window(), QStringLiteral("login_accounts"));
    // The greyed card stands out from the panel behind it: its edge is not the panel's colour.
    const QImage shot = window.window()->grab().toImage();
    // The middle of the card's left edge, in window coordinates to match the picture of the
    // window. The second sample lies 4 pixels further left, outside the card.
    const QPoint edge = greyed->mapTo(window.window(), QPoint(0, greyed->height() / 2));
    const QColor onEdge = shot.pixelColor(edge);
    const QColor beside = shot.pixelColor(edge - QPoint(4, 0));
    // Adds up the differences in red, green and blue: 20 in each channel makes 60 and is not
    // enough, 21 in each makes 63 and passes.
    EXPECT_GT(std::abs(onEdge.red() - beside.red()) + std::abs(onEdge.green() - beside.green())
                  + std::abs(onEdge.blue() - beside.blue()),
              60)
        << "edge " << onEdge.name().toStdString() << " beside " << beside.name().toStdString();

    // The greyed card is clicked first, while the count is still 0; after the usable card has been
    // clicked, a count could no longer show that this click did nothing.
    QTest::mouseClick(greyed, Qt::LeftButton);
    settle();
    EXPECT_EQ(fx.api->count(QStringLiteral("authSips")), 0) << "the greyed card does nothing";

    QTest::mouseClick(usable, Qt::LeftButton);
    settle();
    ASSERT_TRUE(fx.users->getUser());
    EXPECT_EQ(fx.users->getUser()->tpxSip, QStringLiteral("alpha_101"));
    EXPECT_EQ(statuses.back(), AuthenticationStatus::authenticated);
}

TEST_F(LoginViewTest, BackArrowReturnsToAnEmptyForm)
{
    signIn(QStringLiteral("manager1"), QStringLiteral("password1"));
    QTest::mouseClick(child(QStringLiteral("accountsBack")), Qt::LeftButton);
    settle();
    // Compares with a freshly constructed state, so anything left over from the first login fails
    // here, the account list included.
    EXPECT_EQ(view->bloc()->state(), LoginState{});
    EXPECT_TRUE(child(QStringLiteral("loginForm"))->isVisible());
    EXPECT_EQ(usernameEdit()->text(), QString()) << "the fields show what the state holds";
    EXPECT_EQ(passwordEdit()->text(), QString());
    // The form works again at once: typing and Enter sign in a second time.
    QTest::keyClicks(usernameEdit(), QStringLiteral("manager1"));
    QTest::keyClicks(passwordEdit(), QStringLiteral("password1"));
    settle();
    QTest::keyClick(passwordEdit(), Qt::Key_Return);
    settle();
    // One login from signIn() and one from the Return key. A count of 1 would mean that the form
    // looked empty but no longer submitted.
    EXPECT_EQ(fx.api->count(QStringLiteral("login")), 2);
    EXPECT_EQ(view->bloc()->state().status, LoginStatus::accounts);
}

// Host, department and SIP login names come from the service: markup in them is shown as
// typed, never rendered.
TEST_F(LoginViewTest, ServiceNamesAreShownAsPlainText)
{
    const QString host = QStringLiteral("<b>alpha</b>.test");
    const QString department = QStringLiteral("<i>Sales</i> & <a href=\"x\">Co</a>");
    const QString sip = QStringLiteral("<u>alpha</u>");
    // The reply is changed before signIn(), since the list is built from what the login returns.
    fx.api->accounts[0].host = host;
    fx.api->accounts[0].departments = {AccountDepartment{1, department}};
    fx.api->accounts[0].sipForTpx = {sip};
    signIn(QStringLiteral("manager1"), QStringLiteral("password1"));
    ASSERT_EQ(view->bloc()->state().status, LoginStatus::accounts);

    auto *hostLabel = child<QLabel>(QStringLiteral("accountHost_4242"));
    ASSERT_TRUE(hostLabel);
    // text() returns the same string whether or not a label renders markup, so the format has to
    // be checked as well.
    EXPECT_EQ(hostLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(hostLabel->text(), host);
    auto *departments = child<QLabel>(QStringLiteral("accountDepartments_4242"));
    ASSERT_TRUE(departments);
    EXPECT_EQ(departments->textFormat(), Qt::PlainText);
    EXPECT_EQ(departments->text(), department);
    // A tooltip is rich text when it looks like it: what it shows must be the name itself.
    const QString tip = departments->toolTip();
    // Reads the tooltip as it would be displayed. Escaped markup comes back from the conversion as
    // the original name; unescaped, the tags would vanish and the comparison below would fail.
    const QString tipShown = Qt::mightBeRichText(tip)
                               ? QTextDocumentFragment::fromHtml(tip).toPlainText()
                               : tip;
    EXPECT_EQ(tipShown, department);
    auto *card = child<SipCard>(u"sipCard_" + sip);
    ASSERT_TRUE(card);
    auto *name = card->findChild<QLabel *>(QStringLiteral("sipName"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text(), sip);
}

// Names too long for the window are cut with an ellipsis, the whole name in the tooltip; the
// card's arrow stays inside it.
TEST(LoginViewSizes, LongServiceNamesAreCutNotPushedOut)
{
    // Sets everything up by hand because the shared fixture opens at 400 wide and this needs 320.
    // The suite has a name of its own, as GoogleTest does not allow TEST and TEST_F in one suite.
    if (!appConfig->hasStage())
        appConfig->ensureInitialized(std::make_shared<SandboxStage>());
    const QString host = QStringLiteral("a-very-long-host-name-of-a-call-tracking-account.example.test");
    const QString sip = QStringLiteral("a_very_long_sip_login_name_that_does_not_fit_1234567890");
    AuthFixture fx;
    fx.repository->checkUser([](AuthenticationStatus) {});
    fx.api->accounts[0].host = host;
    fx.api->accounts[0].sipForTpx = {sip};
    KitWindow window(320, 710);
    auto *view = new LoginView(fx.repository, {});
    window.show(view);
    QTest::qWait(20);
    QTest::keyClicks(view->findChild<LoginField *>(QStringLiteral("loginUsername"))->edit(),
                     QStringLiteral("manager1"));
    auto *password = view->findChild<PasswordField *>(QStringLiteral("loginPassword"));
    QTest::keyClicks(password->edit(), QStringLiteral("password1"));
    QTest::qWait(20);
    QTest::keyClick(password->edit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->bloc()->state().status == LoginStatus::accounts; }, 3000));
    QTest::qWait(30);
    // The bar lies along the bottom of the window and would cover part of the list in the
    // screenshot.
    window.host()->hideCurrentSnackBar();

    auto *hostLabel = view->findChild<QLabel *>(QStringLiteral("accountHost_4242"));
    ASSERT_TRUE(hostLabel);
    EXPECT_TRUE(hostLabel->text().endsWith(QChar(0x2026))) << hostLabel->text().toStdString();
    // A label narrower than its size hint would clip its text, so this shows that the shortened
    // name, ellipsis included, fits in full.
    EXPECT_GE(hostLabel->width(), hostLabel->sizeHint().width());
    EXPECT_EQ(QTextDocumentFragment::fromHtml(hostLabel->toolTip()).toPlainText(), host);

    auto *card = view->findChild<SipCard *>(u"sipCard_" + sip);
    ASSERT_TRUE(card);
    auto *name = card->findChild<QLabel *>(QStringLiteral("sipName"));
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    EXPECT_GE(name->width(), name->sizeHint().width());
    EXPECT_EQ(name->toolTip(), sip);
    const QRect cardInWindow(card->mapTo(window.window(), QPoint(0, 0)), card->size());
    EXPECT_LE(cardInWindow.right(), 320);
    // Looks at visible labels only, as the geometry of a hidden one need not be up to date. Each
    // rectangle is moved into the card's coordinates before the test.
    for (QLabel *label : card->findChildren<QLabel *>())
        if (label->isVisible())
            EXPECT_TRUE(card->rect().contains(QRect(label->mapTo(card, QPoint(0, 0)), label->size())))
                << label->objectName().toStdString();
    saveScreenshot(window.window(), QStringLiteral("login_long_names_320"));
}

// Keyboard focus shows: a green outline on the focused field, and on the browser sign-in button.
TEST_F(LoginViewTest, KeyboardFocusIsShown)
{
    // Widgets report focus only in the active window, so without this the hasFocus() check below
    // would fail whatever the view does.
    window.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.window(), 2000));
    const QColor green(0x4B, 0xAE, 0x50);
    // The outline is drawn by the row around the line edit, not by the line edit, so it is the
    // parent that gets photographed.
    QWidget *userRow = usernameEdit()->parentWidget();
    QWidget *passwordRow = passwordEdit()->parentWidget();
    usernameEdit()->setFocus(Qt::TabFocusReason);
    QTest::qWait(20);
    ASSERT_TRUE(usernameEdit()->hasFocus());
    // Samples the middle of the top pixel row, where the outline runs, clear of the corners. The
    // other field is sampled as well, to show that the outline follows the focus and is not simply
    // there.
    QImage row = userRow->grab().toImage();
    EXPECT_TRUE(sameRgb(row.pixelColor(row.width() / 2, 0), green, 60))
        << row.pixelColor(row.width() / 2, 0).name().toStdString();
    row = passwordRow->grab().toImage();
    EXPECT_FALSE(sameRgb(row.pixelColor(row.width() / 2, 0), green, 60));

    passwordEdit()->setFocus(Qt::TabFocusReason);
    QTest::qWait(20);
    row = passwordRow->grab().toImage();
    EXPECT_TRUE(sameRgb(row.pixelColor(row.width() / 2, 0), green, 60));
    row = userRow->grab().toImage();
    EXPECT_FALSE(sameRgb(row.pixelColor(row.width() / 2, 0), green, 60));

    QWidget *google = child(QStringLiteral("googleSignIn"));
    // Focus policies are bit flags: StrongFocus contains the TabFocus bit, so masking accepts it,
    // where a plain comparison would refuse it.
    EXPECT_EQ(google->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    google->setFocus(Qt::TabFocusReason);
    QTest::qWait(20);
    const QImage button = google->grab().toImage();
    EXPECT_TRUE(sameRgb(button.pixelColor(button.width() / 2, 0), green, 60))
        << button.pixelColor(button.width() / 2, 0).name().toStdString();
    saveScreenshot(window.window(), QStringLiteral("login_focus"));
}

namespace {
// The rows the list shows, top to bottom: the widgets in its view that reach into it.
QList<QWidget *> rowsInView(const QAbstractScrollArea *list)
{
    QList<QWidget *> rows;
    const QRect view = list->viewport()->rect();
    // Direct children only, so that labels inside a card do not count as rows. The visibility test
    // leaves out row widgets that are hidden at the moment.
    for (QWidget *w : list->viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(list->viewport()) && w->geometry().intersects(view))
            rows << w;
    // Children are listed in creation and stacking order, which says nothing about their place
    // once widgets are reused, so the rows are sorted by their y.
    std::sort(rows.begin(), rows.end(),
              [](const QWidget *a, const QWidget *b) { return a->y() < b->y(); });
    return rows;
}
} // namespace

// A person with thousands of accounts sees them all, in the display order: the first ones at
// once, the rest as the list scrolls down to the last one.
TEST_F(LoginViewTest, FiveThousandAccountsAreAllListed)
{
    // Ids and SIP names are unique, but hosts repeat every 977 accounts: 5000 = 5 * 977 + 115, so
    // 115 hosts have six accounts and the others five. Ordering therefore has ties to deal with.
    // Host numbers are padded to four digits, as in host-0005, and i = 0, 7, 14 and so on get
    // false for the flag.
    QList<Account> many;
    for (int i = 0; i < 5000; ++i)
        many << makeAccount(10000 + i, QStringLiteral("host-%1.test").arg(i % 977, 4, 10, QChar(u'0')),
                            i % 7 != 0, {QStringLiteral("sip_%1").arg(i)});
    fx.api->accounts = many;
    signIn(QStringLiteral("manager1"), QStringLiteral("password1"));
    // signIn() stops waiting after about 3 seconds, which may be too short for this many accounts,
    // so the state is awaited here with a longer limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->bloc()->state().status == LoginStatus::accounts; },
                                60000));
    QTest::qWait(50);
    // The expected order comes from orderAccounts() itself: this test checks that the list follows
    // it, not that the order is the right one.
    const QList<Account> ordered = orderAccounts(many);
    auto *list = view->findChild<AccountList *>(QStringLiteral("accountsScroll"));
    ASSERT_TRUE(list);
    const QString firstName = u"accountHost_" + QString::number(ordered.front().id);
    auto *first = child<QLabel>(firstName);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), ordered.front().host);
    EXPECT_TRUE(first->isVisible());
    ASSERT_FALSE(rowsInView(list).isEmpty());
    EXPECT_EQ(rowsInView(list).front(), first) << "first in the list";
    saveScreenshot(window.window(), QStringLiteral("login_many_accounts"));

    // The keyboard reaches both ends.
    QScrollBar *bar = list->verticalScrollBar();
    // If there were nothing to scroll, the key checks below would compare 0 with 0 and prove
    // nothing.
    ASSERT_GT(bar->maximum(), 0);
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    QTest::keyClick(list, Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), bar->maximum() - bar->pageStep());
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    // Rows' widgets are reused as the list scrolls: the first row is found by its name again.
    EXPECT_EQ(rowsInView(list).front(), child(firstName));

    // The wheel scrolls the list (a card passes it on to the view; a sent event is not passed on).
    {
        QWidget *over = list->viewport();
        const QPoint at(over->width() / 2, over->height() / 2);
        // An angle delta of -120 is one notch of an ordinary wheel, turned to scroll down.
        QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(over, &wheel);
        EXPECT_GT(bar->value(), 0);
        // The walk below starts from the top, so the wheel's movement is undone.
        bar->setValue(0);
    }

    // Half a page at a time down to the end: every card passes through the view, in order.
    QStringList seen;
    QHash<QString, int> seenAt; // the scroll position a card was first seen at
    qsizetype mostWidgets = 0;
    // Steps of half a page overlap, so no row can slip by between two positions. The last step is
    // clamped to the maximum, where the loop ends. The page step has to be at least 2, or the
    // position would not advance.
    for (int value = 0;; value = std::min(bar->maximum(), value + bar->pageStep() / 2)) {
        bar->setValue(value);
        for (QWidget *row : rowsInView(list))
            if (auto *card = qobject_cast<SipCard *>(row)) {
                const QString sip = card->findChild<QLabel *>(QStringLiteral("sipName"))->text();
                // The object name and the label must change together when a widget is given to
                // another account, or lookups by name would find the wrong card.
                EXPECT_EQ(card->objectName(), u"sipCard_" + sip);
                // With overlapping positions a card turns up several times; only its first
                // appearance is noted, which leaves the names in display order.
                if (!seenAt.contains(sip)) {
                    seenAt.insert(sip, value);
                    seen << sip;
                }
            }
        // Counts nested and hidden widgets too, so spare rows kept for reuse are included in the
        // limit.
        mostWidgets = std::max(mostWidgets, list->viewport()->findChildren<QWidget *>().size());
        if (value == bar->maximum())
            break;
    }
    QStringList expected;
    // Each account was made with exactly one SIP name, so the first one stands for the account's
    // card.
    for (const Account &a : ordered)
        expected << a.sipForTpx.front();
    ASSERT_EQ(seen.size(), expected.size());
    EXPECT_EQ(seen, expected) << "every card, once, in the display order";
    // Rows are made for the view, not for the list: a few screenfuls of widgets at most.
    EXPECT_LT(mostWidgets, 400);

    // The last one is last in the list, and shown at its end.
    QTest::qWait(20);
    auto *last = child<SipCard>(u"sipCard_" + ordered.back().sipForTpx.front());
    ASSERT_TRUE(last);
    EXPECT_EQ(rowsInView(list).back(), last);
    EXPECT_FALSE(last->visibleRegion().isEmpty()) << "scrolled into view";
    EXPECT_LE(last->geometry().bottom(), list->viewport()->height());
    saveScreenshot(window.window(), QStringLiteral("login_many_accounts_end"));
    // A card shown late (a reused widget) works as the first ones do.
    const auto usable = std::find_if(ordered.rbegin(), ordered.rend(),
                                     [](const Account &a) { return a.tpxProductEnabled; });
    // The search ran from the end, so this is the usable account nearest the bottom, whose card
    // appears late in the scrolling.
    ASSERT_NE(usable, ordered.rend());
    // If no widget carries this card now, go back to where it was first seen. The comparison of
    // the seen cards with the expected ones is what makes the lookup reliable: value() would give
    // 0 for an unknown name.
    if (!child<SipCard>(u"sipCard_" + usable->sipForTpx.front()))
        bar->setValue(seenAt.value(usable->sipForTpx.front()));
    auto *card = child<SipCard>(u"sipCard_" + usable->sipForTpx.front());
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isUsable());
    QTest::mouseClick(card, Qt::LeftButton);
    settle();
    ASSERT_TRUE(view->bloc()->state().loginAccountOption);
    EXPECT_EQ(view->bloc()->state().loginAccountOption->accountId, usable->id);
    EXPECT_EQ(view->bloc()->state().loginAccountOption->sipName, usable->sipForTpx.front());
}

// The data-protection address is the deployment's, not one made up from the web site's host.
TEST_F(LoginViewTest, PrivacyFooterNamesTheStagesAddress)
{
    auto *mail = child<HyperlinkButton>(QStringLiteral("privacyPolicyMail"));
    ASSERT_TRUE(mail);
    // Keeps the next two checks from passing on an empty address.
    EXPECT_FALSE(appConfig->stage().privacyEmail.isEmpty());
    EXPECT_EQ(mail->title(), appConfig->stage().privacyEmail);
    EXPECT_EQ(mail->link(), u"mailto:" + appConfig->stage().privacyEmail);
}

TEST_F(LoginViewTest, AccountWithoutSipLoginsSaysSo)
{
    // Done before signing in; the second account has the id 4343, which is the ending of the
    // label's name below.
    fx.api->accounts[1].sipForTpx.clear();
    signIn(QStringLiteral("manager1"), QStringLiteral("password1"));
    auto *none = child<QLabel>(QStringLiteral("noSipAccounts_4343"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(), QStringLiteral("No sip accounts"));
}

namespace {
class ConflictLoginViewTest : public LoginViewTest
{
protected:
    // GoogleTest creates the fixture without arguments, so a derived class is the way to hand
    // route arguments to the view. They are the message, the link and the text shown for the link,
    // and the message ends in a space because the link text continues it.
    ConflictLoginViewTest()
        : LoginViewTest({QStringLiteral("Your SIP account is logged in from another device. If it "
                                        "wasn’t you, contact "),
                         QStringLiteral("https://127.0.0.1:18443/site/#chat_link"),
                         QStringLiteral("support.")})
    {}
};
} // namespace

TEST_F(ConflictLoginViewTest, RouteMessageStaysWithItsSupportLink)
{
    QTest::qWait(30);
    // Compares the first sentence only, leaving the rest of the message free to change.
    EXPECT_TRUE(snackText().startsWith(u"Your SIP account is logged in from another device."));
    SnackBar *bar = window.host()->currentSnackBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->findChild<QWidget *>(QStringLiteral("snackBarLink")));
    saveScreenshot(window.window(), QStringLiteral("login_conflict_message"));
}

TEST(LoginViewSizes, FormFitsAtEveryWindowWidth)
{
    for (int width : {320, 400, 600}) {
        // A new fixture, window and view for each width, so no layout or state carries over from
        // the one before.
        AuthFixture fx;
        KitWindow window(width, 710);
        if (!appConfig->hasStage())
            appConfig->ensureInitialized(std::make_shared<SandboxStage>());
        auto *view = new LoginView(fx.repository, {});
        window.show(view);
        QTest::qWait(20);
        auto *button = view->findChild<QWidget *>(QStringLiteral("loginButton"));
        // Maps the point just past the button's right edge, so a button that ends exactly at the
        // window's edge still passes.
        EXPECT_LE(button->mapTo(window.window(), QPoint(button->width(), 0)).x(), width);
        saveScreenshot(window.window(), u"login_form_" + QString::number(width));
    }
}

namespace {
// The privacy footer of page is shown whole in window: inside it across and down, every wrapped
// line given its height, every other line its width, no link cut short.
void expectFooterWhole(QWidget *page, QWidget *window, const std::string &where)
{
    // Searches inside the given page because the form and the account list each have a footer of
    // this name. A failed ASSERT leaves only this helper and the calling test goes on, so the
    // messages carry the language, width and page.
    auto *footer = page->findChild<QWidget *>(QStringLiteral("privacyPolicy"));
    ASSERT_TRUE(footer) << where;
    ASSERT_TRUE(footer->isVisible()) << where;
    // The rows rearrange after the first layout pass: let it settle.
    const auto whole = [&] {
        // The shown text differs from the title when a link has been shortened. The same
        // conditions are checked one by one after the wait, so that a failure names the label or
        // link at fault.
        for (HyperlinkButton *link : footer->findChildren<HyperlinkButton *>())
            if (link->shownText() != link->title())
                return false;
        for (QLabel *label : footer->findChildren<QLabel *>())
            if (label->wordWrap() && label->height() < label->heightForWidth(label->width()))
                return false;
        return footer->height() >= footer->heightForWidth(footer->width());
    };
    (void)QTest::qWaitFor(whole, 1000);
    // In window coordinates, so that a footer pushed below the lower edge is noticed even if it is
    // complete in itself.
    const QRect inWindow(footer->mapTo(window, QPoint(0, 0)), footer->size());
    EXPECT_TRUE(window->rect().contains(inWindow))
        << where << ": footer at " << inWindow.y() << "+" << inWindow.height();
    EXPECT_GE(footer->height(), footer->heightForWidth(footer->width())) << where;
    for (QLabel *label : footer->findChildren<QLabel *>()) {
        const QRect r(label->mapTo(footer, QPoint(0, 0)), label->size());
        EXPECT_TRUE(footer->rect().contains(r)) << where << " " << label->text().toStdString();
        // A wrapping label may be narrower than its hint as long as it is tall enough for its
        // lines at that width; a single-line label has to get its full width.
        if (label->wordWrap())
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << where;
        else
            EXPECT_GE(label->width(), label->sizeHint().width())
                << where << " " << label->text().toStdString();
        // Applies to single-line labels; for wrapped ones the bound is 0, since their height was
        // checked above.
        EXPECT_GE(label->height(), label->sizeHint().height() > 0 && !label->wordWrap()
                                       ? label->sizeHint().height()
                                       : 0)
            << where << " " << label->text().toStdString();
    }
    for (HyperlinkButton *link : footer->findChildren<HyperlinkButton *>()) {
        EXPECT_EQ(link->shownText(), link->title()) << where;
        const QRect r(link->mapTo(footer, QPoint(0, 0)), link->size());
        EXPECT_TRUE(footer->rect().contains(r)) << where << " " << link->title().toStdString();
    }
}
} // namespace

// The privacy footer is shown whole in the longest translations down to 320 px, under the form and
// under the account list: lines wrap or the link goes below its text; nothing is cut.
TEST(LoginViewSizes, PrivacyFooterIsWholeInLongLanguagesAtNarrowWidths)
{
    if (!appConfig->hasStage())
        appConfig->ensureInitialized(std::make_shared<SandboxStage>());
    for (const char *language : {"ru", "uk", "bg", "pl"}) {
        for (int width : {320, 400}) {
            // Set before the view is created, so that the layout is made with the translated texts
            // from the start.
            ASSERT_TRUE(translator->setLanguage(QString::fromLatin1(language)));
            const std::string where = std::string(language) + " at " + std::to_string(width);
            // Gives each combination its own screenshot, with endings such as ru_320.
            const QString shot = QString::fromLatin1(language) + u'_' + QString::number(width);
            AuthFixture fx;
            fx.repository->checkUser([](AuthenticationStatus) {});
            KitWindow window(width, 710);
            auto *view = new LoginView(fx.repository, {});
            window.show(view);
            QTest::qWait(30);
            // The form is checked first, as signing in below moves the view on to the account
            // list.
            expectFooterWhole(view->findChild<QWidget *>(QStringLiteral("loginForm")),
                              window.window(), where + " (form)");
            saveScreenshot(window.window(), u"login_footer_" + shot);

            QTest::keyClicks(view->findChild<LoginField *>(QStringLiteral("loginUsername"))->edit(),
                             QStringLiteral("manager1"));
            auto *password = view->findChild<PasswordField *>(QStringLiteral("loginPassword"));
            QTest::keyClicks(password->edit(), QStringLiteral("password1"));
            QTest::qWait(20);
            QTest::keyClick(password->edit(), Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return view->bloc()->state().status == LoginStatus::accounts; }, 3000))
                << where;
            window.host()->hideCurrentSnackBar();
            QTest::qWait(30);
            expectFooterWhole(view->findChild<QWidget *>(QStringLiteral("loginAccounts")),
                              window.window(), where + " (accounts)");
            // The list still shows its cards above the footer, the greyed one's reason whole.
            auto *card = view->findChild<SipCard *>(QStringLiteral("sipCard_alpha_101"));
            ASSERT_TRUE(card) << where;
            EXPECT_FALSE(card->visibleRegion().isEmpty()) << where;
            auto *greyed = view->findChild<SipCard *>(QStringLiteral("sipCard_beta_201"));
            ASSERT_TRUE(greyed) << where;
            auto *reason = greyed->findChild<QLabel *>(QStringLiteral("sipUnusable"));
            ASSERT_TRUE(reason && reason->isVisible()) << where;
            // Maps the label's lower edge into the card: a reason that wraps onto more lines must
            // make the card taller, not run out of it.
            EXPECT_LE(reason->mapTo(greyed, QPoint(reason->width(), reason->height())).y(),
                      greyed->height())
                << where;
            if (reason->wordWrap())
                EXPECT_GE(reason->height(), reason->heightForWidth(reason->width())) << where;
            else
                EXPECT_GE(reason->width(), reason->sizeHint().width()) << where;
            saveScreenshot(window.window(), u"login_accounts_footer_" + shot);
        }
    }
    // The translator is shared with the other tests, several of which compare English texts.
    translator->setLanguage(QStringLiteral("en"));
}
