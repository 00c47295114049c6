/*
 * Raises alert and info bars from a page inside a KitWindow and reads the result back through the
 * window's host, which has one current bar or none. The fixture finds a bar's parts by object
 * name, so those names are part of what the tests rely on. A dismissed or replaced bar leaves the
 * host first and is destroyed later, so the tests that check destruction keep a QPointer and call
 * flushDeletes() before reading it. The last test does without the fixture, because it needs a
 * widget with no host around it.
 */
#include "kit/notices/snack_bar.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/notices/snack_bar_host.h"
#include "kit/notices/snack_bar_info.h"
#include "kit/painting/app_colors.h"
#include "kit_test_support.h"
#include "log_capture.h"
#include "printers.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// fromRgba() keeps the alpha byte, while QColor's own constructor from a QRgb ignores it and makes
// the colour opaque.
QColor argb(QRgb v)
{
    return QColor::fromRgba(v);
}

// A page with a button in it: snack bars are raised from inside a page, as views do.
class SnackBarTest : public ::testing::Test
{
protected:
    SnackBarTest()
    {
        page = new QWidget;
        page->setObjectName(QStringLiteral("page"));
        auto *column = new QVBoxLayout(page);
        column->addWidget(new QLabel(QStringLiteral("A page"), page));
        column->addStretch(1);
        window.show(page);
    }

    SnackBar *bar() const { return window.host()->currentSnackBar(); }
    // Null both when no bar is shown and when the bar has no label of that name, so assert bar()
    // first where the difference matters.
    QLabel *label(const char *name) const
    {
        return bar() ? bar()->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
    }
    QPushButton *action() const
    {
        return bar() ? bar()->findChild<QPushButton *>(QStringLiteral("snackBarAction")) : nullptr;
    }

    // Members are built in this order, so the language is in place before the window and the page
    // create their widgets.
    TestLanguage language;
    KitWindow window;
    QWidget *page = nullptr;
};

} // namespace

TEST_F(SnackBarTest, AlertShowsTheMessageAtTheBottomWithDismiss)
{
    SnackBarAlert(page, QStringLiteral("Wrong password <b>or</b> login"));
    ASSERT_NE(bar(), nullptr);
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_EQ(bar()->geometry().bottom(), window.host()->rect().bottom());
    EXPECT_EQ(bar()->width(), window.host()->width());
    EXPECT_EQ(bar()->palette().color(QPalette::Window), argb(AppColors::alertRed));

    QLabel *message = label("snackBarMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), u"Wrong password <b>or</b> login");
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(label("snackBarLink"), nullptr);

    ASSERT_NE(action(), nullptr);
    EXPECT_EQ(action()->text(), u"[Dismiss]");
    EXPECT_EQ(bar()->autoHideAfter(), std::optional(20000ms));
    EXPECT_GT(countPixels(bar()->grab().toImage(), Qt::white, 40), 30);
    saveScreenshot(window.window(), QStringLiteral("snack_bar_alert"));

    const QPointer<SnackBar> shown = bar();
    QTest::mouseClick(action(), Qt::LeftButton);
    EXPECT_EQ(bar(), nullptr);
    flushDeletes();
    EXPECT_TRUE(shown.isNull());
}

TEST_F(SnackBarTest, AlertWithoutAutoHideStaysUntilDismissedOrReplaced)
{
    SnackBarAlert(page, QStringLiteral("Kept"), false);
    ASSERT_NE(bar(), nullptr);
    // 365 days do not fit a timer: no timer is armed at all.
    EXPECT_EQ(bar()->autoHideAfter(), std::nullopt);
    EXPECT_EQ(bar()->findChild<QTimer *>(), nullptr);
    // The content keeps the duration it was given even though no timer runs: 365 days are
    // 31,536,000,000 ms, while an int interval ends at 2,147,483,647.
    EXPECT_EQ(bar()->content().duration, SnackBarAlert::untilDismissed);

    SnackBarInfo(page, QStringLiteral("Next"));
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(bar()->content().message, u"Next");
}

TEST_F(SnackBarTest, InfoIsPaleGreenWithoutActionForFourSeconds)
{
    SnackBarInfo(page, QStringLiteral("Settings saved"));
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(bar()->palette().color(QPalette::Window), argb(AppColors::paleGreen));
    ASSERT_NE(label("snackBarMessage"), nullptr);
    EXPECT_EQ(label("snackBarMessage")->palette().color(QPalette::WindowText),
              argb(AppColors::paleGreenText));
    // bar() was asserted above, so null here means a bar without a button, not a missing bar.
    EXPECT_EQ(action(), nullptr);
    EXPECT_EQ(bar()->autoHideAfter(), std::optional(4000ms));
    const QTimer *timer = bar()->findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 4000);
    saveScreenshot(window.window(), QStringLiteral("snack_bar_info"));
}

TEST_F(SnackBarTest, ANewBarReplacesTheShownOneAtOnce)
{
    SnackBarAlert(page, QStringLiteral("First"));
    const QPointer<SnackBar> first = bar();
    // Created after the first bar is up, so the count covers the replacement alone.
    QSignalSpy changes(window.host(), &SnackBarHost::currentSnackBarChanged);
    SnackBarInfo(page, QStringLiteral("Second"));
    ASSERT_NE(bar(), nullptr);
    EXPECT_NE(bar(), first.data());
    EXPECT_EQ(bar()->content().message, u"Second");
    // Deletion may still be pending at this point, so a bar that is hidden but alive is accepted
    // too; flushDeletes() below settles it.
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    EXPECT_EQ(changes.count(), 2); // hidden, shown
    flushDeletes();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(window.host()->findChildren<SnackBar *>().size(), 1);
}

TEST_F(SnackBarTest, ABarHidesItselfWhenItsTimeIsUp)
{
    // Goes to the host directly so that the duration can be 30 ms. The 5000 below is only the
    // limit of the wait, which ends as soon as the bar is gone.
    SnackBarContent content;
    content.message = QStringLiteral("Brief");
    content.background = Qt::darkGray;
    content.textColor = Qt::white;
    content.duration = 30ms;
    const QPointer<SnackBar> shown = window.host()->showSnackBar(content);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar() == nullptr; }, 5000));
    flushDeletes();
    EXPECT_TRUE(shown.isNull());
}

TEST_F(SnackBarTest, TheLinkShowsOnlyWithALinkAndOpensIt)
{
    SnackBarAlert(page, QStringLiteral("Update available."), true, QString(),
                  QStringLiteral("Download"));
    EXPECT_EQ(label("snackBarLink"), nullptr) << "no link: no link text, whatever linkText";

    SnackBarAlert(page, QStringLiteral("Update available."), true,
                  QStringLiteral("https://www.example.test/download"), QStringLiteral("Download"));
    QLabel *link = label("snackBarLink");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), u"Download");
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::white));
    saveScreenshot(window.window(), QStringLiteral("snack_bar_alert_link"));
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_EQ(window.opened.size(), 1u);
    EXPECT_EQ(window.opened[0], QUrl(QStringLiteral("https://www.example.test/download")));
    // Clicking the link neither closes the bar nor puts another in its place, unlike the action
    // button.
    EXPECT_EQ(bar()->content().message, u"Update available.") << "no message when it opens";

    // A link that is not a web address is not opened, and says nothing either.
    SnackBarAlert(page, QStringLiteral("Look"), true, QStringLiteral("file:///etc/passwd"),
                  QStringLiteral("here"));
    // The count must stay at the 1 left by the web link above.
    QTest::mouseClick(label("snackBarLink"), Qt::LeftButton);
    EXPECT_EQ(window.opened.size(), 1u);
    EXPECT_EQ(bar()->content().message, u"Look");
}

TEST_F(SnackBarTest, ALongMessageWrapsInsideTheBar)
{
    // Each run of five x's becomes "word " of the same length, so the text is 60 words in 300
    // characters, with spaces to break at.
    SnackBarAlert(page,
                  QString(300, u'x').replace(QStringLiteral("xxxxx"), QStringLiteral("word ")));
    ASSERT_NE(bar(), nullptr);
    EXPECT_GT(bar()->height(), 60);
    EXPECT_EQ(bar()->geometry().bottom(), window.host()->rect().bottom());
}

TEST(SnackBarHostLookup, AWidgetOutsideAnyHostGetsNoBarAndALogLine)
{
    // Must exist before the two calls, or their log lines would be missed.
    LogCapture logs;
    QWidget orphan;
    SnackBarAlert(&orphan, QStringLiteral("Nobody sees this"));
    SnackBarInfo(&orphan, QStringLiteral("Nor this"));
    EXPECT_TRUE(logs.has(QStringLiteral("SnackBarAlert: no snack-bar host")));
    EXPECT_TRUE(logs.has(QStringLiteral("SnackBarInfo: no snack-bar host")));
}
