/*
 * Tests the dialer from its input filter up to the calls it places. The filter is checked as a
 * plain function over a table of rows; the rest shows a DialerView on the main page, presses its
 * keys or types into its field, and compares the field, the snack bar, the navigator and the
 * operations recorded by the scripted line or call. Tests clear those recorded operations just
 * before the step they check, so that set-up steps do not count. The number also lives in the
 * dialer bloc, which a second dialer on the call screen shares.
 */
#include "call_views_fixture.h"

#include "buttons/phone_buttons.h"
#include "call/call_view.h"
#include "dialer/dialer_view.h"
#include "kit/painting/styles.h"

#include <QScrollArea>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace {

// ---- the input filter

struct FilterRow
{
    const char *name;
    const char *oldText;
    const char *newText;
    int caret; // in the new text; -2: at its end
    const char *result;
    // -1 means that no caret position is left.
    int resultCaret;
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of FilterRow;
// failures then show the row's name instead of raw bytes.
void PrintTo(const FilterRow &row, std::ostream *os)
{
    *os << row.name;
}

class DialerFilter : public ::testing::TestWithParam<FilterRow>
{};

TEST_P(DialerFilter, FiltersTypedAndPastedInput)
{
    const FilterRow &row = GetParam();
    const QString newText = QString::fromUtf8(row.newText);
    // For "john.doe-1" the mark -2 becomes 10, the length of the unfiltered text.
    const int caret = row.caret == -2 ? int(newText.size()) : row.caret;
    const auto out = filterDialerInput(QString::fromUtf8(row.oldText), newText, caret);
    // Stops here on an empty optional, since the lines below dereference it.
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->text, QString::fromUtf8(row.result));
    EXPECT_EQ(out->caret, row.resultCaret);
}

// The caret keeps its distance from the end of the text. In "+1 5x55" a caret at 4 has 3
// characters after it, and the result "+1555" has 5, so it lands at 5 - 3 = 2. In "((( 1" a caret
// at 1 has 4 after it, more than the single character left, so the result is -1.
const FilterRow filterRows[] = {
    {"PastedInternational", "", "+1 (555) 010-99-99", -2, "+15550109999", 12},
    {"PastedName", "", "john.doe-1", -2, "johndoe1", 8},
    {"PastedWithStarDropsHash", "", "12*34#", -2, "12*34", 5},
    {"QuestionMarkAfterStarStays", "1*", "1*?", -2, "1*?", 3},
    {"LetterAfterPlusIsRemoved", "+380", "+380a", -2, "+380", 4},
    {"EmptyIsTaken", "123", "", 0, "", 0},
    {"CaretMoveOnly", "123", "123", 1, "123", 1},
    {"CaretKeepsItsDistanceFromTheEnd", "+1555", "+1 5x55", 4, "+1555", 2},
    {"CaretBeforeTheStartLeavesNone", "", "((( 1", 1, "1", -1},
    {"CyrillicLettersRemoved", "", "абв12", -2, "12", 2},
};

// Row names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Dialer, DialerFilter, ::testing::ValuesIn(filterRows),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the dialer tab

class DialerViewTest : public CallViewsTest
{
protected:
    // showMain runs first because it fills ctx and makes mainPage, both of which the dialer takes.
    // The placeholder is hidden so that it takes no height from the dialer.
    void showDialer(int width = 400)
    {
        showMain(width, 710);
        find<QWidget>(u"placeholder"_s)->hide();
        dialer = new DialerView(ctx, mainPage);
        mainPage->layout()->addWidget(dialer);
        pump();
    }
    NumTextField *field() const { return dialer->field(); }
    void key(const QString &value)
    {
        click(dialer->findChild<QWidget *>(u"key_"_s + value));
    }

    DialerView *dialer = nullptr;
};

TEST_F(DialerViewTest, KeysTypeAndSendKeyTonesToAnsweredCall)
{
    showDialer();
    EXPECT_EQ(field()->placeholderText(), u"Type phone number");
    shot(u"dialer_empty_400"_s);
    auto call = talk(u"a"_s, u"380501112233"_s);
    pump();
    // Drops what answering the call recorded, leaving only the tones to compare.
    call->ops.clear();
    for (const QString &k : {u"1"_s, u"#"_s, u"5"_s})
        key(k);
    pump();
    EXPECT_EQ(field()->text(), u"1#5");
    EXPECT_EQ(call->ops, (QStringList{u"dtmf 1"_s, u"dtmf #"_s, u"dtmf 5"_s}));
    EXPECT_EQ(dialerBloc->state().number, u"1#5");
}

TEST_F(DialerViewTest, LongPressOnZeroTypesPlusWithoutTone)
{
    showDialer();
    auto call = talk(u"a"_s, u"380501112233"_s);
    call->ops.clear();
    for (const QString &k : {u"0"_s, u"5"_s}) {
        auto *button = dialer->findChild<QWidget *>(u"key_"_s + k);
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
        // Holds the key 150 ms beyond the long-press threshold. A held 0 gives "+", while a held 5
        // still gives "5"; neither sends a tone.
        QTest::qWait(NumberButton::longPressMs + 150);
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(10, 10));
    }
    pump();
    EXPECT_EQ(field()->text(), u"+5");
    EXPECT_TRUE(call->ops.isEmpty());
}

TEST_F(DialerViewTest, TypedInputIsFilteredAndLimited)
{
    showDialer();
    field()->setFocus();
    QTest::keyClicks(field(), u"+1 (555) a010"_s);
    EXPECT_EQ(field()->text(), u"+1555010");
    field()->clear();
    // The limit holds for typing only: 130 typed sevens stop at maxInput, yet a pad key then adds
    // one more.
    QTest::keyClicks(field(), QString(130, u'7'));
    EXPECT_EQ(field()->text().size(), NumTextField::maxInput);
    // Keys append past the limit.
    key(u"9"_s);
    EXPECT_EQ(field()->text().size(), NumTextField::maxInput + 1);
}

TEST_F(DialerViewTest, DeleteRemovesTheLastCharacter)
{
    showDialer();
    // Erasing an empty field must leave it empty.
    click(findVisible<QWidget>(u"erasePhoneNumber"_s));
    EXPECT_EQ(field()->text(), QString());
    field()->setText(u"+1"_s);
    // With the caret at the start a plain backspace would remove nothing; the erase button still
    // takes the last character, so "+1" becomes "+".
    field()->setCursorPosition(0);
    click(findVisible<QWidget>(u"erasePhoneNumber"_s));
    EXPECT_EQ(field()->text(), u"+");
}

TEST_F(DialerViewTest, CallKeyPlacesTheCallOpensTheScreenAndEmptiesTheField)
{
    showDialer();
    // The first press comes with an empty field: it shows a notice and no callTo reaches the line.
    // The second, with a number, places the call, opens the call screen and clears both the field
    // and the bloc's number.
    click(findVisible<QWidget>(u"pickUpPhoneBig"_s));
    pump();
    EXPECT_EQ(snackText(), u"Please fill phone number");
    EXPECT_TRUE(line.ops.filter(u"callTo"_s).isEmpty());
    QTest::keyClicks(field(), u"380501112233"_s);
    click(findVisible<QWidget>(u"pickUpPhoneBig"_s));
    pump();
    EXPECT_EQ(line.ops.last(), u"callTo 380501112233");
    EXPECT_EQ(nav->topRouteName(), u"CallView");
    EXPECT_EQ(field()->text(), QString());
    EXPECT_EQ(dialerBloc->state().number, QString());
}

TEST_F(DialerViewTest, CallKeyTurnsRedWhileDiallingAndHangsUp)
{
    showDialer();
    auto call = dial(u"o"_s, u"380501112233"_s, false);
    pump();
    auto *red = findVisible<PhoneButton>(u"putDownPhoneBig"_s);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->backgroundColor(), QColor::fromRgba(0xFFB3261E));
    // The red key replaces the green one, so the two are not visible together.
    EXPECT_EQ(findVisible<QWidget>(u"pickUpPhoneBig"_s), nullptr);
    shot(u"dialer_dialling_400"_s);
    click(red);
    pump();
    EXPECT_TRUE(call->ops.last().startsWith(u"terminate"));
}

TEST_F(DialerViewTest, ControlsHiddenWhileACallRings)
{
    showDialer();
    ring(u"a"_s, u"380501112233"_s);
    add(ChangeActiveControlVoipEvent{u"a"_s});
    pump();
    // Uses find, not findVisible, because the control still exists and is only hidden.
    EXPECT_FALSE(find<QWidget>(u"numPadControl"_s)->isVisibleTo(dialer));
}

TEST_F(DialerViewTest, FiveCallsRefuseTheSixth)
{
    settings.voIPSettings.declineInbound = false;
    // Builds the bloc again after the setting changes, and before showDialer, as ctx takes its
    // pointer there.
    create();
    showDialer();
    for (int i = 0; i < 5; ++i) {
        auto c = ring(u"r"_s + QString::number(i), u"38050000000"_s + QString::number(i));
        // Each call is accepted and confirmed before the next one rings, so five are held at once.
        add(AcceptCallControlVoIPEvent{u"r"_s + QString::number(i)});
        line.notify(c, SipCallStateKind::Accepted);
        line.notify(c, SipCallStateKind::Confirmed);
        settle();
    }
    ASSERT_EQ(bloc->state().calls->size(), 5);
    QTest::keyClicks(field(), u"380504445566"_s);
    line.ops.clear();
    dialer->callAction();
    pump();
    EXPECT_EQ(snackText(), u"You have reached maximum active calls");
    EXPECT_TRUE(line.ops.isEmpty());
    // A refused call keeps the number in the field, unlike a placed one, which empties it.
    EXPECT_EQ(field()->text(), u"380504445566");
}

TEST_F(DialerViewTest, SendSmsNeedsAFullNumber)
{
    showDialer();
    click(findVisible<QWidget>(u"smsNumber"_s));
    EXPECT_EQ(snackText(), u"Enter recipient's number");
    // Length alone does not decide: these 12 digits without a plus are refused, while
    // "+3805011122" with 10 digits opens the chat.
    QTest::keyClicks(field(), u"380501112233"_s);
    click(findVisible<QWidget>(u"smsNumber"_s));
    EXPECT_EQ(snackText(), u"Enter full recipient's number");
    field()->setText(u"+3805011122"_s);
    click(findVisible<QWidget>(u"smsNumber"_s));
    EXPECT_EQ(smsOpened, QStringList{u"+3805011122|"_s});
    EXPECT_EQ(field()->text(), u"+3805011122");
}

TEST_F(DialerViewTest, NumberIsSharedWithTheCallScreensKeyPad)
{
    showDialer();
    QTest::keyClicks(field(), u"12"_s);
    talk(u"a"_s, u"380501112233"_s);
    ctx.pushCallView();
    pump();
    auto *view = qobject_cast<CallView *>(nav->topPage());
    click(view->findChild<QWidget *>(u"dialpadButton"_s));
    pump();
    auto *sheetDialer = nav->topPage()->findChild<DialerView *>();
    ASSERT_NE(sheetDialer, nullptr);
    // The sheet's dialer is another widget over the same bloc, so it starts with "12"; key 3 then
    // makes the "123" that is called below.
    EXPECT_EQ(sheetDialer->field()->text(), u"12");
    click(sheetDialer->findChild<QWidget *>(u"key_3"_s));
    pump();
    // The sheet's call key places a call and opens no second call screen.
    line.ops.clear();
    sheetDialer->callAction();
    pump();
    EXPECT_EQ(line.ops.last(), u"callTo 123");
    EXPECT_EQ(nav->history().count(u"CallView"_s), 1);
    shot(u"dialer_sheet_400"_s);
    // Pops the sheet and the call screen, stopping at index 0, the main page.
    nav->popUntil([](const QString &, int i) { return i == 0; });
    pump();
    EXPECT_EQ(field()->text(), QString()); // emptied by the sheet's call
}

// Bars and banners above the tabs leave the dialer less height: the keys shrink so the whole pad
// and the call key show without scrolling, never below 36 px; with room they keep their size.
TEST_F(DialerViewTest, KeysShrinkToFitAShortWindow)
{
    const struct
    {
        int height;
        bool fullSize;
    } cases[] = {{710, true}, {520, false}, {460, false}, {420, false}};
    for (const auto &c : cases) {
        showMain(400, c.height);
        find<QWidget>(u"placeholder"_s)->hide();
        dialer = new DialerView(ctx, mainPage);
        mainPage->layout()->addWidget(dialer);
        pump();
        auto *scroll = find<QScrollArea>(u"dialerScroll"_s);
        auto *body = find<QWidget>(u"dialerBody"_s);
        auto *key = find<QWidget>(u"key_5"_s);
        auto *call = find<QWidget>(u"pickUpPhoneBig"_s);
        ASSERT_TRUE(scroll && body && key && call) << c.height;
        // The body's least height must fit the viewport, and a scroll maximum of 0 confirms that
        // nothing is left to scroll.
        EXPECT_LE(body->minimumSizeHint().height(), scroll->viewport()->height()) << c.height;
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << c.height;
        // Moves the call key's rectangle into viewport coordinates, so that contains() compares
        // like with like.
        const QRect callArea(call->mapTo(scroll->viewport(), QPoint()), call->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(callArea)) << c.height;
        EXPECT_GE(key->height(), 36) << c.height;
        // Compares two booleans: the key has its full size at 710 and must be smaller at the other
        // heights.
        EXPECT_EQ(key->height() == int(getButtonSizeDialPad()), c.fullSize) << c.height;
        if (c.height == 420)
            shot(u"dialer_short_window"_s);
        // Takes this window down before the next height builds its own; dialer and the local
        // pointers are dead from here.
        window.reset();
        flushDeletes();
    }
    // A bar that comes above a shown dialer (a call starts) takes its height from the keys too.
    showDialer();
    auto *key = find<QWidget>(u"key_5"_s);
    ASSERT_EQ(key->height(), int(getButtonSizeDialPad()));
    // Resizes the window in place, so the shown dialer must lay out its keys again without being
    // rebuilt.
    window->window()->resize(400, 460);
    pump();
    auto *scroll = find<QScrollArea>(u"dialerScroll"_s);
    EXPECT_LT(key->height(), int(getButtonSizeDialPad()));
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
}

TEST_F(DialerViewTest, ScreenshotsAtEachWidthAndInUkrainian)
{
    // Set before the dialer is built, so its texts are created in Ukrainian; TearDown goes back to
    // English.
    translator->setLanguage(u"uk"_s);
    for (int width : {320, 600}) {
        showDialer(width);
        QTest::keyClicks(field(), u"+380501112233"_s);
        pump();
        // The pad and the controls fit the width.
        auto *pad = find<QWidget>(u"numPad"_s);
        // Maps the pad's right edge into the window; at width 320 it may lie at 320 at most.
        EXPECT_LE(pad->mapTo(window->window(), QPoint(pad->width(), 0)).x(), width);
        EXPECT_NE(field()->placeholderText(), u"Type phone number");
        shot(u"dialer_uk_"_s + QString::number(width));
        window.reset();
        flushDeletes();
    }
}

} // namespace
