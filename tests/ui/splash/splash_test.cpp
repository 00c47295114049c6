/*
 * Shows the splash, About and start-up problem widgets in fixed-size windows and checks them
 * through grabbed pixels, label geometry and simulated clicks. Child widgets are looked up by
 * object name, so renaming one in a view breaks its test here. The config, version and translator
 * objects are shared with the rest of the process: they are set up before the About view is built,
 * and the language is put back afterwards.
 */
#include "../kit/kit_test_support.h"
#include "about/about_view.h"
#include "await_sync.h"
#include "config/app_config.h"
#include "i18n/translator.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/gradient_background.h"
#include "splash/splash_page.h"
#include "splash/startup_problem_view.h"
#include "version/app_version.h"

#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

// The splash has the sign-in page's background, so the change from one to the other is seamless.
TEST(SplashPage, PaintsTheSignInBackground)
{
    KitWindow window(400, 710);
    window.show(new SplashPage);
    const QImage splash = window.window()->grab().toImage();
    KitWindow other(400, 710);
    other.show(new GradientBackground);
    const QImage background = other.window()->grab().toImage();
    // The same points are read from both images below, so a difference in size would compare
    // different places of the gradient.
    ASSERT_EQ(splash.size(), background.size());
    saveScreenshot(window.window(), QStringLiteral("splash"));
    // Away from the logo in the middle.
    for (const QPoint &at : {QPoint(2, 2), QPoint(397, 2), QPoint(2, 707), QPoint(397, 707),
                             QPoint(200, 40), QPoint(200, 670), QPoint(20, 355)})
        EXPECT_TRUE(sameRgb(splash.pixelColor(at), background.pixelColor(at), 3))
            << at.x() << "," << at.y() << ": " << splash.pixelColor(at).name().toStdString()
            << " against " << background.pixelColor(at).name().toStdString();
}

// The wordmark of the logo names only fonts the application carries, so it never falls back.
TEST(SplashPage, LogoWordmarkUsesTheApplicationsFonts)
{
    // Must come before the list of families is read, or the application's own fonts could be
    // missing from it.
    ensureAppFontsLoaded();
    QFile file(QStringLiteral(":/") + QString::fromUtf16(SplashPage::logo));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString svg = QString::fromUtf8(file.readAll());
    // Captures the whole attribute value, which is then looked up as one name: a list such as "A,
    // B" would fail even if both fonts were loaded.
    static const QRegularExpression family(QStringLiteral("font-family=\"([^\"]*)\""));
    const QStringList known = QFontDatabase::families();
    int texts = 0;
    for (auto it = family.globalMatch(svg); it.hasNext(); ++texts) {
        const QString name = it.next().captured(1);
        EXPECT_TRUE(known.contains(name)) << name.toStdString();
    }
    // Without this, a logo with no font-family attribute would pass because the loop never ran.
    EXPECT_GT(texts, 0);
}

// The version line of the About page is shown whole at the narrowest window, in the longer
// translations too.
TEST(AboutView, VersionLineIsWholeAt320)
{
    // An earlier test in the same process may have set the stage already.
    if (!appConfig->hasStage())
        appConfig->ensureInitialized(std::make_shared<SandboxStage>());
    awaitSync(appVersion->ensureInitialized());
    for (const char *language : {"en", "ru", "uk", "bg"}) {
        ASSERT_TRUE(translator->setLanguage(QString::fromLatin1(language)));
        KitWindow window(320, 710);
        auto *about = new AboutView;
        window.show(about);
        // Runs the event loop so that the layout has settled before positions and sizes are read.
        QTest::qWait(20);
        for (const char *name : {"aboutVersion", "aboutCopyright"}) {
            const std::string where = std::string(language) + " " + name;
            auto *label = about->findChild<QLabel *>(QString::fromLatin1(name));
            ASSERT_TRUE(label) << where;
            EXPECT_FALSE(label->text().isEmpty()) << where;
            // In window coordinates, because the window's rect starts at 0,0 while a label's own
            // position is relative to its parent. A label at x 16 and 288 wide ends at 303, inside
            // the last column, 319.
            const QRect r(label->mapTo(window.window(), QPoint(0, 0)), label->size());
            EXPECT_TRUE(window.window()->rect().contains(r)) << where;
            // Catches wrapped text that is cut off: if it needs 36 pixels at this width and the
            // label has 18, the check fails.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << where;
            // No line beside it overlaps it.
            for (QLabel *other : label->parentWidget()->findChildren<QLabel *>(
                     Qt::FindDirectChildrenOnly))
                if (other != label && other->isVisible()) {
                    // Labels that merely touch pass: one ending at row 619 does not intersect one
                    // starting at 620.
                    const QRect o(other->mapTo(window.window(), QPoint(0, 0)), other->size());
                    EXPECT_FALSE(o.intersects(r))
                        << where << " overlaps " << other->objectName().toStdString();
                }
        }
        saveScreenshot(window.window(), u"about_320_" + QString::fromLatin1(language));
    }
    // The translator outlives this test, and later ones would otherwise run in Bulgarian, the last
    // language of the loop.
    translator->setLanguage(QStringLiteral("en"));
}

// Start-up that cannot go on says why, and offers Retry only where trying again can help.
TEST(StartupProblemView, SaysWhatHappenedAndOffersRetryWhereItHelps)
{
    struct Row
    {
        const char *name;
        StartupProblemView::Kind kind;
        // Whether the Retry button is expected to exist for this kind.
        bool retry;
    };
    const Row rows[] = {
        {"keychain", StartupProblemView::Kind::KeychainUnavailable, true},
        {"store", StartupProblemView::Kind::StoreUnreadable, true},
        {"other", StartupProblemView::Kind::Other, false},
    };
    for (const Row &row : rows) {
        // Declared before the window because the view's callbacks hold references to both
        // counters, and fresh for each row so that a single click counts as 1.
        int retried = 0;
        int quitted = 0;
        KitWindow window(320, 710);
        auto *view = new StartupProblemView(row.kind, QStringLiteral("the keychain is locked"),
                                            [&] { ++retried; }, [&] { ++quitted; });
        window.show(view);
        auto *text = view->findChild<QLabel *>(QStringLiteral("startupProblemText"));
        ASSERT_TRUE(text) << row.name;
        EXPECT_EQ(text->text(), StartupProblemView::explanation(row.kind)) << row.name;
        EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("startupProblemReason"))->text(),
                  QStringLiteral("the keychain is locked"));
        auto *retry = view->findChild<QWidget *>(QStringLiteral("startupProblemRetry"));
        // findChild also returns hidden widgets, so for Other the button must not be created at
        // all, not just hidden.
        EXPECT_EQ(retry != nullptr, row.retry) << row.name;
        if (retry) {
            QTest::mouseClick(retry, Qt::LeftButton);
            EXPECT_EQ(retried, 1) << row.name;
        }
        // Quit is expected for every kind, and where Retry exists it must still work after Retry
        // was clicked.
        QTest::mouseClick(view->findChild<QWidget *>(QStringLiteral("startupProblemQuit")),
                          Qt::LeftButton);
        EXPECT_EQ(quitted, 1) << row.name;
        saveScreenshot(window.window(), u"startup_problem_" + QString::fromLatin1(row.name));
    }
}
