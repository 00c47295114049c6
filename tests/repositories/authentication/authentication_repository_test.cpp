#include "auth_fakes.h"
#include "authentication/accounts_order.h"
#include "authentication/google_sign_in_args.h"
#include "await_sync.h"
#include "log_capture.h"
#include "telephony/authentication_line_sign_out.h"

#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

QStringList hostsOf(const QList<Account> &accounts)
{
    QStringList hosts;
    for (const auto &a : accounts)
        hosts << a.host;
    return hosts;
}

struct OrderCase
{
    const char *name;
    QList<Account> in;
    QStringList expected;
};

} // namespace

TEST(AccountsOrder, UsableAccountsMoveForwardPastLowerHostsOnly)
{
    const QStringList one{QStringLiteral("s")};
    const std::vector<OrderCase> cases = {
        {"usable ones pass lower hosts",
         {makeAccount(1, QStringLiteral("a"), true, one), makeAccount(2, QStringLiteral("b"), false, one),
          makeAccount(3, QStringLiteral("c"), true, one)},
         {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}},
        {"an unusable one never moves",
         {makeAccount(2, QStringLiteral("c"), false, one), makeAccount(1, QStringLiteral("a"), true, one)},
         {QStringLiteral("c"), QStringLiteral("a")}},
        {"a usable one passes an unusable lower host",
         {makeAccount(2, QStringLiteral("a"), false, one), makeAccount(1, QStringLiteral("c"), true, one)},
         {QStringLiteral("c"), QStringLiteral("a")}},
        {"no SIP logins is not usable",
         {makeAccount(1, QStringLiteral("a"), true, one), makeAccount(2, QStringLiteral("z"), true, {})},
         {QStringLiteral("a"), QStringLiteral("z")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hostsOf(orderAccounts(c.in)), c.expected) << c.name;
}

TEST(GoogleSignInArgs, PageAddressCarriesTheParametersInOrderFormEncoded)
{
    const GoogleSignInArgs args{QStringLiteral("client-1"), QStringLiteral("email profile"),
                                QStringLiteral("code"), QStringLiteral("select_account consent"),
                                QStringLiteral("N0nce-._"), QStringLiteral("https://app.test/cb")};
    EXPECT_EQ(args.urlToGoogleSingIn(QStringLiteral("auth.test")),
              QStringLiteral("https://auth.test/o/oauth2/v2/auth?scope=email+profile&response_type="
                             "code&redirect_uri=https%3A%2F%2Fapp.test%2Fcb&client_id=client-1&"
                             "state=tpx-app&nonce=N0nce-._&prompt=select_account+consent"));
}

class AuthenticationRepositoryTest : public ::testing::Test
{
protected:
    std::vector<AuthenticationStatus> listen()
    {
        fx.repository->checkUser([this](AuthenticationStatus s) { statuses.push_back(s); });
        return statuses;
    }
    AuthFixture fx;
    std::vector<AuthenticationStatus> statuses;
};

TEST_F(AuthenticationRepositoryTest, WithoutStoredUserTheStreamSaysUnauthenticated)
{
    LogCapture logs;
    listen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !statuses.empty(); }, 2000));
    EXPECT_EQ(statuses, std::vector{AuthenticationStatus::unauthenticated});
    EXPECT_EQ(fx.api->count(QStringLiteral("logout")), 0) << "nothing to tell the service";
    EXPECT_TRUE(logs.has(QStringLiteral("AuthenticationRepository:status logout null")));
}

TEST_F(AuthenticationRepositoryTest, StatusesPutBeforeListeningAreBuffered)
{
    fx.users->setUser(fx.storedUser());
    awaitSync(fx.repository->logout(true, true));
    listen();
    // The buffered conflict comes first, then checkUser's own answer.
    EXPECT_EQ(statuses.front(), AuthenticationStatus::conflictUnauthenticated);
}

TEST_F(AuthenticationRepositoryTest, LoginOrdersAccountsAndResetsSettings)
{
    Settings custom;
    custom.applicationSettings.lang = QStringLiteral("uk");
    fx.settings->setSettings(custom);
    const auto accounts = awaitSync(fx.repository->login(QStringLiteral("manager1"),
                                                         QStringLiteral("password1"),
                                                         LoginType::credentials));
    EXPECT_EQ(hostsOf(accounts), (QStringList{QStringLiteral("alpha.test"), QStringLiteral("beta.test")}));
    EXPECT_EQ(fx.settings->getSettings()->applicationSettings.lang, QStringLiteral("en"));
}

TEST_F(AuthenticationRepositoryTest, WrongPasswordPassesTheServiceMessageOn)
{
    try {
        awaitSync(fx.repository->login(QStringLiteral("manager1"), QStringLiteral("nope-nope"),
                                       LoginType::credentials));
        FAIL() << "no failure";
    } catch (const AppError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Wrong login or password"));
    }
}

TEST_F(AuthenticationRepositoryTest, AuthorizationStoresAccountSettingsAccountsAndUser)
{
    listen();
    auto accounts = fx.api->accounts;
    Settings uploaded;
    uploaded.applicationSettings.lang = QStringLiteral("uk");
    accounts[0].settings = std::make_shared<const Settings>(uploaded);
    const User user = fx.storedUser();
    fx.repository->authorization(user, accounts);
    const Settings stored = *fx.settings->getSettings();
    EXPECT_EQ(stored.applicationSettings.lang, QStringLiteral("uk"));
    EXPECT_EQ(stored.accountsSettings.accounts.size(), 2);
    EXPECT_EQ(fx.users->getUser()->tpxSip, QStringLiteral("alpha_101"));
    EXPECT_EQ(statuses.back(), AuthenticationStatus::authenticated);
}

TEST_F(AuthenticationRepositoryTest, LogoutCompletesLocallyWhenTheServiceIsUnreachable)
{
    listen();
    statuses.clear();
    fx.users->setUser(fx.storedUser());
    fx.settings->setSettings(Settings::defaultState());
    fx.api->unreachable = true;
    awaitSync(fx.repository->logout());
    EXPECT_EQ(fx.api->count(QStringLiteral("logout")), 1);
    EXPECT_EQ(fx.api->calls.back().sips, QStringList{QStringLiteral("alpha_101")});
    EXPECT_FALSE(fx.users->getUser());
    EXPECT_FALSE(fx.settings->getSettings());
    EXPECT_EQ(statuses, std::vector{AuthenticationStatus::unauthenticated});
}

TEST_F(AuthenticationRepositoryTest, LogoutStatusFollowsItsFlags)
{
    listen();
    statuses.clear();
    awaitSync(fx.repository->logout(false, true));
    awaitSync(fx.repository->logout(true, false));
    awaitSync(fx.repository->logout(true, true));
    EXPECT_EQ(statuses, (std::vector{AuthenticationStatus::projectNoActive,
                                     AuthenticationStatus::conflictUnauthenticated,
                                     AuthenticationStatus::conflictUnauthenticated}));
}

// The SIP line's sign-out goes through the repository: a conflict puts its own status.
TEST_F(AuthenticationRepositoryTest, LineSignOutPutsTheConflictStatusOnlyForAConflict)
{
    listen();
    statuses.clear();
    AuthenticationLineSignOut line(fx.repository);
    awaitSync(line.logout(true));
    awaitSync(line.logout(false));
    EXPECT_EQ(statuses, (std::vector{AuthenticationStatus::conflictUnauthenticated,
                                     AuthenticationStatus::unauthenticated}));
}

TEST_F(AuthenticationRepositoryTest, RefreshSendsTrimmedCredentialsAndKeepsTheUsersOwnFields)
{
    listen();
    User user = fx.storedUser();
    user.appStatus = AppStatus::dnd;
    fx.users->setUser(user);
    fx.api->accounts[0].apiToken = QStringLiteral("new-token");
    awaitSync(fx.repository->refreshUser());
    ASSERT_EQ(fx.api->calls.size(), 1u);
    EXPECT_EQ(fx.api->calls[0].login, QStringLiteral("manager1"));
    const User refreshed = *fx.users->getUser();
    EXPECT_EQ(refreshed.username, QStringLiteral(" manager1 ")) << "stored as typed";
    EXPECT_EQ(refreshed.appStatus, AppStatus::dnd);
    EXPECT_EQ(refreshed.tpxPassword, QStringLiteral("old-secret"));
    EXPECT_EQ(refreshed.apiToken, QStringLiteral("new-token"));
    EXPECT_EQ(fx.settings->getSettings()->accountsSettings.accounts.size(), 2);
}

TEST_F(AuthenticationRepositoryTest, RefreshRefusedByTheServiceSignsOut)
{
    listen();
    statuses.clear();
    User user = fx.storedUser();
    user.password = QStringLiteral("changed-password");
    fx.users->setUser(user);
    EXPECT_THROW(awaitSync(fx.repository->refreshUser()), AppError);
    EXPECT_EQ(fx.api->count(QStringLiteral("logout")), 1);
    EXPECT_FALSE(fx.users->getUser());
    EXPECT_EQ(statuses, std::vector{AuthenticationStatus::unauthenticated});
}

TEST_F(AuthenticationRepositoryTest, RefreshWithoutConnectionKeepsTheUserSignedIn)
{
    listen();
    statuses.clear();
    fx.users->setUser(fx.storedUser());
    fx.api->unreachable = true;
    EXPECT_THROW(awaitSync(fx.repository->refreshUser()), AppError);
    EXPECT_TRUE(fx.users->getUser());
    EXPECT_EQ(fx.api->count(QStringLiteral("logout")), 0);
    EXPECT_TRUE(statuses.empty());
}

TEST_F(AuthenticationRepositoryTest, DisposeClosesTheChannel)
{
    listen();
    statuses.clear();
    fx.repository->dispose();
    fx.repository->authorization(fx.storedUser(), fx.api->accounts);
    EXPECT_TRUE(statuses.empty());
}
