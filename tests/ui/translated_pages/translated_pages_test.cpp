#include "../kit/kit_test_support.h"
#include "about/about_view.h"
#include "about/licence_detail_page.h"
#include "about/licence_package.h"
#include "about/licenses_view.h"
#include "auth_fakes.h"
#include "await_sync.h"
#include "config/app_config.h"
#include "login/login_bloc.h"
#include "login/login_field.h"
#include "login/login_view.h"
#include "login/password_field.h"
#include "splash/splash_page.h"
#include "untranslated_texts.h"
#include "version/app_version.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

// Every page built so far, rendered in each other language through a marked copy of its table:
// any text a person sees that no table translated fails, naming the widget.
namespace {

// Texts that are not the application's to translate: names and addresses from the service and
// the stage, the product's own name, library names and descriptions, version numbers.
QList<QRegularExpression> outsideTexts()
{
    QList<QRegularExpression> outside{
        QRegularExpression(QStringLiteral("(https?|mailto):\\S+")),
        QRegularExpression(QStringLiteral("[\\w.+-]+@[\\w.-]+")),
        QRegularExpression(QStringLiteral("[a-z]+\\.test")),
        QRegularExpression(QStringLiteral("(alpha|beta)_\\d+")),
        QRegularExpression(QStringLiteral("Sales")),
        QRegularExpression(QStringLiteral("Calvora Tellafon")),
        QRegularExpression(QStringLiteral(".*\\b\\d+\\.\\d+\\.\\d+\\b.*")), // the version line
    };
    for (const LicencePackage &package : licensesList()) {
        outside << QRegularExpression(QRegularExpression::escape(licenceTitle(package.name)));
        outside << QRegularExpression(QRegularExpression::escape(package.description));
    }
    return outside;
}

class TranslatedPages : public ::testing::TestWithParam<const char *>
{
protected:
    TranslatedPages()
    {
        if (!appConfig->hasStage())
            appConfig->ensureInitialized(std::make_shared<SandboxStage>());
    }

    // Shows page at width in the marked language and lists what it shows untranslated.
    QStringList check(QWidget *page, const QString &name, int width = 400)
    {
        window.resize(width, 710);
        window.show(page);
        QTest::qWait(20);
        saveScreenshot(window.window(), u"translated_" + name + u'_' + language());
        return untranslatedTexts(window.window(), outsideTexts());
    }
    [[nodiscard]] QString language() const { return QString::fromLatin1(GetParam()); }

    MarkedLanguage marked{language()};
    KitWindow window{400, 710};
};

} // namespace

TEST_P(TranslatedPages, SplashShowsNoUntranslatedText)
{
    EXPECT_EQ(check(new SplashPage, QStringLiteral("splash")), QStringList());
}

TEST_P(TranslatedPages, SignInFormAndAccountListAreTranslated)
{
    AuthFixture fx;
    fx.repository->checkUser([](AuthenticationStatus) {});
    auto *view = new LoginView(fx.repository, {});
    EXPECT_EQ(check(view, QStringLiteral("sign_in_form")), QStringList());

    // Every error line of the fields, too.
    QTest::keyClicks(view->findChild<LoginField *>(QStringLiteral("loginUsername"))->edit(),
                     QStringLiteral("a"));
    QTest::keyClicks(view->findChild<PasswordField *>(QStringLiteral("loginPassword"))->edit(),
                     QStringLiteral("1"));
    (void)QTest::qWaitFor([&] { return view->bloc()->runningHandlers() == 0; }, 2000);
    QTest::qWait(20);
    EXPECT_EQ(untranslatedTexts(window.window(), outsideTexts()), QStringList());

    // The account list with a usable and a greyed SIP card.
    auto *user = view->findChild<LoginField *>(QStringLiteral("loginUsername"))->edit();
    auto *password = view->findChild<PasswordField *>(QStringLiteral("loginPassword"))->edit();
    user->clear();
    password->clear();
    QTest::keyClicks(user, QStringLiteral("manager1"));
    QTest::keyClicks(password, QStringLiteral("password1"));
    QTest::qWait(20);
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->bloc()->state().status == LoginStatus::accounts; }, 2000));
    QTest::qWait(30);
    saveScreenshot(window.window(), u"translated_accounts_" + language());
    EXPECT_EQ(untranslatedTexts(window.window(), outsideTexts()), QStringList());
}

TEST_P(TranslatedPages, AboutLicencesAndALicenceAreTranslated)
{
    awaitSync(appVersion->ensureInitialized());
    EXPECT_EQ(check(new AboutView, QStringLiteral("about")), QStringList());
    EXPECT_EQ(check(new LicensesView, QStringLiteral("licences")), QStringList());
    const LicencePackage &first = licensesList().front();
    auto *detail = new LicenceDetailPage(licenceTitle(first.name), first.licence);
    // The licence text is the library's own, in its own words.
    QList<QRegularExpression> outside = outsideTexts();
    outside << QRegularExpression(QRegularExpression::escape(first.licence.trimmed()),
                                  QRegularExpression::DotMatchesEverythingOption);
    window.show(detail);
    QTest::qWait(20);
    EXPECT_EQ(untranslatedTexts(window.window(), outside), QStringList());
}

// The helper itself: a text that did not go through a table is found, with its widget's name.
TEST_P(TranslatedPages, AnUntranslatedLabelIsFound)
{
    auto *page = new QWidget;
    auto *label = new QLabel(QStringLiteral("Plain English"), page);
    label->setObjectName(QStringLiteral("stray"));
    EXPECT_EQ(check(page, QStringLiteral("stray")),
              QStringList{QStringLiteral("stray (QLabel): Plain English")});
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslatedPages,
                         ::testing::Values("uk", "ru", "bg", "pl"),
                         [](const auto &info) { return std::string(info.param); });
