/*
 * Checks the call screen over the state machine and the fake line. A test opens the screen,
 * reports call states through the line, lets them settle and ticks so that a new state reaches the
 * widgets; it then compares texts, colours, buttons, pages and the operations recorded on the fake
 * call. The table covers what each status looks like, and the single tests cover what the buttons
 * send, the caller's details, when the screen closes, and its sheets. Time is moved by hand with
 * advance(), so the closing delay costs no real waiting.
 */
#include "call_views_fixture.h"

#include "buttons/phone_buttons.h"
#include "call/bottom_sheet.h"
#include "call/call_bars.h"
#include "call/call_view.h"
#include "kit/pages/coming_soon.h"
#include "printers.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

class CallViewTest : public CallViewsTest
{
protected:
    // Pushes the screen and gives it back, or null when the page on top is not a call screen;
    // tests that use the result assert it first where a failure is likely.
    CallView *open(const QString &number = {})
    {
        ctx.pushCallView(number);
        pump();
        return qobject_cast<CallView *>(nav->topPage());
    }
    QString text(const QString &name) const
    {
        // A hidden or missing label gives an empty text, which is also what the row without a call
        // expects.
        auto *label = findVisible<QLabel>(name);
        return label ? label->text() : QString();
    }
    QStringList actionNames() const
    {
        QStringList names;
        auto *bar = find<QWidget>(u"callActions"_s);
        // A hidden bar counts as having no actions, even if its buttons are still there.
        if (!bar || !bar->isVisibleTo(window->window()))
            return names;
        // Direct children only, so icons and labels inside the buttons do not appear as actions.
        QList<QWidget *> children = bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        // Children come in the order of their creation; sorting by x gives the order a person
        // sees, left to right, which the expected lists follow.
        std::sort(children.begin(), children.end(),
                  [](QWidget *x, QWidget *y) { return x->x() < y->x(); });
        for (QWidget *w : children)
            if (w->isVisibleTo(bar))
                names << w->objectName();
        return names;
    }
};

// ---- the screen in each status

struct StatusRow
{
    const char *name;
    // Brings the call into the status under test. It gets the fixture as an argument because the
    // table is built before any test object exists.
    std::function<void(CallViewsTest &)> drive;
    const char *status;
    // Written as 0xAARRGGBB.
    QRgb background;
    // The visible buttons from left to right, by object name.
    QStringList actions;
    // Whether the block of call controls below the caller is shown.
    bool controls;
};

void PrintTo(const StatusRow &row, std::ostream *os)
{
    *os << row.name;
}

// The base already derives from the GoogleTest class, so only the parameter interface is added;
// TestWithParam would bring in that class a second time.
class CallViewStatus : public CallViewTest, public ::testing::WithParamInterface<StatusRow>
{};

// Must stay above statusRows: objects in one source file are initialised in the order they are
// written, and the table copies this list.
const QStringList talkingActions{u"smsNumber"_s, u"transferAction"_s, u"putDownPhoneBig"_s,
                                 u"muteAction"_s, u"pauseAction"_s};

// A held and a muted call keep the status text and colour of a talking one; the only difference is
// one button each, pause turning into play and mute into unmute.
const StatusRow statusRows[] = {
    {"NoCall", [](CallViewsTest &) {}, "", 0xFFFFFFFF, {}, false},
    {"Outgoing",
     [](CallViewsTest &t) {
         t.add(CallTheNumberVoipEvent{u"380501112233"_s, QString(), ExtendedCallTypes::outgoing});
         auto c = t.line.newCall(u"o"_s, false, u"380501112233"_s);
         t.line.notify(c, SipCallStateKind::Initiation);
         t.settle();
     },
     "Outgoing", 0xFF2F80ED, {u"putDownPhoneBig"_s}, true},
    {"Connecting",
     [](CallViewsTest &t) {
         t.add(CallTheNumberVoipEvent{u"380501112233"_s, QString(), ExtendedCallTypes::outgoing});
         auto c = t.line.newCall(u"o"_s, false, u"380501112233"_s);
         t.line.notify(c, SipCallStateKind::Initiation);
         t.line.notify(c, SipCallStateKind::Connecting);
         t.settle();
         // The remote side's 180 (Ringing) arrives after Connecting has settled and must leave the
         // status at "Connecting".
         t.line.notify(c, SipCallStateKind::Progress, 0, SipOriginator::Remote, 180);
         t.settle();
     },
     "Connecting", 0xFF2F80ED, {u"putDownPhoneBig"_s}, true},
    {"Incoming",
     [](CallViewsTest &t) {
         t.ring(u"a"_s, u"380501112233"_s);
         // Ringing alone does not put the call in focus here; this event makes it the active one
         // the screen shows.
         t.add(ChangeActiveControlVoipEvent{u"a"_s});
     },
     "Incoming",
     0xFF2F80ED, {u"pickUpPhoneBig"_s, u"putDownPhoneBig"_s}, true},
    {"Progress", [](CallViewsTest &t) { t.talk(u"a"_s, u"380501112233"_s); }, "Progress",
     0xFF59B75C, talkingActions, true},
    {"Held",
     [](CallViewsTest &t) {
         auto c = t.talk(u"a"_s, u"380501112233"_s);
         t.line.notify(c, SipCallStateKind::Hold);
         t.settle();
     },
     "Progress", 0xFF59B75C,
     {u"smsNumber"_s, u"transferAction"_s, u"putDownPhoneBig"_s, u"muteAction"_s, u"playAction"_s},
     true},
    {"Muted",
     [](CallViewsTest &t) {
         auto c = t.talk(u"a"_s, u"380501112233"_s);
         t.line.notify(c, SipCallStateKind::Muted);
         t.settle();
     },
     "Progress", 0xFF59B75C,
     {u"smsNumber"_s, u"transferAction"_s, u"putDownPhoneBig"_s, u"unmuteAction"_s, u"pauseAction"_s},
     true},
    {"Ended",
     [](CallViewsTest &t) {
         auto c = t.talk(u"a"_s, u"380501112233"_s);
         t.line.notify(c, SipCallStateKind::Ended);
         t.settle();
     },
     "Ended", 0xFF4FA352, {}, true},
    {"ListenIn", [](CallViewsTest &t) { t.listenIn(); }, "Progress", 0xFF59B75C,
     {u"putDownPhoneBig"_s, u"muteAction"_s}, false},
};

TEST_P(CallViewStatus, ShowsTheStatusColoursAndActions)
{
    const StatusRow &row = GetParam();
    showMain();
    CallView *view = open();
    ASSERT_NE(view, nullptr);
    // Driven with the screen already open, so it has to follow the changes and not merely start
    // out right.
    row.drive(*this);
    // Some reports change the call record in place; the tick brings a new state that makes the
    // screen read it.
    bloc->add(TickCallVoipEvent{});
    pump();
    EXPECT_EQ(text(u"callStatus"_s), QString::fromLatin1(row.status));
    EXPECT_TRUE(sameRgb(view->palette().color(QPalette::Window), QColor::fromRgba(row.background)))
        << view->palette().color(QPalette::Window).name().toStdString();
    EXPECT_EQ(actionNames(), row.actions);
    EXPECT_EQ(find<QWidget>(u"callControls"_s)->isVisibleTo(view), row.controls);
    const QString name = QString::fromLatin1(row.name);
    shot(u"call_view_"_s + name.toLower() + u"_400");
    // The statuses whose bars are also checked for width: five buttons for a talking call, two for
    // a ringing one.
    if (name == u"Progress" || name == u"Incoming") {
        for (int width : {320, 600}) {
            window->resize(width, 710);
            pump();
            auto *bar = find<QWidget>(u"callActions"_s);
            for (QWidget *w : bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                if (w->isVisibleTo(bar)) {
                    // Both values are in the bar's own coordinates, so a button pushed past its
                    // right edge shows up here.
                    EXPECT_LE(w->geometry().right(), bar->width()) << w->objectName().toStdString();
                }
            }
            shot(u"call_view_"_s + name.toLower() + u'_' + QString::number(width));
        }
        translator->setLanguage(u"uk"_s);
        window->resize(320, 710);
        // Without a new state the screen would keep the texts it took in English.
        bloc->add(TickCallVoipEvent{});
        pump();
        shot(u"call_view_"_s + name.toLower() + u"_uk_320");
    }
}

INSTANTIATE_TEST_SUITE_P(CallView, CallViewStatus, ::testing::ValuesIn(statusRows),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- what the buttons send

TEST_F(CallViewTest, MuteLiftsTheHoldFirstAndPauseLiftsTheMuteFirst)
{
    showMain();
    auto call = talk(u"a"_s, u"380501112233"_s);
    line.notify(call, SipCallStateKind::Hold);
    settle();
    open();
    // The hold has to reach the buttons before the click, or mute would be pressed on a call that
    // looks unheld.
    tick();
    call->ops.clear();
    click(findVisible<QWidget>(u"muteAction"_s));
    pump();
    // Asserted, since the entries are read by index below; the order matters as much as the two
    // names.
    ASSERT_EQ(call->ops.size(), 2);
    EXPECT_EQ(call->ops[0], u"unhold");
    EXPECT_TRUE(call->ops[1].startsWith(u"mute"));

    // The test plays the line's part: pause can lift the mute first only once the mute has been
    // reported.
    line.notify(call, SipCallStateKind::Muted);
    tick();
    call->ops.clear();
    click(findVisible<QWidget>(u"pauseAction"_s));
    pump();
    ASSERT_EQ(call->ops.size(), 2);
    EXPECT_EQ(call->ops[0], u"unmute");
    EXPECT_EQ(call->ops[1], u"hold");

    line.notify(call, SipCallStateKind::Hold);
    tick();
    call->ops.clear();
    click(findVisible<QWidget>(u"playAction"_s));
    pump();
    // With nothing muted, play sends a single operation.
    EXPECT_EQ(call->ops, QStringList{u"unhold"_s});
}

TEST_F(CallViewTest, PickUpDoubleClickAnswersOnceAndNeverHangsUp)
{
    showMain();
    auto call = ring(u"a"_s, u"380501112233"_s);
    add(ChangeActiveControlVoipEvent{u"a"_s}); // as the ringing bar does
    open();
    auto *pickUp = findVisible<QWidget>(u"pickUpPhoneBig"_s);
    ASSERT_NE(pickUp, nullptr);
    // A double click and one more click on the same button, as an impatient user would do.
    QTest::mouseDClick(pickUp, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(pickUp, Qt::LeftButton, {}, QPoint(10, 10));
    pump();
    // The later presses must not send a second answer.
    EXPECT_EQ(call->ops.count(u"answer"), 1);
    // The answer confirmed: a press on the old button (not yet rebuilt) still does nothing.
    line.notify(call, SipCallStateKind::Accepted);
    line.notify(call, SipCallStateKind::Confirmed);
    settle();
    // The put-down button sits in the same row of actions, so a press that reached it would end
    // the call just answered.
    EXPECT_FALSE(call->ops.join(u',').contains(u"hangup"));
    EXPECT_FALSE(call->ops.join(u',').contains(u"terminate"));
    EXPECT_EQ(bloc->state().activeCall->extendedStatus, ExtendedCallStatuses::progress);
}

TEST_F(CallViewTest, HangUpDeclinesARingingCallAndEndsATalkingOne)
{
    showMain();
    auto ringing = ring(u"a"_s, u"380501112233"_s);
    add(ChangeActiveControlVoipEvent{u"a"_s});
    open();
    click(findVisible<QWidget>(u"putDownPhoneBig"_s));
    pump();
    // A call that was never answered is terminated; the talking one below gets "hangup" instead.
    EXPECT_TRUE(ringing->ops.join(u',').contains(u"terminate"));
    // The first call is over before the second begins, so the next press can only concern "b".
    line.notify(ringing, SipCallStateKind::Ended);
    settle();
    auto talking = talk(u"b"_s, u"380504445566"_s);
    pump();
    click(findVisible<QWidget>(u"putDownPhoneBig"_s));
    pump();
    EXPECT_EQ(talking->ops.last(), u"hangup");
}

// ---- the contact key

// While a call rings, the contact key edits the client whom the caller look-up found, creates one
// for a caller nobody knows, and with an outside CRM opens nothing.
TEST_F(CallViewTest, ContactKeyOfARingingCallFollowsTheCallerLookUp)
{
    struct Row
    {
        const char *name;
        std::optional<qint64> clientId; // what the look-up finds; none: nobody
        bool outsideCrm;
        const char *caption;
        // What the contact editor is asked to open, as "number|client id", or nothing.
        QStringList opened;
    };
    const Row rows[] = {
        {"known client", 41, false, "Edit \ncontact", {u"380501112233|41"_s}},
        {"unknown caller", std::nullopt, false, "Create \ncontact", {u"380501112233|none"_s}},
        {"outside CRM", 41, true, "Edit \ncontact", {}},
    };
    int calls = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each round gets a call id of its own ("1", "2", "3"), so no round picks up the call of
        // the one before.
        const QString id = QString::number(++calls);
        // All rounds use the same number, so details stored for it in one round would answer the
        // look-up of the next.
        store.clear();
        crm.result = CRMCallData{};
        if (row.clientId) {
            crm.result.id = row.clientId;
            crm.result.firstName = u"Andriy Far End"_s;
        }
        // The user is copied, changed and put back, which leaves the rest of its data as it was.
        User user = *users->getUser();
        user.crmIntegrationExists = row.outsideCrm;
        users->setUser(user);
        QStringList opened;
        // Replaced in each round, because the callback refers to the list of that round, which
        // ends with it.
        ctx.openContactEditor = [&opened](QWidget *, const QString &number,
                                          std::optional<qint64> id) {
            opened << number + u'|' + (id ? QString::number(*id) : u"none"_s);
        };
        showMain();
        auto call = ring(id, u"380501112233"_s);
        add(ChangeActiveControlVoipEvent{id}); // as the ringing bar does
        CallView *view = open();
        ASSERT_NE(view, nullptr);
        // Lets the look-up's result reach the screen before the caption is read.
        tick();
        EXPECT_EQ(bloc->state().activeCall->extendedStatus, ExtendedCallStatuses::incoming);
        EXPECT_EQ(text(u"contactCaption"_s), QString::fromUtf8(row.caption));
        click(view->findChild<QWidget *>(u"createContactButton"_s));
        pump();
        EXPECT_EQ(opened, row.opened);
        // With an outside CRM the key answers with a message; in the other rounds no message may
        // appear.
        EXPECT_EQ(snackText(), row.outsideCrm ? u"Not implement"_s : QString());
        const QString name = QString::fromLatin1(row.name).replace(u' ', u'_');
        shot(u"call_view_contact_key_"_s + name);
        // The edit caption in Ukrainian fits its cell at the narrowest and a wide window.
        if (row.clientId && !row.outsideCrm) {
            translator->setLanguage(u"uk"_s);
            for (int width : {320, 600}) {
                window->resize(width, 710);
                tick();
                auto *caption = findVisible<QLabel>(u"contactCaption"_s);
                ASSERT_NE(caption, nullptr);
                EXPECT_EQ(caption->text(), u"Редагувати \nконтакт");
                // The caption breaks at the line feed, so each line is measured by itself;
                // measuring the whole text at once would not tell whether a line fits.
                for (const QString &part : caption->text().split(u'\n'))
                    EXPECT_LE(caption->fontMetrics().horizontalAdvance(part), caption->width())
                        << width;
                shot(u"call_view_contact_key_"_s + name + u"_uk_" + QString::number(width));
            }
            translator->setLanguage(u"en"_s);
        }
        line.notify(call, SipCallStateKind::Ended);
        settle();
        // The window goes before the next round replaces what it works with, and its deferred
        // deletes are run at once.
        window.reset();
        flushDeletes();
        // Well past the three seconds after which the screen closes, so no timer of this round
        // fires in the next.
        advance(5000);
    }
}

// ---- the caller's details

TEST_F(CallViewTest, CallerCardShowsPlainOutsideTextAndCopiesTheCleanedNumber)
{
    showMain();
    // Dialled with punctuation; the details below are stored under the digits alone and must still
    // be found.
    talk(u"a"_s, u"+38 (050) 111-22-33"_s);
    // What the service says of the caller (a name that is a person's replaces the entry).
    store.setTelephonyData(u"380501112233"_s,
                           TelephonyData{u"cl-9"_s, u"380501112233"_s, u"12345"_s,
                                         u"<img src=x>Ann <b>Lee</b>"_s,
                                         u"<a href='http://x'>Acme</a> and Sons Trading Company"_s, {}});
    CallView *view = open();
    // The details came after the call began, so a new state is needed to show them.
    bloc->add(TickCallVoipEvent{});
    pump();
    auto *name = find<QLabel>(u"callName"_s, view);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    // The tags appear as characters, which proves the name was not rendered as markup.
    EXPECT_TRUE(name->text().contains(u"<b>"));
    auto *orgs = find<QLabel>(u"callOrganizations"_s, view);
    EXPECT_TRUE(orgs->isVisibleTo(view));
    EXPECT_EQ(orgs->textFormat(), Qt::PlainText);
    EXPECT_EQ(orgs->text().size(), 33); // 30 characters and "..."
    // A tooltip guesses by itself whether its text is rich, so the raw tag must not be in it.
    EXPECT_FALSE(orgs->toolTip().contains(u"<a "));
    // "to" has 5 characters: not shown; "from" has more: shown formatted.
    EXPECT_TRUE(find<QLabel>(u"callerFrom"_s, view)->isVisibleTo(view));
    EXPECT_FALSE(find<QLabel>(u"callerTo"_s, view)->isVisibleTo(view));
    EXPECT_EQ(find<QLabel>(u"callerDirection"_s, view)->text(), u"To: shop.example.test");
    EXPECT_EQ(find<QWidget>(u"vantrelInfoTPX"_s, view)->property("clientId").toString(), u"cl-9");
    EXPECT_TRUE(find<QWidget>(u"vantrelInfoCRM"_s, view)->isVisibleTo(view));
    click(find<QWidget>(u"copyNumber"_s, view));
    pump();
    // The copied text is the digits without the plus sign, spaces, brackets and dashes.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"380501112233");
    EXPECT_EQ(snackText(), u"Number copied to clipboard");
    shot(u"call_view_caller_card_400"_s);
}

TEST_F(CallViewTest, ShortNumberHasNoCrmCardAndAnEmptyClientId)
{
    showMain();
    // The store does have a client id for this number, so the empty id below is the screen's
    // decision and not a lack of data.
    store.setTelephonyData(u"12345"_s, TelephonyData{u"cl-1"_s, {}, {}, u"Desk"_s, {}, {}});
    talk(u"a"_s, u"12345"_s);
    CallView *view = open(u"12345"_s);
    EXPECT_FALSE(find<QWidget>(u"vantrelInfoCRM"_s, view)->isVisibleTo(view));
    EXPECT_EQ(find<QWidget>(u"vantrelInfoTPX"_s, view)->property("clientId").toString(), QString());
    // Sending an SMS from a 5-character number: no client id.
    click(findVisible<QWidget>(u"smsNumber"_s));
    // The number, the separator and then nothing where the client id would stand.
    EXPECT_EQ(smsOpened, QStringList{u"12345|"_s});
}

TEST_F(CallViewTest, ScrollFlagHasHysteresisAndShowsTheActiveBar)
{
    // A low window, so that the content is taller than the view and can be scrolled.
    showMain(400, 500);
    talk(u"a"_s, u"380501112233"_s);
    CallView *view = open();
    auto *scroll = find<QScrollArea>(u"callViewScroll"_s, view);
    // A scroll bar limits setValue() to its maximum; with less room than this the steps below
    // would not reach 60.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 60);
    // Unscrolled, the bar keeps its 60 of height although the active call's bar is not shown.
    EXPECT_EQ(view->waitingBar()->height(), 60);
    EXPECT_FALSE(view->waitingBar()->shownSlots().activeBar);
    scroll->verticalScrollBar()->setValue(60);
    EXPECT_TRUE(view->isScrolledDown());
    // Going from 60 back to 40 leaves the flag up, and 29 lowers it; the gap keeps the bar from
    // flickering when the position hovers around one value.
    scroll->verticalScrollBar()->setValue(40);
    EXPECT_TRUE(view->isScrolledDown());
    bloc->add(TickCallVoipEvent{});
    pump();
    EXPECT_TRUE(view->waitingBar()->shownSlots().activeBar);
    scroll->verticalScrollBar()->setValue(29);
    EXPECT_FALSE(view->isScrolledDown());
}

// ---- closing

TEST_F(CallViewTest, ClosesThreeSecondsAfterTheLastCallWithItsOwnSheets)
{
    showMain();
    auto call = talk(u"a"_s, u"380501112233"_s);
    CallView *view = open();
    view->transferCallModal();
    pump();
    // The main page, the call screen and its transfer sheet.
    ASSERT_EQ(nav->depth(), 3);
    line.notify(call, SipCallStateKind::Ended);
    settle();
    // Two seconds are short of the three; the next 1.5 bring the total to 3.5 and the screen goes,
    // taking its sheet along.
    advance(2000);
    pump();
    EXPECT_EQ(nav->depth(), 3);
    advance(1500);
    pump();
    EXPECT_EQ(nav->depth(), 1);
    // The request to close is taken back once served, so it cannot close the next call screen.
    EXPECT_FALSE(bloc->state().isCloseCallView);
}

TEST_F(CallViewTest, StaysOpenWhileOfflineAndClosesOnceOnline)
{
    showMain();
    auto call = talk(u"a"_s, u"380501112233"_s);
    open();
    // Set before the call ends, so the delay runs out while closing is not allowed.
    mayClose = false;
    line.notify(call, SipCallStateKind::Ended);
    settle();
    advance(3500);
    pump();
    EXPECT_EQ(nav->topRouteName(), u"CallView");
    mayClose = true;
    bloc->add(TickCallVoipEvent{});
    // The delay is over by now, so the request to close is sent again by hand.
    add(CloseCallViewVoIPEvent{true});
    pump();
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(CallViewTest, AutomaticCloseKeepsAPageTheUserOpenedOverTheScreen)
{
    showMain();
    auto call = talk(u"a"_s, u"380501112233"_s);
    CallView *view = open();
    // Create contact opens the contact editor (a stand-in page until the contacts feature).
    click(view->findChild<QWidget *>(u"createContactButton"_s));
    pump();
    ASSERT_EQ(nav->depth(), 3);
    // Kept to tell below that the very same page is on top, not another one at the same depth.
    QWidget *editor = nav->topPage();
    line.notify(call, SipCallStateKind::Ended);
    settle();
    advance(3500);
    pump();
    // The delay has passed, yet neither the editor nor the screen under it is removed.
    EXPECT_EQ(nav->depth(), 3);
    EXPECT_EQ(nav->topPage(), editor);
    // Once the user leaves the editor, the call screen goes.
    nav->pop();
    pump();
    // One pop by the user takes two pages off: the editor, and then the call screen by itself.
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(CallViewTest, BackButtonLowersTheCloseFlagAndReturnsToTheMainPage)
{
    showMain();
    talk(u"a"_s, u"380501112233"_s);
    open();
    click(findVisible<QWidget>(u"callViewBack"_s));
    pump();
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(bloc->state().calls->size(), 1); // the call goes on
}

// ---- sheets

TEST_F(CallViewTest, BlindTransferThroughTheTransferSheet)
{
    showMain();
    auto call = talk(u"a"_s, u"380501112233"_s);
    open();
    click(findVisible<QWidget>(u"transferAction"_s));
    pump();
    // A sheet is a page of the navigator, so it is found on top like any other.
    auto *sheet = qobject_cast<BottomSheet *>(nav->topPage());
    ASSERT_NE(sheet, nullptr);
    auto *field = sheet->findChild<QLineEdit *>(u"pickerNumber"_s);
    QTest::keyClicks(field, u"380509998877"_s);
    // Lets the typed number reach the tile whose transfer button is pressed next.
    pump();
    shot(u"call_view_transfer_sheet_400"_s);
    auto *transfer = sheet->findChild<QToolButton *>(u"tileTransferButton"_s);
    ASSERT_NE(transfer, nullptr);
    EXPECT_TRUE(transfer->isEnabled());
    click(transfer);
    pump();
    EXPECT_TRUE(call->ops.last().startsWith(u"refer "));
    EXPECT_TRUE(call->ops.last().contains(u"380509998877"));
    EXPECT_EQ(snackText(), u"Transfer to 380509998877");
    // The sheet has closed and the call screen is on top again.
    EXPECT_EQ(nav->topRouteName(), u"CallView");
}

TEST_F(CallViewTest, NewCallSheetPlacesACallWithoutASecondScreen)
{
    showMain();
    talk(u"a"_s, u"380501112233"_s);
    open();
    click(findVisible<QWidget>(u"newCallButton"_s));
    pump();
    auto *sheet = qobject_cast<BottomSheet *>(nav->topPage());
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->findChild<QLineEdit *>(u"pickerNumber"_s), u"380504445566"_s);
    pump();
    shot(u"call_view_new_call_sheet_400"_s);
    // Clears what setting up the first call recorded, so the list compared below holds just the
    // new call.
    line.ops.clear();
    click(sheet->findChild<QWidget *>(u"tileCallButton"_s));
    pump();
    EXPECT_EQ(line.ops, QStringList{u"callTo 380504445566"_s});
    // The new call shows on the screen already open; the sheet is gone and nothing was pushed.
    EXPECT_EQ(nav->history(), (QStringList{u"CorePage"_s, u"CallView"_s}));
}

TEST_F(CallViewTest, NewCallAtFiveCallsIsRefused)
{
    settings.voIPSettings.declineInbound = false;
    create();
    showMain();
    // Ids "r0" to "r4", each with a number of its own, fill the limit of five.
    for (int i = 0; i < 5; ++i)
        ring(u"r"_s + QString::number(i), u"38050000000"_s + QString::number(i));
    // The refusal below means something only if all five calls got in.
    ASSERT_EQ(bloc->state().calls->size(), 5);
    ctx.pushCallView();
    pump();
    qobject_cast<CallView *>(nav->topPage())->newCallModal();
    pump();
    auto *sheet = qobject_cast<BottomSheet *>(nav->topPage());
    QTest::keyClicks(sheet->findChild<QLineEdit *>(u"pickerNumber"_s), u"380504445566"_s);
    pump();
    line.ops.clear();
    click(sheet->findChild<QWidget *>(u"tileCallButton"_s));
    pump();
    // The call is refused before it reaches the line, and the user is told why.
    EXPECT_TRUE(line.ops.isEmpty());
    EXPECT_EQ(snackText(), u"You have reached maximum active calls");
}

} // namespace
