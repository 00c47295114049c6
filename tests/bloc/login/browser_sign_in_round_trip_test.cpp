#include "api_data_providers/authentication_api_data_provider.h"
#include "authentication/authentication_repository.h"
#include "await_sync.h"
#include "config/app_config.h"
#include "desktop/app_deep_linking.h"
#include "desktop/uri_helper.h"
#include "error_response.h"
#include "login/login_bloc.h"
#include "memory_local_storage.h"
#include "printers.h"
#include "sandbox_api.h"
#include "sandbox_fixture.h"
#include "sandbox_oauth.h"
#include "task_runner.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocumentFragment>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The browser sign-in from the button to the signed-in user, with the sandbox standing in for
// both the OAuth provider's page and the service: the page the application opens, the return link
// that page offers, and the requests made with the code.
class BrowserSignInRoundTrip : public SandboxTest
{
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        UriHelper::setOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
        repository = std::make_shared<AuthenticationRepository>(
            std::make_unique<AuthenticationAPIDataProvider>(std::make_unique<ApiClient>()),
            settings, users, std::make_unique<GoogleSignInDataProvider>());
        repository->checkUser([this](AuthenticationStatus s) { statuses.push_back(s); });
        bloc = createBloc<LoginBloc>(repository);
    }
    void TearDown() override
    {
        awaitSync(bloc->close());
        bloc.reset();
        UriHelper::reset();
        SandboxTest::TearDown();
    }

    void settle()
    {
        (void)QTest::qWaitFor([&] { return bloc->runningHandlers() == 0; }, 10000);
        QTest::qWait(5);
        (void)QTest::qWaitFor([&] { return bloc->runningHandlers() == 0; }, 10000);
    }
    bool waitFor(const std::function<bool()> &done)
    {
        return QTest::qWaitFor(done, 15000);
    }

    // The page at url as the browser gets it: status and body.
    std::pair<int, QString> fetch(const QUrl &url)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(url);
        request.setSslConfiguration(appConfig->stage().sslConfiguration());
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 15000));
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                QString::fromUtf8(reply->readAll())};
    }
    // The return link the page offers for login.
    static QString returnLink(const QString &html, const QString &login)
    {
        static const QRegularExpression link(
            QStringLiteral(R"re(<a class="continue" data-login="([^"]*)" href="([^"]*)")re"));
        for (auto it = link.globalMatch(html); it.hasNext();) {
            const auto match = it.next();
            if (QTextDocumentFragment::fromHtml(match.captured(1)).toPlainText() == login)
                return QTextDocumentFragment::fromHtml(match.captured(2)).toPlainText();
        }
        return {};
    }

    std::shared_ptr<MemoryLocalStorage> storage = std::make_shared<MemoryLocalStorage>();
    std::shared_ptr<UserDataProvider> users = std::make_shared<UserDataProvider>(storage);
    std::shared_ptr<SettingsDataProvider> settings = std::make_shared<SettingsDataProvider>(storage);
    std::shared_ptr<AuthenticationRepository> repository;
    std::unique_ptr<LoginBloc> bloc;
    std::vector<AuthenticationStatus> statuses;
    QList<QUrl> opened;
};

TEST_F(BrowserSignInRoundTrip, TheSandboxPageHandsBackACodeThatSignsIn)
{
    bloc->add(RequestToGoogleSignIn{});
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
    const QUrl page = opened.first();
    EXPECT_EQ(page.host(), u"127.0.0.1");
    EXPECT_EQ(page.port(), sandbox->httpsPort());
    EXPECT_EQ(page.path(), QLatin1String(sandbox_oauth::pagePath));

    const auto [status, html] = fetch(page);
    ASSERT_EQ(status, 200) << html.toStdString();
    const QString link = returnLink(html, QStringLiteral("manager1"));
    ASSERT_TRUE(link.startsWith(u"calvora-oauth:?code=")) << html.toStdString();

    // The browser hands the link to the application.
    appDeepLinking->onLink(QUrl(link));
    ASSERT_TRUE(waitFor([&] { return bloc->state().status == LoginStatus::accounts; }))
        << bloc->state().error.value_or(QString()).toStdString();
    settle();
    ASSERT_TRUE(bloc->state().accounts);
    ASSERT_EQ(bloc->state().accounts->size(), 2);
    EXPECT_EQ(bloc->state().loginType, LoginType::googleOauth);
    EXPECT_EQ(bloc->state().accounts->first().userSocialNetworkId,
              sandbox_oauth::socialNetworkId(QStringLiteral("manager1")));

    bloc->add(LoginAccountSelectChanged{{4242, QStringLiteral("alpha_101")}});
    bloc->add(SocialNetworkLoginAccountSelectSubmit{LoginType::googleOauth});
    ASSERT_TRUE(waitFor([&] { return users->getUser().has_value(); }))
        << bloc->state().error.value_or(QString()).toStdString();
    const User user = *users->getUser();
    EXPECT_EQ(user.tpxSip, u"alpha_101");
    EXPECT_EQ(user.tpxPassword, u"sip-secret-101");
    EXPECT_EQ(user.loginType, LoginType::googleOauth);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), AuthenticationStatus::authenticated);

    // The SIP-login request named the account's user id, not the code.
    const auto authSips = sandbox->api().requestsFor(QStringLiteral("tpxApplicationAuthSips"));
    ASSERT_EQ(authSips.size(), 1);
    const auto body = nlohmann::ordered_json::parse(authSips.first().body.toStdString());
    EXPECT_EQ(body["params"]["data"]["login"], "9001");
    EXPECT_EQ(body["params"]["loginType"], "googleOauth");
}

// What the page and the service refuse: a page request the application would not make, a code
// with another nonce, and a code used twice.
TEST_F(BrowserSignInRoundTrip, PageAndCodesAreRefusedOutsideTheirUse)
{
    const QString base = url(QLatin1String(sandbox_oauth::pagePath));
    EXPECT_EQ(fetch(QUrl(base
                         + QStringLiteral("?scope=email&response_type=code&redirect_uri=x"
                                          "&client_id=other&state=tpx-app"
                                          "&nonce=0123456789abcdefABCDEF0123456789")))
                  .first,
              400)
        << "another client";
    EXPECT_EQ(fetch(QUrl(base + QStringLiteral("?client_id=sandbox-client&state=tpx-app"
                                               "&response_type=code")))
                  .first,
              400)
        << "no nonce";

    const QString nonce = QStringLiteral("0123456789abcdefABCDEF0123456789");
    const auto [status, html]
        = fetch(QUrl(base + QStringLiteral("?scope=email&response_type=code&redirect_uri=x"
                                           "&client_id=sandbox-client&state=tpx-app&nonce=")
                     + nonce + QStringLiteral("&prompt=consent")));
    ASSERT_EQ(status, 200);
    const QString code
        = QUrlQuery(QUrl(returnLink(html, QStringLiteral("manager1")))).queryItemValue(QStringLiteral("code"));
    ASSERT_FALSE(code.isEmpty());

    AuthenticationAPIDataProvider provider(std::make_unique<ApiClient>());
    const auto wrongNonce
        = runTask(provider.login(code, QStringLiteral("another-nonce"), LoginType::googleOauth), 15s);
    ASSERT_NE(wrongNonce.errorAs<ErrorResponse>(), nullptr);
    EXPECT_EQ(wrongNonce.errorAs<ErrorResponse>()->toString(), u"Sign-in code is not valid");

    const auto first = runTask(provider.login(code, nonce, LoginType::googleOauth), 15s);
    ASSERT_FALSE(first.error) << LogError::fromPointer(first.error).text.toStdString();
    EXPECT_EQ(first.value->size(), 2);
    const auto again = runTask(provider.login(code, nonce, LoginType::googleOauth), 15s);
    ASSERT_NE(again.errorAs<ErrorResponse>(), nullptr);
    EXPECT_EQ(again.errorAs<ErrorResponse>()->toString(), u"Sign-in code is not valid")
        << "a code signs in once";
}

} // namespace
