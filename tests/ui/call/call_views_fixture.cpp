/*
 * Runs the call views in a real window over a scripted line. SetUp gives the user a host and
 * builds the blocs, showMain lays out a page with the call bar under a navigator, and the other
 * helpers click, let time pass and read back what is shown. showMain puts plain pointers to the
 * blocs into ctx, so a test that calls create() itself does so before showMain. The window exists
 * only after showMain, and click, snackText and shot rely on it.
 */
#include "call_views_fixture.h"

#include "call/call_bars.h"

#include <QAbstractButton>

void CallViewsTest::SetUp()
{
    VoIPBlocTest::SetUp();
    User user = *users->getUser();
    user.host = QStringLiteral("shop.example.test");
    users->setUser(user);
    create();
    dialerBloc = createBloc<DialerBloc>();
}

void CallViewsTest::TearDown()
{
    // The window goes first, while the blocs that its views reach through ctx are still alive.
    window.reset();
    flushDeletes();
    if (dialerBloc)
        awaitSync(dialerBloc->close());
    VoIPBlocTest::TearDown();
    translator->setLanguage(QStringLiteral("en"));
}

void CallViewsTest::showMain(int width, int height, QWidget *content)
{
    window = std::make_unique<KitWindow>(width, height);
    nav = new Navigator;
    nav->setTransitionDuration(0);
    mainPage = new QWidget;
    mainPage->setObjectName(QStringLiteral("mainPage"));
    ctx.voip = bloc.get();
    ctx.dialer = dialerBloc.get();
    ctx.telephony = &store;
    ctx.mainPage = mainPage;
    // Reads mayClose at each call, so a test can change the answer after the page is built.
    ctx.mayCloseCallView = [this] { return mayClose; };
    ctx.openSmsChat = [this](QWidget *, const QString &number, const QString &clientId) {
        // An empty client id still leaves the bar: "+3805011122|".
        smsOpened << number + u'|' + clientId;
    };
    auto *column = new QVBoxLayout(mainPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    mainBar = new CoreWaitingCallListCallBarView(ctx, true, mainPage);
    column->addWidget(mainBar);
    if (content) {
        column->addWidget(content, 1);
    } else {
        auto *placeholder = new QLabel(QStringLiteral("page content"), mainPage);
        placeholder->setObjectName(QStringLiteral("placeholder"));
        placeholder->setAlignment(Qt::AlignCenter);
        column->addWidget(placeholder, 1);
    }
    nav->push(mainPage, QStringLiteral("CorePage"));
    window->show(nav);
    pump();
}

void CallViewsTest::pump(int ms)
{
    settle();
    QTest::qWait(ms);
    flushDeletes();
}

void CallViewsTest::tick()
{
    advance(1000);
    pump();
}

QString CallViewsTest::snackText() const
{
    SnackBar *bar = window->host()->currentSnackBar();
    auto *label = bar ? bar->findChild<QLabel *>(QStringLiteral("snackBarMessage")) : nullptr;
    return label ? label->text() : QString();
}

void CallViewsTest::click(QWidget *w)
{
    // A failed ASSERT returns from click only; the calling test runs on.
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisibleTo(window->window())) << w->objectName().toStdString();
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

void CallViewsTest::shot(const QString &name)
{
    pump(5);
    saveScreenshot(window->window(), name);
}

std::shared_ptr<FakeCall> CallViewsTest::listenIn()
{
    // front() needs a handler already registered in desktop.spy.
    desktop.spy.front()(QStringLiteral("380501234567"), QStringLiteral("key1"), QStringLiteral("77"));
    settle();
    auto call = line.newCall(QStringLiteral("s"), false, QStringLiteral("spychannel"));
    line.notify(call, SipCallStateKind::Initiation);
    line.notify(call, SipCallStateKind::Connecting);
    settle();
    line.notify(call, SipCallStateKind::Accepted);
    line.notify(call, SipCallStateKind::Confirmed);
    settle();
    EXPECT_FALSE(bloc->state().activeCall->isNotSpy());
    return call;
}
