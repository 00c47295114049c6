#include "auth_fakes.h"
#include "await_sync.h"
#include "config/app_config.h"
#include "desktop/app_deep_linking.h"
#include "log_capture.h"
#include "login/login_bloc.h"

#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

class LoginBlocTest : public ::testing::Test
{
protected:
    LoginBlocTest()
    {
        if (!appConfig->hasStage())
            appConfig->ensureInitialized(std::make_shared<SandboxStage>());
        bloc = createBloc<LoginBloc>(fx.repository);
        fx.repository->checkUser([this](AuthenticationStatus s) { statuses.push_back(s); });
    }
    ~LoginBlocTest() override { awaitSync(bloc->close()); }

    void settle()
    {
        (void)QTest::qWaitFor([&] { return bloc->runningHandlers() == 0; }, 3000);
        QTest::qWait(5);
        (void)QTest::qWaitFor([&] { return bloc->runningHandlers() == 0; }, 3000);
    }
    void type(const QString &user, const QString &password)
    {
        bloc->add(LoginUsernameChanged{user});
        bloc->add(LoginPasswordChanged{password});
        settle();
    }

    AuthFixture fx;
    std::unique_ptr<LoginBloc> bloc;
    std::vector<AuthenticationStatus> statuses;
};

} // namespace

TEST_F(LoginBlocTest, SubmitWithInvalidInputsChangesNothing)
{
    type(QStringLiteral("abcde"), QStringLiteral("password1"));
    const LoginState before = bloc->state();
    bloc->add(LoginSubmitted{});
    settle();
    EXPECT_EQ(bloc->state(), before);
    EXPECT_EQ(fx.api->count(QStringLiteral("login")), 0);
}

TEST_F(LoginBlocTest, CredentialsSignInListsAccountsThenChoosingASipLoginAuthorizes)
{
    type(QStringLiteral("  manager1 "), QStringLiteral("password1"));
    bloc->add(LoginSubmitted{});
    settle();
    ASSERT_EQ(bloc->state().status, LoginStatus::accounts);
    EXPECT_EQ(bloc->state().formStatus, FormSubmissionStatus::success);
    EXPECT_EQ(bloc->state().accounts->size(), 2);
    EXPECT_EQ(fx.api->calls[0].login, QStringLiteral("manager1")) << "sent trimmed";

    bloc->add(LoginAccountSelectChanged{{4242, QStringLiteral("alpha_102")}});
    bloc->add(LoginAccountSelectSubmit{});
    settle();
    const auto user = fx.users->getUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->username, QStringLiteral("  manager1 ")) << "stored as typed";
    EXPECT_EQ(user->tpxSip, QStringLiteral("alpha_102"));
    EXPECT_EQ(user->tpxPassword, QStringLiteral("sip-secret-101"));
    EXPECT_EQ(fx.api->calls.back().sips, QStringList{QStringLiteral("alpha_102")});
    EXPECT_EQ(statuses.back(), AuthenticationStatus::authenticated);
}

TEST_F(LoginBlocTest, RefusedSignInShowsTheServiceMessage)
{
    LogCapture logs;
    type(QStringLiteral("manager1"), QStringLiteral("wrong-password"));
    bloc->add(LoginSubmitted{});
    settle();
    EXPECT_EQ(bloc->state().status, LoginStatus::form);
    EXPECT_EQ(bloc->state().formStatus, FormSubmissionStatus::failure);
    EXPECT_EQ(bloc->state().error, QStringLiteral("Wrong login or password"));
    EXPECT_TRUE(logs.has(QStringLiteral("LoginBloc:_onSubmitted")));
    for (const QString &line : logs.messages())
        EXPECT_FALSE(line.contains(u"wrong-password")) << "the password never reaches a log line";
}

// An untrusted certificate names the service it came from, so a person can tell what to fix.
TEST_F(LoginBlocTest, AnUntrustedServiceIsNamed)
{
    fx.api->untrusted = true;
    type(QStringLiteral("manager1"), QStringLiteral("password1"));
    bloc->add(LoginSubmitted{});
    settle();
    EXPECT_EQ(bloc->state().formStatus, FormSubmissionStatus::failure);
    const QString host = QUrl(appConfig->stage().apiBase).authority();
    ASSERT_FALSE(host.isEmpty());
    EXPECT_TRUE(bloc->state().error->startsWith(u"Invalid SSL certificate"))
        << bloc->state().error->toStdString();
    EXPECT_TRUE(bloc->state().error->contains(host)) << bloc->state().error->toStdString();
}

TEST_F(LoginBlocTest, FailedSipSubmitSaysPleaseProvideCorrectAccount)
{
    type(QStringLiteral("manager1"), QStringLiteral("password1"));
    bloc->add(LoginSubmitted{});
    settle();
    fx.api->unreachable = true;
    bloc->add(LoginAccountSelectChanged{{4242, QStringLiteral("alpha_101")}});
    bloc->add(LoginAccountSelectSubmit{});
    settle();
    EXPECT_EQ(bloc->state().status, LoginStatus::accounts);
    EXPECT_EQ(bloc->state().formStatus, FormSubmissionStatus::failure);
    EXPECT_EQ(bloc->state().error, QStringLiteral("Please provide correct account"));
    EXPECT_FALSE(fx.users->getUser());
}

TEST_F(LoginBlocTest, ResetGivesTheFirstState)
{
    type(QStringLiteral("manager1"), QStringLiteral("password1"));
    bloc->add(LoginSubmitted{});
    settle();
    bloc->add(LoginReset{});
    settle();
    EXPECT_EQ(bloc->state(), LoginState{});
}

TEST_F(LoginBlocTest, BrowserSignInRegistersOnceAndTakesTheCodeOnce)
{
    bloc->add(RequestToGoogleSignIn{});
    settle();
    bloc->add(RequestToGoogleSignIn{});
    settle();
    ASSERT_EQ(fx.google->requests.size(), 2u);
    EXPECT_EQ(fx.google->requests[1].nonce, bloc->nonce());
    EXPECT_EQ(bloc->nonce().size(), 32);
    EXPECT_TRUE(bloc->isOauthHandlerRegistered());

    appDeepLinking->onLink(QUrl(QStringLiteral("calvora-oauth:?code=oauth-code")));
    settle();
    appDeepLinking->onLink(QUrl(QStringLiteral("calvora-oauth:?code=oauth-code")));
    settle();
    EXPECT_EQ(fx.api->count(QStringLiteral("login")), 1) << "one code, one sign-in";
    EXPECT_EQ(fx.api->calls[0].login, QStringLiteral("oauth-code"));
    EXPECT_EQ(fx.api->calls[0].password, bloc->nonce());
    EXPECT_EQ(fx.api->calls[0].type, LoginType::googleOauth);
    EXPECT_EQ(bloc->state().status, LoginStatus::accounts);
    EXPECT_EQ(bloc->state().loginType, LoginType::googleOauth);
    EXPECT_FALSE(bloc->isOauthHandlerRegistered());
}

TEST_F(LoginBlocTest, BrowserPageThatCannotOpenFailsAndKeepsTheHandler)
{
    fx.google->answer = false;
    bloc->add(RequestToGoogleSignIn{});
    settle();
    EXPECT_EQ(bloc->state().formStatus, FormSubmissionStatus::failure);
    EXPECT_EQ(bloc->state().error, QStringLiteral("Exception: Not found request error occurred"));
    EXPECT_TRUE(bloc->isOauthHandlerRegistered());
}

TEST_F(LoginBlocTest, SocialSipSubmitNeedsTheSocialNetworkId)
{
    fx.api->accounts[0].userSocialNetworkId = QStringLiteral("social-9001");
    bloc->add(RequestToGoogleSignIn{});
    settle();
    appDeepLinking->onLink(QUrl(QStringLiteral("calvora-oauth:?code=oauth-code")));
    settle();
    bloc->add(LoginAccountSelectChanged{{4343, QStringLiteral("beta_201")}});
    bloc->add(SocialNetworkLoginAccountSelectSubmit{LoginType::googleOauth});
    settle();
    EXPECT_EQ(bloc->state().error, QStringLiteral("Please provide correct account"));

    bloc->add(LoginAccountSelectChanged{{4242, QStringLiteral("alpha_101")}});
    bloc->add(SocialNetworkLoginAccountSelectSubmit{LoginType::googleOauth});
    settle();
    EXPECT_EQ(fx.api->calls.back().login, QStringLiteral("9001"));
    EXPECT_EQ(fx.api->calls.back().password, QStringLiteral("social-9001"));
    const auto user = fx.users->getUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->username, QStringLiteral("alpha_101"));
    EXPECT_EQ(user->loginType, LoginType::googleOauth);
}

TEST_F(LoginBlocTest, CodeAfterCloseIsIgnored)
{
    bloc->add(RequestToGoogleSignIn{});
    settle();
    awaitSync(bloc->close());
    appDeepLinking->onLink(QUrl(QStringLiteral("calvora-oauth:?code=oauth-code")));
    QTest::qWait(10);
    EXPECT_EQ(fx.api->count(QStringLiteral("login")), 0);
}
