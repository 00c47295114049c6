/*
 * Checks the kit's buttons by look and by behaviour: painted colours, minimum size, padding, and
 * what a click does. One table describes each push button kind and feeds both the parameterized
 * test and the side-by-side page, so a new kind is added in that table. The hyperlink tests follow
 * a click to its two outcomes, an address recorded by the test window or an alert in its snack bar
 * host. Each test makes its own window, and widgets are placed on a page that the window then
 * shows.
 */
#include "kit/buttons/cancel_button.h"
#include "kit/buttons/cancel_button_without_bg.h"
#include "kit/buttons/hyperlink_button.h"
#include "kit/buttons/primary_button.h"
#include "kit/buttons/primary_button_without_bg.h"
#include "kit/buttons/secondary_button.h"
#include "kit/buttons/warning_button.h"
#include "kit/notices/snack_bar.h"
#include "kit/notices/snack_bar_host.h"
#include "kit/painting/app_colors.h"
#include "kit_test_support.h"
#include "printers.h"

#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

QColor argb(QRgb v)
{
    return QColor::fromRgba(v);
}

// Where the body of a button is painted: inside the margin, clear of the rounded ends and label.
QPoint bodyPoint(const QWidget *button)
{
    return {CustomButton::marginX + 8, button->height() / 2};
}

// One button kind with its expected look in both states. It holds a factory instead of a widget,
// because gtest reads the table while registering tests and a widget can only be created once a
// QApplication exists.
struct Kind
{
    const char *name;
    std::function<QAbstractButton *(bool enabled, std::function<void()> onPressed)> make;
    QColor label;
    std::optional<QColor> body; // none: no background at all
    QColor disabledLabel;
    std::optional<QColor> disabledBody;
    // Width of the body without its margins. Only SecondaryButton overrides it, with the same 80
    // its factory passes; the kinds without background pass no width and are still expected to
    // reach 160.
    int minWidth = 160;
};

// gtest finds this through Kind's namespace and prints the name for a parameter instead of its raw
// bytes.
void PrintTo(const Kind &kind, std::ostream *os)
{
    *os << kind.name;
}

// Built on the first call and then shared by reference, so the rows exist whenever a caller asks
// for them.
const std::vector<Kind> &kinds()
{
    static const std::vector<Kind> rows = {
        {"PrimaryButton",
         [](bool on, auto cb) {
             return new PrimaryButton(QStringLiteral("Confirm"), cb, 160, 48, on);
         },
         Qt::white, argb(AppColors::green), Qt::white, argb(AppColors::grey)},
        {"SecondaryButton",
         [](bool on, auto cb) {
             return new SecondaryButton(QStringLiteral("Lead"), cb, 80, 48, on);
         },
         argb(AppColors::paleGreenText), argb(AppColors::paleGreen), Qt::white,
         argb(AppColors::grey), 80},
        {"CancelButton",
         [](bool on, auto cb) { return new CancelButton(QStringLiteral("No"), cb, 160, 48, on); },
         Qt::white, argb(AppColors::grey), Qt::white, argb(AppColors::grey)},
        {"WarningButton",
         [](bool on, auto cb) {
             return new WarningButton(QStringLiteral("Apply changes now"), cb, 160, 48, on);
         },
         Qt::white, argb(AppColors::orange), Qt::white, argb(AppColors::grey)},
        {"PrimaryButtonWithoutBg",
         [](bool on, auto cb) {
             return new PrimaryButtonWithoutBg(QStringLiteral("Send"), cb, on, 16);
         },
         argb(AppColors::green), std::nullopt, argb(AppColors::grey), std::nullopt},
        {"CancelButtonWithoutBg",
         [](bool on, auto cb) {
             return new CancelButtonWithoutBg(QStringLiteral("Cancel"), cb, on, 16);
         },
         argb(AppColors::cancelTextRed), std::nullopt, Qt::white, std::nullopt},
    };
    return rows;
}

} // namespace

class ButtonKinds : public ::testing::TestWithParam<Kind>
{};

// Runs once per kind, and within that once per state. CancelButton has the same colours in both
// states, so for it only the click count tells enabled from disabled.
TEST_P(ButtonKinds, ShowTheirColoursAndPressOnlyWhenEnabled)
{
    KitWindow window;
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        int pressed = 0;
        QAbstractButton *button = GetParam().make(enabled, [&pressed] { ++pressed; });
        auto *page = new QWidget;
        button->setParent(page);
        // The page has no layout, so the button would not get its preferred size by itself.
        button->resize(button->sizeHint());
        button->move(100, 100); // away from the pointer, which rests at the window's corner
        window.show(page);
        // The margin lies around the body on both sides and is added twice. These are lower
        // bounds, since a long label may need more than the minimum.
        EXPECT_GE(button->width(), GetParam().minWidth + 2 * CustomButton::marginX);
        EXPECT_GE(button->height(), 48 + 2 * CustomButton::marginY);

        const QImage image = renderAlone(button);
        const auto body = enabled ? GetParam().body : GetParam().disabledBody;
        // The probed point avoids the label, so it shows the plain body colour or, for a kind
        // without background, nothing.
        const QColor body_px = image.pixelColor(bodyPoint(button));
        if (body) {
            EXPECT_TRUE(sameRgb(body_px, *body, 1)) << body_px.name().toStdString();
            // Colour and opacity are checked apart: a half-transparent body could have the right
            // colour and still let the page shine through.
            EXPECT_EQ(body_px.alpha(), 255);
        } else {
            EXPECT_EQ(body_px.alpha(), 0) << "a button without background paints none";
        }
        const QColor label = enabled ? GetParam().label : GetParam().disabledLabel;
        // Glyph edges are smoothed into what lies behind them, so few pixels have the pure label
        // colour; hence the wider tolerance and the low count.
        EXPECT_GT(countPixels(image, label, 24), 15) << "label in " << label.name().toStdString();

        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        // Exactly one press, so a callback wired up twice would fail as well.
        EXPECT_EQ(pressed, enabled ? 1 : 0);
        saveScreenshot(button, QString::fromLatin1(GetParam().name)
                                   + (enabled ? u"_enabled" : u"_disabled"));
    }
}

// The name becomes part of the test's name, so in the table it must be unique and made of letters,
// digits or underscores only.
INSTANTIATE_TEST_SUITE_P(Kinds, ButtonKinds, ::testing::ValuesIn(kinds()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CustomButton, PaddingFollowsTheWindowWidth)
{
    KitWindow window(320, 710);
    auto *page = new QWidget;
    // The label has to be wider than the 160 minimum; with a short one the minimum could hide the
    // change in padding.
    auto *button = new PrimaryButton(QStringLiteral("A label long enough to pass the minimum"), {},
                                     160, 48, true, 18, 400, page);
    window.show(page);
    const int narrow = button->sizeHint().width();
    window.resize(600, 710);
    // 2 x (600 - 320) x 0.06 more padding.
    EXPECT_EQ(button->sizeHint().width() - narrow, 34);
}

TEST(HyperlinkButton, UnderlinedUntilHoveredTooltipAndOpensTheLink)
{
    KitWindow window;
    auto *page = new QWidget;
    auto *link = new HyperlinkButton(QStringLiteral("Terms of Use"),
                                     QStringLiteral("https://www.example.test/terms-of-use/"),
                                     argb(AppColors::green), 14, page);
    link->resize(link->sizeHint());
    link->move(100, 100); // away from the pointer's resting place at the window's corner
    window.show(page);
    EXPECT_EQ(link->toolTip(), u"https://www.example.test/terms-of-use/");
    EXPECT_FALSE(link->isHovered());
    EXPECT_TRUE(link->font().underline());

    // The events are made by hand, so the test does not depend on a real pointer. sendEvent
    // delivers at once and takes no ownership, which is why they can live on the stack and be
    // checked on the next line.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(link, &enter);
    EXPECT_TRUE(link->isHovered());
    EXPECT_FALSE(link->font().underline());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(link, &leave);
    EXPECT_FALSE(link->isHovered());
    EXPECT_TRUE(link->font().underline());

    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(3, 3));
    // ASSERT, because the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(window.opened.size(), 1u);
    EXPECT_EQ(window.opened[0], QUrl(QStringLiteral("https://www.example.test/terms-of-use/")));
    // A link that was opened raises no alert.
    EXPECT_EQ(window.host()->currentSnackBar(), nullptr);
    EXPECT_TRUE(countPixels(renderAlone(link), argb(AppColors::green), 30) > 10);
    saveScreenshot(link, QStringLiteral("hyperlink_button"));

    // Too narrow for the title: one line ending in an ellipsis.
    link->resize(60, link->height());
    EXPECT_TRUE(link->shownText().endsWith(QChar(0x2026)));
}

TEST(HyperlinkButton, ALinkThatCannotBeOpenedSaysSo)
{
    TestLanguage language;
    // platformAnswer is what the window's launcher reports back; handedToPlatform tells whether
    // the address should get that far at all.
    struct Row
    {
        const char *what;
        QString link;
        bool platformAnswer;
        bool handedToPlatform;
    };
    // In the first three rows the platform would agree, so the alert can only come from the link's
    // own check. The last row reverses this: the address is acceptable and is handed over, but the
    // answer is no. The alert is the same either way.
    const std::vector<Row> rows = {
        {"a local file is never handed over", QStringLiteral("file:///etc/passwd"), true, false},
        {"nor a custom scheme", QStringLiteral("calvora-oauth://code"), true, false},
        {"nor text that is no address", QStringLiteral("not a link"), true, false},
        {"the platform refuses", QStringLiteral("https://www.example.test/"), false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A new window for each row, so the opened list and the snack bar start empty and nothing
        // carries over.
        KitWindow window;
        window.launcherAnswer = row.platformAnswer;
        auto *page = new QWidget;
        auto *link = new HyperlinkButton(QStringLiteral("Open"), row.link, Qt::blue, 14, page);
        link->resize(link->sizeHint());
        window.show(page);
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(3, 3));
        EXPECT_EQ(window.opened.size(), row.handedToPlatform ? 1u : 0u);
        SnackBar *bar = window.host()->currentSnackBar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->content().message, u"[Could not launch] " + row.link);
        EXPECT_EQ(bar->content().background, argb(AppColors::alertRed));
    }
}

TEST(HyperlinkButton, OffScreenItShowsNoAlert)
{
    KitWindow window;
    auto *page = new QWidget;
    // This file address is of the kind that raises an alert when the link is visible, so a missing
    // alert here is due to the hidden link.
    auto *link = new HyperlinkButton(QStringLiteral("Open"), QStringLiteral("file:///x"), Qt::blue,
                                     14, page);
    window.show(page);
    link->hide();
    // Called directly, since a hidden button cannot be clicked by a user; this is the case of a
    // link that disappears before its launch is dealt with.
    UriHelper::launch(link, link->link());
    EXPECT_EQ(window.host()->currentSnackBar(), nullptr);
}

TEST(Buttons, AllKindsSideBySide)
{
    KitWindow window;
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    int row = 0;
    // Keeps the expected state beside each button, so the checks can run after the layout has
    // settled the sizes.
    std::vector<std::pair<QWidget *, bool>> made;
    for (const Kind &kind : kinds()) {
        grid->addWidget(new QLabel(QString::fromLatin1(kind.name)), row, 0);
        for (const bool enabled : {true, false}) {
            // The callback is empty because nothing is pressed on this page.
            QWidget *button = kind.make(enabled, {});
            button->setObjectName(QString::fromLatin1(kind.name));
            made.emplace_back(button, enabled);
            // Column 0 holds the kind's name, column 1 the enabled button and column 2 the
            // disabled one.
            grid->addWidget(button, row, enabled ? 1 : 2);
        }
        ++row;
    }
    grid->addWidget(new HyperlinkButton(QStringLiteral("Privacy Policy"),
                                        QStringLiteral("https://www.example.test/"),
                                        argb(AppColors::green), 14),
                    row, 1);
    // The hyperlink sits in row, one past the last kind; the empty row after it takes the spare
    // height, so the buttons are not spread down the window.
    grid->setRowStretch(row + 1, 1);
    window.resize(600, 710);
    window.show(page);
    saveScreenshot(window.window(), QStringLiteral("buttons"));
    // Side by side at 600 px every kind gets at least the room its label needs.
    for (const auto &[button, enabled] : made) {
        const std::string name = button->objectName().toStdString();
        EXPECT_TRUE(button->isVisible()) << name;
        EXPECT_EQ(button->isEnabled(), enabled) << name;
        // A crowded grid can squeeze its cells; comparing with the minimum hint catches a button
        // made too small for its content.
        EXPECT_GE(button->width(), button->minimumSizeHint().width()) << name;
        EXPECT_GE(button->height(), button->minimumSizeHint().height()) << name;
    }
}
