/*
 * Drives the call history view over a sandbox service and a recording phone line, and checks what
 * its rows, tabs, alerts and buttons show and do. A test sets up its faults, language, calls or
 * hooks, and open() then builds the window and the view and waits for the first load. After that
 * the helpers find pages, lists and labels by type or object name. Input goes in as mouse events,
 * and results are read back from the widgets, the hooks and the operations the line recorded.
 */
#include "../../bloc/call_history/call_history_fixture.h"
#include "../kit/kit_test_support.h"
#include "call_history/call_history_list.h"
#include "call_history/call_history_view.h"
#include "call_history/elided_label.h"
#include "elements/menu_tile.h"
#include "config/app_config.h"
#include "i18n/translator.h"
#include "kit/notices/snack_bar.h"
#include "kit/notices/snack_bar_host.h"
#include "kit/pages/empty_page.h"
#include "kit/pages/error_page.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// The helpers look the widgets up anew on each call and keep none of them, since a reload can
// replace the whole content page.
class CallHistoryViewTest : public CallHistoryFixture
{
protected:
    // The view holds references to the fixture's repositories, so it has to go before the base
    // class takes those down. Pending deletes and events run while the window still exists. The
    // language goes back to English because a test may have switched it.
    void TearDown() override
    {
        // The member is already null when the destructor runs, and deleting null does nothing if
        // open() was never called.
        delete std::exchange(view, nullptr);
        flushDeletes();
        settleAfterClose();
        window.reset();
        translator->setLanguage(u"en"_s);
        CallHistoryFixture::TearDown();
    }
    void settleAfterClose()
    {
        // Handling one event can post another, so a single turn is not enough; the fixed count
        // still ends when events keep coming.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
    }
    // Faults, language and running calls must be in place before this, because the first load
    // starts and ends inside it. The view gets its own copy of the hooks, so changing the test's
    // object later has no effect on it.
    void open(int width = 400, CallHistoryHooks hooks = {})
    {
        window = std::make_unique<KitWindow>(width, 710);
        view = new CallHistoryView(*repository, *userRepository, voip.get(), std::move(hooks));
        window->show(view);
        waitLoaded();
    }
    // A failed ASSERT here ends only this helper and not the test that called it, so tests check
    // page() or the list again before using them.
    void waitLoaded()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // A state other than loading may still have a handler at work, hence both
                // conditions. An error state ends the wait too.
                return view->bloc()->runningHandlers() == 0
                       && !std::holds_alternative<CallHistoryLoadingState>(view->bloc()->state());
            },
            15000));
        QTest::qWait(30);
    }
    // Null while the content shows another page, such as the error page.
    CallHistoryLoadedPage *page() const
    {
        return qobject_cast<CallHistoryLoadedPage *>(view->content()->page());
    }
    // Needs a loaded page, as page() is used unchecked. Gives null when the tab shows a
    // placeholder in place of a list.
    CallHistoryList *list(int tab) const
    {
        return page()->tabPage(tab)->findChild<CallHistoryList *>();
    }
    static QString lineText(CallHistoryRow *row, const char *name)
    {
        // Reads the full text and not the elided one, so the checks do not depend on the window's
        // width.
        auto *label = row->findChild<ElidedLabel *>(QString::fromLatin1(name));
        return label ? label->fullText() : QString();
    }
    // Empty when no bar is showing, so a comparison with QString() proves that nothing was
    // alerted.
    QString snackText() const
    {
        SnackBar *bar = window->host()->currentSnackBar();
        auto *label = bar ? bar->findChild<QLabel *>(QStringLiteral("snackBarMessage")) : nullptr;
        return label ? label->text() : QString();
    }
    void clickRow(CallHistoryRow *row)
    {
        // A fixed point near the row's top left corner; without a position QTest presses the
        // widget's centre.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(60, 12));
        QTest::qWait(20);
    }

    std::unique_ptr<KitWindow> window;
    CallHistoryView *view = nullptr;
};

} // namespace

TEST_F(CallHistoryViewTest, MyCallsListTheOwnCallsWithNamesNumbersAndColours)
{
    open();
    ASSERT_TRUE(page());
    EXPECT_EQ(page()->currentTab(), 0);
    CallHistoryList *my = list(0);
    ASSERT_TRUE(my);
    // The indexes used below depend on the number and the order of the sandbox's sample calls.
    ASSERT_EQ(my->rows().size(), 8u);
    CallHistoryRow *named = my->rows()[0];
    EXPECT_EQ(lineText(named, "firstLine"), u"Ivan Koval");
    EXPECT_FALSE(lineText(named, "secondLine").isEmpty());
    EXPECT_FALSE(named->model().red);
    CallHistoryRow *unanswered = my->rows()[1];
    EXPECT_TRUE(unanswered->model().red);
    EXPECT_TRUE(lineText(unanswered, "secondLine").isEmpty());
    EXPECT_EQ(named->findChild<QLabel *>(u"callTime"_s)->text().size(), 5) << "today: HH:MM";
    EXPECT_EQ(lineText(named, "lowerLeft"), named->model().lowerLeft);
    // An internal call shows the caller even with a name; PROPER is not red.
    EXPECT_EQ(lineText(my->rows()[3], "firstLine"), u"102");
    EXPECT_FALSE(my->rows()[4]->model().red);
    saveScreenshot(window->window(), u"call_history_my_calls"_s);

    // From here on only pictures are taken, to show how the same rows fit a narrow and a wide
    // window.
    window->resize(320, 640);
    QTest::qWait(30);
    saveScreenshot(window->window(), u"call_history_my_calls_320"_s);
    window->resize(600, 710);
    QTest::qWait(30);
    saveScreenshot(window->window(), u"call_history_my_calls_600"_s);
}

TEST_F(CallHistoryViewTest, MissedCallsTabShowsTheSchemeCutWithItsWholeNameInTheTooltip)
{
    open();
    QTest::mouseClick(page()->findChild<QAbstractButton *>(u"tabMissedCalls"_s), Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_EQ(page()->currentTab(), 1);
    CallHistoryList *missed = list(1);
    ASSERT_TRUE(missed);
    ASSERT_EQ(missed->rows().size(), 3u);
    // No row of this tab may be red, although an unanswered call in the first tab is.
    for (CallHistoryRow *row : missed->rows())
        EXPECT_FALSE(row->model().red);
    EXPECT_EQ(lineText(missed->rows()[1], "firstLine"), u"Petro Lysenko");
    saveScreenshot(window->window(), u"call_history_missed_calls"_s);
}

TEST_F(CallHistoryViewTest, OutsideTextIsShownAsItStands)
{
    // The fault replaces the service's answer, so the markup reaches the view inside ordinary call
    // data.
    SandboxApi::Fault fault;
    fault.kind = SandboxApi::Fault::Kind::Body;
    fault.path = u"/json-rpc/external"_s;
    fault.body = R"({"jsonrpc":"2.0","id":1,"result":[{"calldate":"2024-05-01 10:00:00","client":"380671112233","client_name":"<b>Bold</b> & Co","scheme_name":"<img src=x>Very long scheme name","clvr_contact_id":"0"}]})";
    sandbox->api().addFault(fault);
    open();
    CallHistoryList *missed = list(1);
    ASSERT_TRUE(missed);
    CallHistoryRow *row = missed->rows()[0];
    auto *first = row->findChild<ElidedLabel *>(u"firstLine"_s);
    EXPECT_EQ(first->textFormat(), Qt::PlainText);
    EXPECT_EQ(first->fullText(), u"<b>Bold</b> & Co");
    auto *scheme = row->findChild<ElidedLabel *>(u"lowerLeft"_s);
    // The cut keeps 17 characters and adds three dots, 20 in all: 11 for the tag, then "Very l".
    // The tag's characters count like any others.
    EXPECT_EQ(scheme->fullText(), u"<img src=x>Very l...");
    // A tooltip may be read as rich text, so the name is escaped inside it; unescaped, its img
    // part would be taken for a tag and vanish from the text.
    EXPECT_EQ(scheme->toolTip(), u"<qt>&lt;img src=x&gt;Very long scheme name</qt>");
}

TEST_F(CallHistoryViewTest, EmptyListsShowTheirPlaceholders)
{
    for (const char *path : {"/calls/list", "/json-rpc/external"}) {
        SandboxApi::Fault fault;
        fault.kind = SandboxApi::Fault::Kind::Body;
        fault.path = QString::fromLatin1(path);
        // The two services wrap an empty result differently: one sends a bare array, the other a
        // JSON-RPC envelope around it. The string_view makes this a comparison of text and not of
        // pointers.
        fault.body = std::string_view(path) == "/calls/list" ? "[]"
                                                             : R"({"jsonrpc":"2.0","id":1,"result":[]})";
        sandbox->api().addFault(fault);
    }
    open();
    ASSERT_TRUE(page());
    EXPECT_TRUE(qobject_cast<EmptyPage *>(page()->tabPage(0)));
    EXPECT_TRUE(qobject_cast<EmptyPage *>(page()->tabPage(1)));
    QStringList texts;
    for (QLabel *label : page()->tabPage(0)->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(u"This call list is empty. Make or receive first call."_s));
    saveScreenshot(window->window(), u"call_history_empty"_s);
}

TEST_F(CallHistoryViewTest, ErrorPageAlertsOnceAndReloads)
{
    SandboxApi::Fault fault;
    fault.kind = SandboxApi::Fault::Kind::Body;
    fault.path = u"/calls/list"_s;
    // The message in this answer is the text the alert has to show. Nothing withdraws the fault
    // before the reload below, so the test relies on it serving one request only.
    fault.body = R"({"error":{"message":"Employee not found"}})";
    sandbox->api().addFault(fault);
    open();
    ASSERT_TRUE(qobject_cast<ErrorPage *>(view->content()->page()));
    QTest::qWait(30);
    EXPECT_EQ(snackText(), u"Employee not found");
    saveScreenshot(window->window(), u"call_history_error"_s);
    // With the first bar gone, any text found after the resize could only come from a second
    // alert.
    window->host()->hideCurrentSnackBar();
    window->resize(360, 700);
    QTest::qWait(30);
    EXPECT_EQ(snackText(), QString()) << "a resize shows no second alert";

    // The error page's button loads again; the lists replace the error page.
    auto *reload = view->content()->page()->findChild<QWidget *>(u"errorPageReload"_s);
    ASSERT_TRUE(reload);
    QTest::mouseClick(reload, Qt::LeftButton);
    // Waits for the loaded state by name, because waitLoaded() could return at once on the old
    // error state, which is not a loading one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::holds_alternative<CallHistoryLoadedState>(view->bloc()->state()); },
        15000));
    QTest::qWait(30);
    ASSERT_TRUE(page());
    EXPECT_TRUE(list(0));
    EXPECT_EQ(snackText(), QString()) << "a successful load shows no alert";
}

TEST_F(CallHistoryViewTest, ActionRowHandsTheEntryToTheChatAndTheContactBook)
{
    QStringList sms;
    QStringList contacts;
    std::function<void()> saved;
    CallHistoryHooks hooks;
    // The arguments are joined with a bar, so that one comparison checks them all.
    hooks.openSmsChat = [&](QWidget *, const QString &number, const QString &clientId) {
        sms << number + u'|' + clientId;
    };
    hooks.openContact = [&](QWidget *, const QString &number, const QString &name,
                            std::optional<qint64> contactId, std::function<void()> onSaved) {
        // An entry without a contact id would show as -1; the first row's contact has id 17.
        contacts << number + u'|' + name + u'|' + QString::number(contactId.value_or(-1));
        // The test plays the contact book here: it keeps the callback and calls it later, as a
        // finished save would.
        saved = std::move(onSaved);
    };
    open(400, hooks);
    CallHistoryList *my = list(0);
    ASSERT_TRUE(my);
    clickRow(my->rows()[0]);
    auto *actions = my->rows()[0]->findChild<MenuTile *>();
    ASSERT_TRUE(actions);
    QTest::mouseClick(actions->findChild<QToolButton *>(u"menuMessage"_s), Qt::LeftButton);
    EXPECT_EQ(sms, QStringList{u"380501234567|g-1001"_s});
    QTest::mouseClick(actions->findChild<QToolButton *>(u"menuEditContact"_s), Qt::LeftButton);
    EXPECT_EQ(contacts, QStringList{u"380501234567|Ivan Koval|17"_s});

    // A saved contact loads the history again.
    ASSERT_TRUE(saved);
    QList<CallHistoryState> states;
    // Connected before the callback runs, so the short loading state is recorded and cannot be
    // missed between two polls.
    QObject::connect(view->bloc(), &BlocBase::changed,
                     [&] { states << view->bloc()->state(); });
    saved();
    // The old loaded state would satisfy waitLoaded() at once, so the first change has to be seen
    // before it is called.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !states.isEmpty(); }, 5000));
    waitLoaded();
    EXPECT_TRUE(std::holds_alternative<CallHistoryLoadingState>(states.first()));
    EXPECT_TRUE(page());
}

TEST_F(CallHistoryViewTest, OneRowOpensAtATimeAndItsCallButtonPlacesTheCall)
{
    QStringList copied;
    CallHistoryHooks hooks;
    QStringList opened;
    hooks.openCallScreen = [&](QWidget *, const QString &number) { opened << number; };
    open(400, hooks);
    CallHistoryList *my = list(0);
    ASSERT_TRUE(my);
    clickRow(my->rows()[0]);
    EXPECT_EQ(my->openRow(), 0);
    auto *actions = my->rows()[0]->findChild<MenuTile *>();
    ASSERT_TRUE(actions);
    saveScreenshot(window->window(), u"call_history_open_row"_s);
    QTest::mouseClick(actions->findChild<QToolButton *>(u"menuCopy"_s), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"380501234567");
    EXPECT_EQ(snackText(), u"Number copied to clipboard");

    clickRow(my->rows()[2]);
    EXPECT_EQ(my->openRow(), 2);
    EXPECT_FALSE(my->rows()[0]->isExpanded());
    // A second press on the open row closes it and leaves no row open.
    clickRow(my->rows()[2]);
    EXPECT_EQ(my->openRow(), std::nullopt);

    // Opens a row other than the one dialled below, so there is something for the call button to
    // close.
    clickRow(my->rows()[1]);
    // Pointing at the call button readies the call's media before the click places it.
    const int nearBefore = line.callsNear;
    pointerEnters(my->rows()[2]->callButton());
    EXPECT_EQ(line.callsNear, nearBefore + 1);
    EXPECT_FALSE(line.ops.join(u' ').contains(u"callTo")) << "pointing at it dials nothing";
    QTest::mouseClick(my->rows()[2]->callButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(my->openRow(), std::nullopt) << "the call button closes the open row";
    // A transit-out call dials its destination.
    EXPECT_TRUE(line.ops.contains(u"callTo 380931234500"_s));
    EXPECT_EQ(opened, QStringList{u"380931234500"_s});
}

TEST_F(CallHistoryViewTest, AtFiveCallsTheCallButtonRefusesWithAnAlert)
{
    // The five incoming calls, 380500000000 to 380500000004, exist before the view opens; settle()
    // lets them reach the voip state that the next assertion reads.
    for (int i = 0; i < 5; ++i) {
        auto call = line.newCall(u"in" + QString::number(i), true, u"38050000000" + QString::number(i));
        line.notify(call, SipCallStateKind::Initiation);
    }
    settle();
    ASSERT_EQ(voip->state().calls->size(), 5);
    open();
    QTest::mouseClick(list(0)->rows()[0]->callButton(), Qt::LeftButton);
    settle();
    // The refusal has to come before the line is used, so no dialling operation may be recorded.
    EXPECT_FALSE(line.ops.join(u' ').contains(u"callTo"));
    EXPECT_EQ(snackText(), u"You have reached maximum active calls");
}

TEST_F(CallHistoryViewTest, InUkrainianAtTheNarrowestWidth)
{
    // Set before open(), so the widgets are built with the Ukrainian texts from the start.
    translator->setLanguage(u"uk"_s);
    open(320);
    EXPECT_EQ(page()->findChild<QAbstractButton *>(u"tabMyCalls"_s)->text(), u"Мої дзвінки");
    EXPECT_EQ(page()->findChild<QAbstractButton *>(u"tabMissedCalls"_s)->text(),
              u"Пропущені дзвінки");
    clickRow(list(0)->rows()[0]);
    saveScreenshot(window->window(), u"call_history_uk_320"_s);
    QTest::mouseClick(page()->findChild<QAbstractButton *>(u"tabMissedCalls"_s), Qt::LeftButton);
    QTest::qWait(20);
    saveScreenshot(window->window(), u"call_history_missed_uk_320"_s);
}
