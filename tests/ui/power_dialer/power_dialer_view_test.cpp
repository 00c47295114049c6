/*
 * Drives the power dialer bar as a user would and checks what it shows in each state: height,
 * title, subtitle and visible buttons. The dialer and its surroundings come from the base fixture;
 * show() builds the bar over that dialer in a small window, and its callback notes each request to
 * open a call screen in the opened list. A test brings the dialer into a state, calls show(), then
 * clicks and reads the widgets back by object name. The helpers that read the bar need show() to
 * have run first.
 */
#include "../../bloc/power_dialer/power_dialer_fixture.h"
#include "../kit/kit_test_support.h"
#include "i18n/translator.h"
#include "power_dialer/power_dialer_view.h"

#include <QLabel>
#include <QVBoxLayout>

using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {

class PowerDialerViewTest : public PowerDialerTest
{
protected:
    // The bar is deleted before the window: a widget leaves its parent when it is destroyed, so
    // the window cannot delete it a second time. Both go before the base teardown because the bar
    // was built on *dialer. A test that never called show() passes through here with null
    // pointers, which is harmless.
    void TearDown() override
    {
        delete std::exchange(bar, nullptr);
        window.reset();
        translator->setLanguage(u"en"_s);
        PowerDialerTest::TearDown();
    }
    void show(bool inCall = false, int width = 400)
    {
        window = std::make_unique<KitWindow>(width, 120);
        bar = new PowerDialerView(*dialer, inCall,
                                  [this](QWidget *, const std::optional<QString> &number) {
                                      // A request without a number is noted as "(none)", so it
                                      // still makes the list non-empty and fails the checks that
                                      // nothing was opened.
                                      opened << number.value_or(u"(none)"_s);
                                  });
        auto *box = new QWidget;
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(bar);
        // The stretch takes the spare height of the 120 pixel window, so the bar keeps its own
        // height and the checks for 60 and 0 mean something.
        column->addStretch(1);
        if (inCall) {
            QPalette p = box->palette();
            p.setColor(QPalette::Window, QColor(0x2F, 0x80, 0xED));
            box->setPalette(p);
            // A plain child widget does not paint its own background, so without this the blue set
            // above would not appear behind the in-call bar.
            box->setAutoFillBackground(true);
        }
        window->show(box);
        QTest::qWait(20);
    }
    QString title() const { return bar->findChild<QLabel *>(u"powerDialerTitle"_s)->text(); }
    QString subtitle() const
    {
        auto *label = bar->findChild<QLabel *>(u"powerDialerSubtitle"_s);
        // A hidden label may still hold old text, so it counts as no subtitle.
        return label->isVisible() ? label->text() : QString();
    }
    // The buttons shown, left to right.
    QStringList buttons() const
    {
        QStringList out;
        for (const char *name : {"powerDialerPlay", "powerDialerNext", "powerDialerPause"}) {
            auto *b = bar->findChild<QWidget *>(QString::fromLatin1(name));
            // The order of the result comes from the name list above. Cutting the 11 letters of
            // "powerDialer" turns "powerDialerPlay" into "play".
            if (b->isVisible())
                out << QString::fromLatin1(name).mid(11).toLower();
        }
        return out;
    }
    void click(const char *name)
    {
        QTest::mouseClick(bar->findChild<QWidget *>(QString::fromLatin1(name)), Qt::LeftButton);
        settle();
        QTest::qWait(20);
    }

    std::unique_ptr<KitWindow> window;
    PowerDialerView *bar = nullptr;
    QStringList opened;
};

} // namespace

TEST_F(PowerDialerViewTest, EachStateShowsItsTitleAndButtons)
{
    // Sent before show(), so the bar is built over a dialer that already knows it has numbers.
    dialer->add(PowerPowerDialerHasNewNumbersEvent{true});
    settle();
    show();
    EXPECT_EQ(bar->height(), 60);
    EXPECT_EQ(title(), u"Power Dialer");
    EXPECT_EQ(buttons(), QStringList{u"play"_s});
    saveScreenshot(window->window(), u"power_dialer_idle"_s);

    // Start: the row is dialled and the call screen opens for it.
    click("powerDialerPlay");
    EXPECT_EQ(dialled(), QStringList{u"380501112233"_s});
    EXPECT_EQ(buttons(), QStringList{u"pause"_s});
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_EQ(opened.first(), u"380501112233");
    saveScreenshot(window->window(), u"power_dialer_running"_s);

    // The call ends: the countdown with next call and pause.
    answerAndEnd(ringOut(u"c1"_s, u"380501112233"_s));
    advance(1000);
    // The countdown starts at 00:03, as the Ukrainian test below reads it right after a call; one
    // second later 00:02 is left.
    EXPECT_EQ(subtitle(), u"Next call in: 00:02");
    EXPECT_EQ(buttons(), (QStringList{u"next"_s, u"pause"_s}));
    saveScreenshot(window->window(), u"power_dialer_countdown"_s);

    // Next call skips the pause: the next row is dialled, but the call screen does not open
    // again (the seconds left stay).
    click("powerDialerNext");
    EXPECT_EQ(dialled().size(), 2);
    EXPECT_FALSE(opened.contains(u"380509999999"_s));

    click("powerDialerPause");
    EXPECT_EQ(title(), u"Power Dialer - paused");
    EXPECT_EQ(buttons(), QStringList{u"play"_s});
    saveScreenshot(window->window(), u"power_dialer_paused"_s);
}

TEST_F(PowerDialerViewTest, WaitingThenTheErrorWithItsStartButton)
{
    show();
    // Stalled replies keep the load pending long enough to look at the waiting state; the wait
    // below runs the event loop until that state is reached.
    sandbox->setHttpsStalling(1);
    dialer->add(PowerDialerStartEvent{voip.get()});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::holds_alternative<PowerDialerLoadingState>(dialer->state()); }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(title(), u"Power Dialer - waiting...");
    EXPECT_TRUE(buttons().isEmpty());
    saveScreenshot(window->window(), u"power_dialer_waiting"_s);

    sandbox->setHttpsStalling(0);
    sandbox->closeHttpsConnections();
    // Waits only for loading to end, since either an error or a successful retry may follow; the
    // branches below accept both.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !std::holds_alternative<PowerDialerLoadingState>(dialer->state()); }, 30000));
    settle();
    if (std::holds_alternative<PowerDialerErrorState>(dialer->state())) {
        EXPECT_EQ(title(), u"Power Dialer");
        EXPECT_EQ(subtitle(), u"Unknown error");
        EXPECT_EQ(buttons(), QStringList{u"play"_s});
        saveScreenshot(window->window(), u"power_dialer_error"_s);
        EXPECT_TRUE(opened.isEmpty());
    } else {
        // The client's retry got the row after all: it is dialled and its call screen opens.
        EXPECT_EQ(opened, QStringList{u"380501112233"_s});
    }
    // The list is empty after an error but holds one number after a retry, so the failed start is
    // compared with this copy and not with an empty list.
    const QStringList openedBefore = opened;
    setQueue(Json::array());
    click("powerDialerPlay");
    ASSERT_TRUE(std::holds_alternative<PowerDialerErrorState>(dialer->state()));
    EXPECT_EQ(subtitle(), u"Unknown error");
    EXPECT_EQ(buttons(), QStringList{u"play"_s});
    saveScreenshot(window->window(), u"power_dialer_error"_s);
    EXPECT_EQ(opened, openedBefore) << "a failed start opens no call screen";
}

TEST_F(PowerDialerViewTest, NothingWithoutAccessOrNumbers)
{
    // Works on a copy of the user, which takes effect only through setUser(); the load event
    // afterwards makes the dialer look at it again.
    User user = *users->getUser();
    user.campaignsHasNumbersForPowerDialer = false;
    users->setUser(user);
    dialer->add(PowerDialerLoadEvent{});
    settle();
    show();
    EXPECT_EQ(bar->height(), 0);
    EXPECT_FALSE(bar->findChild<QWidget *>(u"powerDialerContent"_s)->isVisible());
}

TEST_F(PowerDialerViewTest, InCallVariantNeverOpensTheCallScreen)
{
    dialer->add(PowerPowerDialerHasNewNumbersEvent{true});
    settle();
    show(true);
    click("powerDialerPlay");
    EXPECT_EQ(dialled().size(), 1);
    EXPECT_TRUE(opened.isEmpty());
    // Reads the colour from the label's palette, so the white text is checked without comparing
    // pixels.
    const QColor ink = bar->findChild<QLabel *>(u"powerDialerTitle"_s)->palette().color(QPalette::WindowText);
    EXPECT_EQ(ink, QColor(Qt::white));
    saveScreenshot(window->window(), u"power_dialer_in_call"_s);
}

TEST_F(PowerDialerViewTest, InUkrainianAtTheNarrowestWidth)
{
    translator->setLanguage(u"uk"_s);
    // The countdown is already running when show() builds the bar, so the bar has to draw the
    // present state at once and not wait for the next change.
    start();
    answerAndEnd(ringOut(u"c1"_s, u"380501112233"_s));
    show(false, 320);
    EXPECT_EQ(subtitle(), u"Наступний дзвінок через: 00:03");
    EXPECT_EQ(bar->findChild<QWidget *>(u"powerDialerPause"_s)->toolTip(), u"Призупинити автонабір");
    saveScreenshot(window->window(), u"power_dialer_countdown_uk_320"_s);
    click("powerDialerPause");
    EXPECT_EQ(title(), u"Автонабір - пауза");
    saveScreenshot(window->window(), u"power_dialer_paused_uk_320"_s);
}
