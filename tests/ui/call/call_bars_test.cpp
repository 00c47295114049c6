/*
 * Checks the call bars in two ways. The table-driven part builds a VoIPState by hand and compares
 * the slots and the height computed from it, with no widgets involved. The rest runs the bars over
 * the state machine: a test reports call states through the fake line, lets them settle, and then
 * reads the widgets, the page history and the operations recorded on each fake call. Changes made
 * to a call record in place need a further state, usually a tick, before the bars show them.
 */
#include "call_views_fixture.h"

#include "buttons/phone_buttons.h"
#include "call/bottom_sheet.h"
#include "call/call_bars.h"
#include "call/call_view.h"
#include "helpers/transformer_helper.h"

#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// ---- which slots show and how much height the call screen keeps, from the state alone

struct SlotCall
{
    const char *id;
    ExtendedCallStatuses status;
    // Sets the SIP state alone; the status stays as given, so a held call is "progress" with a SIP
    // state of hold.
    bool held = false;
    bool calling = false; // still being set up (ringing in or dialled)
};

struct SlotRow
{
    const char *name;
    std::vector<SlotCall> calls;
    const char *active; // "" for none
    // Whether the active call's bar may show: true on a main page or a scrolled call screen, false
    // on a call screen that is not scrolled.
    bool show;
    // In order: the active bar, the ringing or dialling bar, the count bar, the held row.
    WaitingBarSlots slots;
    // The height kept for the bars, which does not follow from the number of slots shown; see the
    // rows below.
    int height;
};

// GoogleTest finds this by argument type and prints the row's name in failures instead of its raw
// bytes.
void PrintTo(const SlotRow &row, std::ostream *os)
{
    *os << row.name;
}

class WaitingBarSlotsTest : public ::testing::TestWithParam<SlotRow>
{};

TEST_P(WaitingBarSlotsTest, SlotsAndHeight)
{
    const SlotRow &row = GetParam();
    VoIPState state;
    // Holds a reference to each fake call until both checks are done.
    std::vector<std::shared_ptr<FakeCall>> sip;
    for (const SlotCall &c : row.calls) {
        auto record = std::make_shared<ExtendedCall>();
        record->id = QString::fromLatin1(c.id);
        // The id ends the number ("a" gives "38050000000a"), so no two calls of a row share one.
        record->number = u"38050000000"_s + QString::fromLatin1(c.id);
        record->extendedStatus = c.status;
        auto call = std::make_shared<FakeCall>(record->id, c.status == ExtendedCallStatuses::incoming,
                                               record->number);
        call->state = c.held ? CallSipState::hold : CallSipState::confirmed;
        record->call = call;
        sip.push_back(call);
        // A call still being set up stands in both maps: among all calls and among the calling
        // ones.
        state.calls->insert(record->id, record);
        if (c.calling)
            state.callingCalls->insert(record->id, record);
        // An empty active name matches no id, so activeCall is then left untouched.
        if (record->id == QString::fromLatin1(row.active))
            state.activeCall = record;
    }
    EXPECT_EQ(waitingBarSlots(state, row.show), row.slots);
    EXPECT_EQ(getCallWaitingCallListCallBarViewHeight(state, row.show), row.height);
}

using S = ExtendedCallStatuses;
// Height is not 60 times the slots. TalkingOnCallScreenNotScrolled shows none and still keeps 60,
// and OneActiveTwoHeldScrolled shows two and keeps 60 as well, while TalkingAndHeldScrolled shows
// two and keeps 120. A change to either function therefore has to be held against both columns.
const SlotRow slotRows[] = {
    {"NoCall", {}, "", true, {}, 0},
    {"TalkingOnMainPage", {{"a", S::progress}}, "a", true, {true, false, false, false}, 60},
    {"TalkingOnCallScreenNotScrolled", {{"a", S::progress}}, "a", false, {}, 60},
    {"TalkingAndHeldScrolled",
     {{"a", S::progress, true}, {"b", S::progress}}, "b", true, {true, false, false, true}, 120},
    {"TalkingAndHeldNotScrolled",
     {{"a", S::progress, true}, {"b", S::progress}}, "b", false, {false, false, false, true}, 60},
    {"RingingWhileTalkingMainPage",
     {{"a", S::progress}, {"b", S::incoming, false, true}}, "a", true, {true, true, false, false}, 120},
    {"RingingWhileTalkingNotScrolled",
     {{"a", S::progress}, {"b", S::incoming, false, true}}, "a", false, {false, true, false, false}, 60},
    {"OneActiveTwoHeldScrolled",
     {{"a", S::progress, true}, {"b", S::progress, true}, {"c", S::progress}}, "c", true,
     {true, false, true, false}, 60},
    {"OneActiveTwoHeldNotScrolled",
     {{"a", S::progress, true}, {"b", S::progress, true}, {"c", S::progress}}, "c", false,
     {false, false, true, false}, 60},
    {"DiallingMainPage", {{"a", S::outgoing, false, true}}, "a", true, {false, true, false, false}, 60},
    {"DiallingOnCallScreen", {{"a", S::connecting, false, true}}, "a", false, {}, 60},
    {"TwoRingingNoActive",
     {{"a", S::incoming, false, true}, {"b", S::incoming, false, true}}, "", true,
     {false, false, true, false}, 60},
    {"EndedCall", {{"a", S::ended}}, "a", true, {}, 0},
    {"IncomingOnly", {{"a", S::incoming, false, true}}, "a", false, {}, 60},
};

// The row name becomes part of the test name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(CallBars, WaitingBarSlotsTest, ::testing::ValuesIn(slotRows),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the bars on a main page over the real state machine

class CallBarsTest : public CallViewsTest
{
protected:
    // One talking call ("b", dialled) and one held ("a", answered before).
    std::pair<std::shared_ptr<FakeCall>, std::shared_ptr<FakeCall>> talkingAndHeld()
    {
        auto a = talk(u"a"_s, u"380501112233"_s);
        auto b = dial(u"b"_s, u"380504445566"_s);
        // The hold is reported by the line as the far side of the state machine would see it;
        // settle() lets it be taken in before the test goes on.
        line.notify(a, SipCallStateKind::Hold);
        settle();
        return {a, b};
    }
    QString text(const QString &name) const
    {
        // A label that is missing or hidden reads as an empty text, so a comparison fails instead
        // of crashing.
        auto *label = findVisible<QLabel>(name);
        return label ? label->text() : QString();
    }
};

TEST_F(CallBarsTest, TalkingAndHeldCallShowActiveBarAndHeldRowWithTransfer)
{
    showMain();
    auto [a, b] = talkingAndHeld();
    pump();
    tick(); // the hold changed the record in place: it shows with the next state
    EXPECT_EQ(mainBar->shownSlots(), (WaitingBarSlots{true, false, false, true}));
    EXPECT_EQ(mainBar->height(), 120);
    EXPECT_EQ(text(u"callBarName"_s), TransformerHelper::prettyDirectionTransformer(u"380504445566"_s));
    auto *row = findVisible<QWidget>(u"callRow_a"_s);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QLabel *>(u"rowStatus"_s)->text(), u"On hold");
    auto *transfer = row->findChild<QToolButton *>(u"rowTransfer"_s);
    ASSERT_NE(transfer, nullptr);
    EXPECT_TRUE(transfer->isEnabled());
    shot(u"call_bars_talking_and_held_400"_s);
    for (int width : {320, 600}) {
        // The same bars are laid out again narrower and wider than the first 400.
        window->resize(width, 710);
        pump();
        // Nothing is cut off: the put-down button stays inside the bar.
        auto *put = findVisible<PhoneButton>(u"putDownPhone"_s);
        ASSERT_NE(put, nullptr);
        // The button's right edge is mapped to window coordinates, where it may be at most the
        // window's width.
        EXPECT_LE(put->mapTo(window->window(), QPoint(put->width(), 0)).x(), width);
        shot(u"call_bars_talking_and_held_"_s + QString::number(width));
    }
    translator->setLanguage(u"uk"_s);
    window->resize(320, 710);
    // A new state makes the bars take their texts again, now in the new language.
    bloc->add(TickCallVoipEvent{});
    pump();
    // The row is looked up afresh, since the new state may have rebuilt it. Only a difference from
    // the English text is asked for, not a given wording.
    EXPECT_NE(findVisible<QWidget>(u"callRow_a"_s)->findChild<QLabel *>(u"rowStatus"_s)->text(),
              u"On hold");
    shot(u"call_bars_talking_and_held_uk_320"_s);
    translator->setLanguage(u"en"_s);

    // The held row joins the two parties.
    bloc->add(TickCallVoipEvent{});
    pump();
    // Forgets what dialling left behind, so a "refer" found on this call comes from the click.
    b->ops.clear();
    click(findVisible<QWidget>(u"callRow_a"_s)->findChild<QToolButton *>(u"rowTransfer"_s));
    pump();
    EXPECT_TRUE(snackText().startsWith(u"Transfer to "));
    // Either of the two calls may carry the transfer. The operations are joined first because an
    // entry can hold arguments after its name, and contains() on the list would match whole
    // entries only.
    EXPECT_TRUE(b->ops.join(u',').contains(u"refer") || a->ops.join(u',').contains(u"refer"));
}

TEST_F(CallBarsTest, HeldRowTransferIsGreyWhileAThirdCallRings)
{
    // Further incoming calls have to get through while one is talking, so declining is switched
    // off before create() sets up what the test runs on.
    settings.voIPSettings.declineInbound = false;
    create();
    showMain();
    auto a = talk(u"a"_s, u"380501112233"_s);
    add(HoldCallControlVoipEvent{u"a"_s});
    line.notify(a, SipCallStateKind::Hold);
    auto b = dial(u"b"_s, u"380504445566"_s);
    line.notify(a, SipCallStateKind::Hold);
    settle();
    ring(u"c"_s, u"380507778899"_s);
    pump();
    // Three calls: the count bar, and the single held row is not shown.
    EXPECT_TRUE(mainBar->shownSlots().countBar);
    // The sheet lists the calls one by one, which makes the held row reachable although the bar
    // shows just a count.
    mainBar->callsListSlide();
    pump();
    auto *row = findVisible<QWidget>(u"callRow_a"_s);
    ASSERT_NE(row, nullptr);
    // The button is still there but disabled: with a third call it is no longer plain which two
    // parties would be joined.
    EXPECT_FALSE(row->findChild<QToolButton *>(u"rowTransfer"_s)->isEnabled());
}

TEST_F(CallBarsTest, ActiveBarTapOpensTheCallScreenOnlyFromTheMainPage)
{
    showMain();
    talk(u"a"_s, u"380501112233"_s);
    pump();
    click(findVisible<QWidget>(u"coreCallBar"_s));
    pump();
    // The history runs from the bottom page to the top one.
    EXPECT_EQ(nav->history(), (QStringList{u"CorePage"_s, u"CallView"_s}));
    // On the call screen, scrolled, the active bar shows; its tap pushes nothing.
    auto *view = qobject_cast<CallView *>(nav->topPage());
    ASSERT_NE(view, nullptr);
    // Stands in for scrolling, which would need a window low enough to scroll.
    view->waitingBar()->setShowActiveCallBar(true);
    pump();
    // Searched inside this screen's own bar, because the main page below has a bar with the same
    // object names.
    click(view->waitingBar()->findChild<QWidget *>(u"coreCallBar"_s));
    pump();
    // Still the main page and one call screen.
    EXPECT_EQ(nav->depth(), 2);
    // The put-down button ends the call.
    auto call = line.calls[u"a"_s];
    click(view->waitingBar()->findChild<QWidget *>(u"putDownPhone"_s));
    pump();
    EXPECT_EQ(call->ops.last(), u"hangup");
}

TEST_F(CallBarsTest, RingingBarPicksUpAndOpensTheCallScreenWithTheNumber)
{
    showMain();
    auto call = ring(u"a"_s, u"380501112233"_s);
    pump();
    auto *bar = findVisible<QWidget>(u"coreCallingCallBar"_s);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(text(u"callingBarStatus"_s).startsWith(u"Incoming call "));
    EXPECT_TRUE(sameRgb(bar->palette().color(QPalette::Window), QColor::fromRgba(0xFF2F80ED)));
    shot(u"call_bars_ringing_400"_s);
    click(bar->findChild<QWidget *>(u"pickUpPhone"_s));
    pump();
    EXPECT_TRUE(call->ops.contains(u"answer"));
    // Asserted, as the next line uses the cast page without a null check.
    ASSERT_EQ(nav->topRouteName(), u"CallView");
    EXPECT_EQ(qobject_cast<CallView *>(nav->topPage())->number(), QString()); // handed over once
}

TEST_F(CallBarsTest, DiallingBarIsGreenWithoutPickUpAndItsPutDownCancels)
{
    showMain();
    // The last argument leaves the call unanswered, so it is still being dialled when the bar is
    // looked at.
    auto call = dial(u"o"_s, u"380501112233"_s, false);
    pump();
    auto *bar = findVisible<QWidget>(u"coreCallingCallBar"_s);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(text(u"callingBarStatus"_s).startsWith(u"Calling "));
    EXPECT_EQ(bar->findChild<QWidget *>(u"pickUpPhone"_s), nullptr);
    EXPECT_TRUE(sameRgb(bar->palette().color(QPalette::Window), QColor::fromRgba(0xFF59B75C)));
    shot(u"call_bars_dialling_400"_s);
    click(bar->findChild<QWidget *>(u"putDownPhone"_s));
    pump();
    // A call not yet answered is terminated, whereas a talking one gets "hangup"; the entry may go
    // on after the name, hence startsWith.
    EXPECT_TRUE(call->ops.last().startsWith(u"terminate"));
}

TEST_F(CallBarsTest, ThreeWaitingCallsAndTheAllCallsSheet)
{
    showMain();
    auto a = talk(u"a"_s, u"380501112233"_s);
    auto b = dial(u"b"_s, u"380504445566"_s);
    line.notify(a, SipCallStateKind::Hold);
    auto c = dial(u"c"_s, u"380507778899"_s);
    line.notify(b, SipCallStateKind::Hold);
    // Markup in place of a number, to see below that a row does not render it.
    auto d = dial(u"d"_s, u"Support <b>desk</b>"_s);
    line.notify(c, SipCallStateKind::Hold);
    settle();
    pump();
    auto *count = findVisible<QToolButton>(u"waitingCountBar"_s);
    ASSERT_NE(count, nullptr);
    // Four calls with one in focus leave three waiting: "a", "b" and "c" are held, "d" is talking.
    EXPECT_EQ(count->text(), u"3 calls waiting");
    EXPECT_FALSE(mainBar->shownSlots().heldRow);
    shot(u"call_bars_three_waiting_400"_s);

    click(count);
    pump();
    ASSERT_TRUE(mainBar->isCallsSheetOpen());
    // The timer belongs to the open sheet; it is checked again once the sheet has closed.
    EXPECT_TRUE(mainBar->isSheetTimerRunning());
    for (const char *id : {"a", "b", "c", "d"})
        EXPECT_NE(findVisible<QWidget>(u"callRow_"_s + QString::fromLatin1(id)), nullptr) << id;
    // Outside text stays plain.
    auto *name = findVisible<QWidget>(u"callRow_d"_s)->findChild<QLabel *>(u"rowName"_s);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    shot(u"call_bars_all_calls_sheet_400"_s);
    window->resize(320, 710);
    pump();
    shot(u"call_bars_all_calls_sheet_320"_s);
    window->resize(600, 710);
    pump();
    shot(u"call_bars_all_calls_sheet_600"_s);

    // Tapping the call in focus closes the sheet and opens the call screen, without holding it.
    d->ops.clear();
    // The press lands near the row's corner, so that the row takes it and not one of the buttons
    // inside.
    QTest::mouseClick(findVisible<QWidget>(u"callRow_d"_s), Qt::LeftButton, {}, QPoint(5, 5));
    pump();
    EXPECT_FALSE(mainBar->isCallsSheetOpen());
    EXPECT_FALSE(mainBar->isSheetTimerRunning());
    EXPECT_EQ(nav->history(), (QStringList{u"CorePage"_s, u"CallView"_s}));
    // The list is searched for a whole entry, so an "unhold" would not be mistaken for "hold".
    EXPECT_FALSE(d->ops.contains(u"hold"));

    // From the call screen's own bar: a held row's tap switches calls, no second call screen.
    auto *view = qobject_cast<CallView *>(nav->topPage());
    view->waitingBar()->callsListSlide();
    pump();
    a->ops.clear();
    QTest::mouseClick(findVisible<QWidget>(u"callRow_a"_s), Qt::LeftButton, {}, QPoint(5, 5));
    pump();
    // The sheet was a page on top of the call screen; with it gone the history is what it was
    // before, not one call screen longer.
    EXPECT_EQ(nav->history(), (QStringList{u"CorePage"_s, u"CallView"_s}));
    EXPECT_TRUE(a->ops.contains(u"unhold"));
    EXPECT_EQ(bloc->state().activeCall->id, u"a");
}

TEST_F(CallBarsTest, PickUpInTheSheetOverTheCallScreenOpensNoSecondScreen)
{
    settings.voIPSettings.declineInbound = false;
    // Run after the setting is changed and before the page is built.
    create();
    showMain();
    auto a = talk(u"a"_s, u"380501112233"_s);
    auto r1 = ring(u"r"_s, u"380504445566"_s);
    auto r2 = ring(u"s"_s, u"380507778899"_s);
    pump();
    // The call screen is already open, so picking up has no reason to push one.
    ctx.pushCallView();
    pump();
    auto *view = qobject_cast<CallView *>(nav->topPage());
    ASSERT_NE(view, nullptr);
    view->waitingBar()->callsListSlide();
    pump();
    auto *row = findVisible<QWidget>(u"callRow_r"_s);
    ASSERT_NE(row, nullptr);
    click(row->findChild<QWidget *>(u"pickUpPhone"_s));
    pump();
    EXPECT_TRUE(r1->ops.contains(u"answer"));
    // Shows both things at once: the sheet's page has gone and no second call screen has come.
    EXPECT_EQ(nav->history(), (QStringList{u"CorePage"_s, u"CallView"_s}));
    EXPECT_FALSE(view->waitingBar()->isCallsSheetOpen());
}

TEST_F(CallBarsTest, LastCallEndingClosesTheSheetAndStopsItsTimer)
{
    showMain();
    auto a = talk(u"a"_s, u"380501112233"_s);
    auto b = dial(u"b"_s, u"380504445566"_s);
    line.notify(a, SipCallStateKind::Hold);
    auto c = dial(u"c"_s, u"380507778899"_s);
    line.notify(b, SipCallStateKind::Hold);
    settle();
    pump();
    mainBar->callsListSlide();
    pump();
    // The sheet counts as a page: the main page and the sheet make two.
    ASSERT_EQ(nav->depth(), 2);
    // The calls end from the line's side with no click, so the sheet has to close by itself.
    for (const auto &call : {a, b, c})
        line.notify(call, SipCallStateKind::Ended);
    settle();
    pump();
    EXPECT_FALSE(mainBar->isCallsSheetOpen());
    // A timer left running would go on refreshing rows of calls that no longer exist.
    EXPECT_FALSE(mainBar->isSheetTimerRunning());
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(CallBarsTest, ListenInCallFromALinkBringsTheScreenUpOnceAndItsBarSaysSo)
{
    showMain();
    listenIn();
    tick();
    // A call started from a link brings the call screen up by itself, once.
    EXPECT_EQ(nav->history(), (QStringList{u"CorePage"_s, u"CallView"_s}));
    nav->pop();
    // Another state with the same call still there must not push the screen again after the user
    // has left it.
    tick();
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(text(u"callBarSpy"_s), u"Spy call");
    shot(u"call_bars_spy_400"_s);
}

} // namespace
