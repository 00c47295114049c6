/*
 * Holds the kit's size, font and colour functions to tables of expected values. The size functions
 * take no arguments and read the current window through displayMetrics, so a test first puts a
 * window of known size there and keeps it alive while checkAll() calls the functions row by row.
 * One set of tables covers whole widths, another the points where a rule changes. Text styles are
 * computed from the same window, while the colour functions depend only on the value passed to
 * them.
 */
#include "kit/painting/display_metrics.h"
#include "call/voip_state.h"
#include "kit/painting/styles.h"
#include "kit_test_support.h"
#include "printers.h"

#include <QSignalSpy>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <variant>

namespace {

// A window of the given size that sizes are computed from while the fixture lives.
class WindowOfSize
{
public:
    // The window is not shown, as resize() alone gives it the size that is read. displayMetrics is
    // shared by the whole program, so only the latest WindowOfSize counts, and two should not
    // overlap.
    WindowOfSize(int width, int height)
    {
        m_window.resize(width, height);
        displayMetrics->setWindow(&m_window);
    }
    // Runs before m_window is destroyed, so displayMetrics is not left pointing at a dead widget,
    // and later tests start with no window set.
    ~WindowOfSize() { displayMetrics->setWindow(nullptr); }

private:
    QWidget m_window;
};

using SizeFn = std::variant<double (*)(), int (*)(), bool (*)()>;
// The function's return type picks the alternative of SizeFn. The expected value is a double for
// all three, with 0 and 1 standing for false and true.
struct Expect
{
    const char *name;
    SizeFn fn;
    double expected;
};

// Uses EXPECT rather than ASSERT, so one wrong row does not hide the rest; the trace puts the
// row's name into the failure message.
void checkAll(const std::vector<Expect> &rows)
{
    for (const Expect &row : rows) {
        SCOPED_TRACE(row.name);
        std::visit(
            [&](auto fn) {
                using R = decltype(fn());
                // Doubles come from multiplications such as 320 * 0.03 and may be off in the last
                // bits, hence the tolerance. Ints and bools convert to double exactly, so they are
                // compared for equality.
                if constexpr (std::is_same_v<R, double>)
                    EXPECT_NEAR(fn(), row.expected, 1e-9);
                else
                    EXPECT_EQ(double(fn()), row.expected);
            },
            row.fn);
    }
}

} // namespace

TEST(Multipliers, AreTheStoredFractionsTruncatedToTwoDecimals)
{
    // The values agree with the pixel count over 375, cut after two decimals and not rounded: 18 /
    // 375 is 0.048 and gives 0.04, where rounding would give 0.05. The 87px row is really 78 / 375
    // = 0.208, so 0.2.
    const std::vector<Expect> rows = {
        {"8px", multiplier8px, 0.02},     {"10px", multiplier10px, 0.02},
        {"12px", multiplier12px, 0.03},   {"14px", multiplier14px, 0.03},
        {"16px", multiplier16px, 0.04},   {"18px", multiplier18px, 0.04},
        {"22px", multiplier22px, 0.05},   {"24px", multiplier24px, 0.06},
        {"30px", multiplier30px, 0.08},   {"32px", multiplier32px, 0.08},
        {"36px", multiplier36px, 0.09},   {"40px", multiplier40px, 0.1},
        {"56px", multiplier56px, 0.14},   {"87px (78/375)", multiplier87px, 0.2},
        {"315px", multiplier315px, 0.84}, {"360px (of the height)", multiplier360px, 0.46},
    };
    checkAll(rows);
    // The rule itself: first four characters of the shortest decimal text.
    EXPECT_DOUBLE_EQ(truncatedMultiplier(0.10666666666666667), 0.1);
    // "0.08" is already four characters long and comes back unchanged, "0.4625" is cut to "0.46",
    // and the long fraction above is cut to "0.10", which is 0.1.
    EXPECT_DOUBLE_EQ(truncatedMultiplier(0.08), 0.08);
    EXPECT_DOUBLE_EQ(truncatedMultiplier(0.4625), 0.46);
}

// Every size at the three widths the window can take: smallest, default and largest.
struct WidthRow
{
    int width;
    std::vector<Expect> expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WidthRow. Failures then name the width instead of dumping the whole table.
void PrintTo(const WidthRow &row, std::ostream *os)
{
    *os << row.width << " px";
}

class SizesAtWidth : public ::testing::TestWithParam<WidthRow>
{};

TEST_P(SizesAtWidth, MatchTheTable)
{
    // The height is the same for the three tables; the size that follows the height,
    // getModalHeight, is checked in the threshold test instead.
    WindowOfSize window(GetParam().width, 710);
    checkAll(GetParam().expected);
}

// Many sizes are the width times a truncated multiplier until a fixed value takes over. The small
// font is 320 * 0.03 = 9.6, reaches 12 at 400 and is still 12 at 600, where the product would be
// 18. Lengths are whole numbers with the fraction dropped: 320 * 0.08 = 25.6 gives a link length
// of 25. The lambda at the end names the cases width320, width400 and width600, so each width may
// appear only once.
INSTANTIATE_TEST_SUITE_P(
    Widths, SizesAtWidth,
    ::testing::Values(WidthRow{320,
                               {{"small", getFontSizeSmall, 9.6},
                                {"medium", getFontSizeMedium, 12},
                                {"large", getFontSizeLarge, 12.8},
                                {"extra large", getFontSizeExtraLarge, 12.8},
                                {"extra small", getFontSizeExtraSmall, 6.4},
                                {"dial-pad font", getFontSizeDialPad, 25.6},
                                {"avatar font", getFontSizeAvatar, 28.8},
                                {"icon", getSizeIconSize, 16},
                                {"tile title", getSizeTileTitle, 44.8},
                                {"calling button", getSizeCallingBtn, 40},
                                {"tab menu", getSizeTabMenu, 25.6},
                                {"dialer control button", getSizeDialerControlBtn, 25.6},
                                {"dial-pad key", getButtonSizeDialPad, 66},
                                {"key padding", getButtonPaddingDialPad, 5},
                                {"dial-pad row", getRowSizeDialPad, 224},
                                {"dialer padding", getDialerPadding, 9.6},
                                {"button padding", getCrmBtnPadding, 19.2},
                                {"dialer width", getDialerWidth, 320},
                                {"divider", getDividerHeight, 8},
                                {"avatars in chats", isShowAvatarInMessage, 0},
                                {"full name length", getEllipsisFullName, 19},
                                {"contact length", getEllipsisContactLength, 25},
                                {"call status length", getEllipsisCallStatusLength, 9},
                                {"link length", getEllipsisLinkLength, 25},
                                {"name length", getEllipsisLengthName, 25},
                                {"file length", getEllipsisLengthFile, 9}}},
                      WidthRow{400,
                               {{"small", getFontSizeSmall, 12},
                                {"medium", getFontSizeMedium, 12},
                                {"large", getFontSizeLarge, 16},
                                {"extra large", getFontSizeExtraLarge, 16},
                                {"extra small", getFontSizeExtraSmall, 8},
                                {"dial-pad font", getFontSizeDialPad, 32},
                                {"avatar font", getFontSizeAvatar, 36},
                                {"icon", getSizeIconSize, 22},
                                {"tile title", getSizeTileTitle, 56},
                                {"calling button", getSizeCallingBtn, 40},
                                {"tab menu", getSizeTabMenu, 30},
                                {"dialer control button", getSizeDialerControlBtn, 32},
                                {"dial-pad key", getButtonSizeDialPad, 80},
                                {"key padding", getButtonPaddingDialPad, 8},
                                {"dial-pad row", getRowSizeDialPad, 315},
                                {"dialer padding", getDialerPadding, 12},
                                {"button padding", getCrmBtnPadding, 24},
                                {"dialer width", getDialerWidth, 320},
                                {"divider", getDividerHeight, 16},
                                {"avatars in chats", isShowAvatarInMessage, 0},
                                {"full name length", getEllipsisFullName, 35},
                                {"contact length", getEllipsisContactLength, 40},
                                {"call status length", getEllipsisCallStatusLength, 40},
                                {"link length", getEllipsisLinkLength, 32},
                                {"name length", getEllipsisLengthName, 32},
                                {"file length", getEllipsisLengthFile, 12}}},
                      WidthRow{600,
                               {{"small", getFontSizeSmall, 12},
                                {"medium", getFontSizeMedium, 14},
                                {"large", getFontSizeLarge, 16},
                                {"extra large", getFontSizeExtraLarge, 18},
                                {"extra small", getFontSizeExtraSmall, 10},
                                {"dial-pad font", getFontSizeDialPad, 32},
                                {"avatar font", getFontSizeAvatar, 36},
                                {"icon", getSizeIconSize, 22},
                                {"tile title", getSizeTileTitle, 56},
                                {"calling button", getSizeCallingBtn, 60},
                                {"tab menu", getSizeTabMenu, 30},
                                {"dialer control button", getSizeDialerControlBtn, 35},
                                {"dial-pad key", getButtonSizeDialPad, 88},
                                {"key padding", getButtonPaddingDialPad, 8},
                                {"dial-pad row", getRowSizeDialPad, 315},
                                {"dialer padding", getDialerPadding, 18},
                                {"button padding", getCrmBtnPadding, 36},
                                {"dialer width", getDialerWidth, 480},
                                {"divider", getDividerHeight, 16},
                                {"avatars in chats", isShowAvatarInMessage, 1},
                                {"full name length", getEllipsisFullName, 35},
                                {"contact length", getEllipsisContactLength, 40},
                                {"call status length", getEllipsisCallStatusLength, 40},
                                {"link length", getEllipsisLinkLength, 48},
                                {"name length", getEllipsisLengthName, 48},
                                {"file length", getEllipsisLengthFile, 36}}}),
    [](const auto &info) { return "width" + std::to_string(info.param.width); });

// The thresholds, each compared exactly as its rule states (below, at most, above, at least).
TEST(SizeThresholds, FallOnTheRightSide)
{
    // Carries its own window size, unlike WidthRow, because each threshold lies at a different
    // width or height.
    struct Row
    {
        int width;
        int height;
        Expect expect;
    };
    // Neighbouring rows sit on both sides of a limit, and the row at the limit shows which side it
    // belongs to. The tab menu at 340 is still 340 * 0.08 = 27.2 and jumps to 30 at 341, while the
    // small font is 399 * 0.03 = 11.97 and already fixed at 400. Some steps go down: the dial-pad
    // key is 66 at 323 but 324 * 0.2 = 64.8 at 324. The modal height follows the window height,
    // 749 * 0.46 = 344.54, and is 367 from 750 on.
    const std::vector<Row> rows = {
        {399, 710, {"small below 400", getFontSizeSmall, 11.97}},
        {400, 710, {"small at 400", getFontSizeSmall, 12}},
        {400, 710, {"medium at 400", getFontSizeMedium, 12}},
        {401, 710, {"medium above 400", getFontSizeMedium, 12.03}},
        {469, 710, {"medium below 470", getFontSizeMedium, 14.07}},
        {470, 710, {"medium at 470", getFontSizeMedium, 14}},
        {499, 710, {"extra small below 500", getFontSizeExtraSmall, 9.98}},
        {500, 710, {"extra small at 500", getFontSizeExtraSmall, 10}},
        {449, 710, {"extra large below 450", getFontSizeExtraLarge, 17.96}},
        {450, 710, {"extra large at 450", getFontSizeExtraLarge, 18}},
        {399, 710, {"calling below 400", getSizeCallingBtn, 40}},
        {401, 710, {"calling grows above 400", getSizeCallingBtn, 40.1}},
        {340, 710, {"tab menu at 340", getSizeTabMenu, 27.2}},
        {341, 710, {"tab menu above 340", getSizeTabMenu, 30}},
        {440, 710, {"dialer control at 440", getSizeDialerControlBtn, 35.2}},
        {441, 710, {"dialer control above 440", getSizeDialerControlBtn, 35}},
        {323, 710, {"dial key below 324", getButtonSizeDialPad, 66}},
        {324, 710, {"dial key at 324", getButtonSizeDialPad, 64.8}},
        {439, 710, {"dial key below 440", getButtonSizeDialPad, 87.8}},
        {440, 710, {"dial key at 440", getButtonSizeDialPad, 88}},
        {323, 710, {"key padding below 324", getButtonPaddingDialPad, 5}},
        {409, 710, {"key padding below 410", getButtonPaddingDialPad, 8.18}},
        {410, 710, {"key padding at 410", getButtonPaddingDialPad, 8}},
        {374, 710, {"dial row below 375", getRowSizeDialPad, 314.16}},
        {375, 710, {"dial row at 375", getRowSizeDialPad, 315}},
        {389, 710, {"dialer width below 390", getDialerWidth, 389}},
        {390, 710, {"dialer width at 390", getDialerWidth, 312}},
        {375, 710, {"divider at 375", getDividerHeight, 8}},
        {376, 710, {"divider above 375", getDividerHeight, 16}},
        {420, 710, {"no avatars at 420", isShowAvatarInMessage, 0}},
        {421, 710, {"avatars above 420", isShowAvatarInMessage, 1}},
        {549, 710, {"file length below 550", getEllipsisLengthFile, 16}},
        {550, 710, {"file length at 550", getEllipsisLengthFile, 33}},
        {399, 710, {"call status length truncates", getEllipsisCallStatusLength, 11}},
        {400, 568, {"modal at height 568", getModalHeight, 261.28}},
        {400, 710, {"modal at height 710", getModalHeight, 326.6}},
        {400, 749, {"modal below 750", getModalHeight, 344.54}},
        {400, 750, {"modal at 750", getModalHeight, 367}},
        {400, 900, {"modal above 750", getModalHeight, 367}},
    };
    for (const Row &row : rows) {
        // Declared inside the loop so that each window is unregistered before the next one is set.
        // Moving it out, or building the windows together, would measure the rows against the
        // wrong size.
        WindowOfSize window(row.width, row.height);
        SCOPED_TRACE(testing::Message() << row.width << "x" << row.height);
        checkAll({row.expect});
    }
}

TEST(DisplaySize, IsReadFromTheWindowAtEachCallAndAnnouncesChanges)
{
    // Has to come before the KitWindow: with no window set, the defaults are reported. It also
    // relies on earlier tests having taken their windows out of displayMetrics.
    EXPECT_EQ(displaySize(), QSizeF(DisplayMetrics::defaultWidth, DisplayMetrics::defaultHeight));
    KitWindow window(320, 600);
    window.show(new QWidget);
    EXPECT_EQ(displayWidth(), 320);
    EXPECT_EQ(displayHeight(), 600);
    // Starts listening once the window has its first size, so only the resize below is counted. At
    // least one signal is asked for, not exactly one, since a resize may be announced in several
    // steps.
    QSignalSpy changed(&displayMetrics.get(), &DisplayMetrics::sizeChanged);
    window.resize(600, 700);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(displayWidth(), 600);
    // Shows that sizes are not cached: the medium font is 12 at 320 wide and 14 from 470 on.
    EXPECT_EQ(getFontSizeMedium(), 14);
}

TEST(TextStyles, CarryFamilySizeWeightSpacingAndColour)
{
    // Must be declared before the rows, because the styles are computed while the table is being
    // filled. At 320 wide the title's 12.8 is 320 * 0.04, and the other sizes are the medium
    // font's lower limit of 12.
    WindowOfSize window(320, 710);
    // No colour means that the style leaves the colour unset, which is not the same as black.
    struct Row
    {
        const char *name;
        TextStyle style;
        double size;
        int weight;
        double spacing;
        std::optional<QColor> colour;
    };
    const std::vector<Row> rows = {
        {"tabs indicator", getTextStyleForTabsIndicator(), 12, 400, 0.25, std::nullopt},
        {"settings title", getTextStyleForSettingsTitle(), 12.8, 600, 0.1,
         QColor::fromRgba(0xD8000000)},
        {"settings subtitle", getTextStyleForSettingsSubTitle(), 12, 400, 0.1,
         QColor::fromRgba(0xD8000000)},
        {"settings button", getTextStyleForSettingsBtn(), 12, 400, 0.1, QColor(Qt::white)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.style.family, u"Open Sans");
        EXPECT_NEAR(row.style.fontSize, row.size, 1e-9);
        EXPECT_EQ(row.style.fontWeight, row.weight);
        EXPECT_DOUBLE_EQ(row.style.letterSpacing, row.spacing);
        EXPECT_EQ(row.style.color, row.colour);
        const QFont font = row.style.font();
        EXPECT_EQ(font.family(), u"Open Sans");
        EXPECT_EQ(font.weight(), row.weight);
        // For example, a spacing of 0.1 px is 6.4 steps of 1/64; kept as 6 steps it reads back as
        // 0.09375, which is within one step.
        EXPECT_NEAR(font.letterSpacing(), row.spacing, 1.0 / 64); // QFont keeps 1/64 px steps
        // QFontInfo describes the font really in use and gives its pixel size as a whole number,
        // so 12.8 can only be matched to within a pixel.
        EXPECT_NEAR(QFontInfo(font).pixelSize(), row.size, 1.0);
    }
}

TEST(Colours, VantrelKindsAndUserIconNumber)
{
    // The lookup is case-sensitive: "visits" in lower case gets the same fallback colour as an
    // unknown kind, not the colour of "Visits".
    const std::vector<std::pair<QString, QRgb>> kinds = {
        {QStringLiteral("Visits"), 0xFFCBEFFF},   {QStringLiteral("Term"), 0xFFECDDFF},
        {QStringLiteral("Referrer"), 0xFFFFE5A0}, {QStringLiteral("Campaign"), 0xFFCBDAFF},
        {QStringLiteral("Source"), 0xFFFFCBF0},   {QStringLiteral("visits"), 0xFFBCED95},
        {QStringLiteral("Other"), 0xFFBCED95},
    };
    for (const auto &[kind, colour] : kinds) {
        SCOPED_TRACE(kind.toStdString());
        EXPECT_EQ(getVantrelColor(kind).rgba(), colour);
    }
    // The digit 7 occurs only at the end of this number, so the result must be the last character.
    // An empty number gives an empty string instead of reading before its start.
    EXPECT_EQ(getUserIconNumber(QStringLiteral("380501234567")), u"7");
    EXPECT_EQ(getUserIconNumber(QString()), QString());
}

namespace {

struct CallColourRow
{
    const char *name;
    std::optional<ExtendedCallStatuses> status; // none: no active call
    QRgb screen;
    QRgb caller;
};
// Lives in the same unnamed namespace as CallColourRow, where GoogleTest's lookup finds it.
void PrintTo(const CallColourRow &row, std::ostream *os) { *os << row.name; }

class CallScreenColours : public ::testing::TestWithParam<CallColourRow>
{};

TEST_P(CallScreenColours, FollowTheActiveCallsStatus)
{
    VoIPState state;
    // Without a status the state stays as constructed, with no active call. Otherwise the same
    // shared call goes both into the map under its id and into activeCall, so the two places
    // agree.
    if (GetParam().status) {
        auto call = std::make_shared<ExtendedCall>();
        call->id = QStringLiteral("a");
        call->extendedStatus = *GetParam().status;
        state.calls->insert(call->id, call);
        state.activeCall = call;
    }
    EXPECT_EQ(getScreenBgColor(state).rgba(), GetParam().screen);
    EXPECT_EQ(getCallerColor(state).rgba(), GetParam().caller);
}

// The empty prefix leaves the suite name without one. A call in init looks the same as no call;
// incoming, outgoing and connecting share one screen colour, and ended, busy and declined another.
// Only declined changes the caller colour. The row names become test names, so they must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    , CallScreenColours,
    ::testing::Values(
        CallColourRow{"no_call", std::nullopt, 0xFFFFFFFF, 0x26000000},
        CallColourRow{"init", ExtendedCallStatuses::init, 0xFFFFFFFF, 0x26000000},
        CallColourRow{"progress", ExtendedCallStatuses::progress, 0xFF59B75C, 0x26000000},
        CallColourRow{"incoming", ExtendedCallStatuses::incoming, 0xFF2F80ED, 0x26000000},
        CallColourRow{"outgoing", ExtendedCallStatuses::outgoing, 0xFF2F80ED, 0x26000000},
        CallColourRow{"connecting", ExtendedCallStatuses::connecting, 0xFF2F80ED, 0x26000000},
        CallColourRow{"ended", ExtendedCallStatuses::ended, 0xFF4FA352, 0x26000000},
        CallColourRow{"busy", ExtendedCallStatuses::busy, 0xFF4FA352, 0x26000000},
        CallColourRow{"declined", ExtendedCallStatuses::declined, 0xFF4FA352, 0xE5EB5757}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
