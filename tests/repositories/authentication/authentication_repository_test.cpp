/*
 * Drives sign-in, sign-out and refresh of the stored user against a fake service, and checks two
 * free-standing helpers: the account ordering and the Google page address. The fixture tests act
 * on the repository and then compare what it left behind: statuses delivered to the listener, the
 * stored user and settings, and the calls the fake recorded. Many of them call listen() first and
 * then clear the list, so that only the statuses of the tested action are compared. Work that has
 * to overlap is begun with startTask and watched while the event loop runs; the rest goes through
 * awaitSync or runTask.
 */
#include "auth_fakes.h"
#include "api_exception.h"
#include "authentication/accounts_order.h"
#include "authentication/google_sign_in_args.h"
#include "await_sync.h"
#include "log_capture.h"
#include "task_runner.h"
#include "telephony/authentication_line_sign_out.h"

#include <QTest>
#include <random>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Starts task; the outcome fills in when it ends.
std::shared_ptr<TaskOutcome<bool>> startTask(QCoro::Task<> task)
{
    // Shared between the caller and the collector, so the caller can keep polling it while the
    // task runs. The tests below read timedOut as "not ended yet" and wait for it to turn false.
    auto out = std::make_shared<TaskOutcome<bool>>();
    task_runner_detail::collectVoid(std::move(task), out);
    return out;
}

// Keeps the order of the accounts, so comparing hosts checks the ordering. Accounts with equal
// hosts look the same here, which is why the random test at the end compares ids instead.
QStringList hostsOf(const QList<Account> &accounts)
{
    QStringList hosts;
    for (const auto &a : accounts)
        hosts << a.host;
    return hosts;
}

// One row: the accounts as given, the hosts expected after ordering, and a name printed when the
// row fails.
struct OrderCase
{
    const char *name;
    QList<Account> in;
    QStringList expected;
};

} // namespace

TEST(AccountsOrder, UsableAccountsMoveForwardPastLowerHostsOnly)
{
    // An account needs both the enabled flag and at least one SIP login to be usable; this list
    // supplies the login.
    const QStringList one{QStringLiteral("s")};
    // First row traced: b is not usable and stays behind a; c is usable and higher than b, then
    // higher than a, so it passes both and gives c, a, b. In the last row z is the higher host,
    // but without SIP logins it stays where it was.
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

// The order in the address differs from the order of the constructor arguments, so both are
// pinned. Spaces become "+", the colon and slashes of the redirect address become %3A and %2F,
// while "-", "." and "_" in the nonce stay as they are. The state value is none of the arguments;
// urlToGoogleSingIn adds it itself.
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
    // The returned vector is a copy made at once, while the callback goes on appending to the
    // member. Tests therefore read statuses, which also shows what arrives later.
    std::vector<AuthenticationStatus> listen()
    {
        fx.repository->checkUser([this](AuthenticationStatus s) { statuses.push_back(s); });
        return statuses;
    }
    // GoogleTest builds a new fixture object for each test, so no stored user, recorded call or
    // status carries over.
    AuthFixture fx;
    std::vector<AuthenticationStatus> statuses;
};

TEST_F(AuthenticationRepositoryTest, WithoutStoredUserTheStreamSaysUnauthenticated)
{
    // Has to exist before listen(), since the expected line is logged as a result of checkUser.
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
    // Nobody listens yet, so the status put here has to be held until checkUser registers a
    // callback.
    awaitSync(fx.repository->logout(true, true));
    listen();
    // The buffered conflict comes first, then checkUser's own answer.
    EXPECT_EQ(statuses.front(), AuthenticationStatus::conflictUnauthenticated);
}

TEST_F(AuthenticationRepositoryTest, LoginOrdersAccountsAndResetsSettings)
{
    // A language other than the default, so that the last check can tell reset settings from
    // untouched ones.
    Settings custom;
    custom.applicationSettings.lang = QStringLiteral("uk");
    fx.settings->setSettings(custom);
    const auto accounts = awaitSync(fx.repository->login(QStringLiteral("manager1"),
                                                         QStringLiteral("password1"),
                                                         LoginType::credentials));
    // By the order rule a usable beta would have passed alpha, so this result also relies on the
    // beta account of the fake not being usable.
    EXPECT_EQ(hostsOf(accounts), (QStringList{QStringLiteral("alpha.test"), QStringLiteral("beta.test")}));
    EXPECT_EQ(fx.settings->getSettings()->applicationSettings.lang, QStringLiteral("en"));
}

TEST_F(AuthenticationRepositoryTest, WrongPasswordPassesTheServiceMessageOn)
{
    // Caught by hand instead of with EXPECT_THROW, because the message itself is compared.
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
    // A copy, so giving the first account its own settings does not change what the fake service
    // holds.
    auto accounts = fx.api->accounts;
    Settings uploaded;
    uploaded.applicationSettings.lang = QStringLiteral("uk");
    accounts[0].settings = std::make_shared<const Settings>(uploaded);
    const User user = fx.storedUser();
    // A plain call, not a task: settings, user and status can be read as soon as it returns.
    fx.repository->authorization(user, accounts);
    const Settings stored = *fx.settings->getSettings();
    EXPECT_EQ(stored.applicationSettings.lang, QStringLiteral("uk"));
    EXPECT_EQ(stored.accountsSettings.accounts.size(), 2);
    EXPECT_EQ(fx.users->getUser()->tpxSip, QStringLiteral("alpha_101"));
    // Only the last status is compared, since listen() was not followed by a clear and may have
    // left earlier ones.
    EXPECT_EQ(statuses.back(), AuthenticationStatus::authenticated);
}

// A service that stalls on the sign-out keeps nobody signed in: the local sign-out is done (and
// on its way to the file) before the request is answered, so quitting meanwhile loses nothing.
TEST_F(AuthenticationRepositoryTest, LogoutClearsTheLocalSignInBeforeTheServiceAnswers)
{
    listen();
    statuses.clear();
    fx.users->setUser(fx.storedUser());
    fx.settings->setSettings(Settings::defaultState());
    // The answer takes 3 s and the task below may take 1 s, so a sign-out that waited for the
    // service would time out.
    fx.api->delayMs = 3000;
    const auto done = runTask(fx.repository->logout(), std::chrono::milliseconds(1000));
    ASSERT_FALSE(done.timedOut) << "sign-out waited for the stalled service";
    // The request is already recorded although its answer is still about two seconds away.
    EXPECT_EQ(fx.api->count(QStringLiteral("logout")), 1) << "the service is still told";
    EXPECT_FALSE(fx.users->getUser());
    EXPECT_FALSE(fx.settings->getSettings());
    EXPECT_EQ(statuses, std::vector{AuthenticationStatus::unauthenticated});
}

TEST_F(AuthenticationRepositoryTest, LogoutCompletesLocallyWhenTheServiceIsUnreachable)
{
    listen();
    statuses.clear();
    fx.users->setUser(fx.storedUser());
    fx.settings->setSettings(Settings::defaultState());
    // awaitSync rethrows the failure of a task, so getting past the sign-out below also shows that
    // the failed request does not reach the caller.
    fx.api->unreachable = true;
    awaitSync(fx.repository->logout());
    EXPECT_EQ(fx.api->count(QStringLiteral("logout")), 1);
    // The request names the SIP login of a user who is removed locally by the same sign-out, so
    // the login has to be read before the stored user is cleared.
    EXPECT_EQ(fx.api->calls.back().sips, QStringList{QStringLiteral("alpha_101")});
    EXPECT_FALSE(fx.users->getUser());
    EXPECT_FALSE(fx.settings->getSettings());
    EXPECT_EQ(statuses, std::vector{AuthenticationStatus::unauthenticated});
}

TEST_F(AuthenticationRepositoryTest, LogoutStatusFollowsItsFlags)
{
    listen();
    statuses.clear();
    // The first flag is the conflict and wins over the second: (false, true) gives
    // projectNoActive, while (true, false) and (true, true) both give the conflict status. No user
    // is stored here, so a status is put even when there is nobody to sign out.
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
    // Shares the repository of the fixture, so its statuses arrive at the same listener.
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
    // The next answer differs from the stored user in this field, which separates what a refresh
    // replaces (apiToken) from what it keeps (username, appStatus, tpxPassword).
    fx.api->accounts[0].apiToken = QStringLiteral("new-token");
    awaitSync(fx.repository->refreshUser());
    // An assertion, because calls[0] is read next.
    ASSERT_EQ(fx.api->calls.size(), 1u);
    // The stored name has a space on both sides; only the copy that is sent is trimmed.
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
    // The fake refuses this password. A refusal has two effects, both checked below: the caller
    // gets the error and the user is signed out.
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
    // The caller gets an error as in the refused case, but a service that cannot be reached says
    // nothing about the credentials, so no sign-out follows: the user stays, no logout is sent and
    // no status is put.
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
    // On an open channel this call puts authenticated, so the empty list shows that the channel is
    // closed and not that there was nothing to say.
    fx.repository->authorization(fx.storedUser(), fx.api->accounts);
    EXPECT_TRUE(statuses.empty());
}

// Two refreshes asked for together (start-up and the first "online" report) send one request:
// the service refuses a repeated timestamp, and both would carry the same second.
TEST_F(AuthenticationRepositoryTest, RefreshAskedForWhileOneRunsSharesIt)
{
    listen();
    fx.users->setUser(fx.storedUser());
    // Keeps the first request open long enough for the second refresh to be asked for while it
    // runs.
    fx.api->delayMs = 50;
    // Started without waiting; awaiting it here would end it before the second one begins, and two
    // requests would be right.
    const auto first = startTask(fx.repository->refreshUser());
    const auto second = runTask(fx.repository->refreshUser(), std::chrono::seconds(5));
    ASSERT_FALSE(second.timedOut);
    EXPECT_FALSE(second.error);
    EXPECT_EQ(fx.api->count(QStringLiteral("login")), 1);
    EXPECT_FALSE(first->timedOut) << "the shared one ended with the first";
    // Once it has ended, a new request sends again.
    awaitSync(fx.repository->refreshUser());
    EXPECT_EQ(fx.api->count(QStringLiteral("login")), 2);
}

// Refreshes one right after another (connectivity that flickers) never send the same second.
TEST_F(AuthenticationRepositoryTest, RefreshesOneAfterAnotherNeverShareASecond)
{
    listen();
    fx.users->setUser(fx.storedUser());
    // The loop makes no pause of its own, so the strictly rising seconds checked below have to
    // come from the refresh.
    for (int i = 0; i < 3; ++i)
        awaitSync(fx.repository->refreshUser());
    ASSERT_EQ(fx.api->count(QStringLiteral("login")), 3);
    EXPECT_LT(fx.api->calls[0].second, fx.api->calls[1].second);
    EXPECT_LT(fx.api->calls[1].second, fx.api->calls[2].second);
    // A refused refresh would have signed the user out, so this also shows that none of the three
    // was refused.
    EXPECT_TRUE(fx.users->getUser());
}

// A refused refresh shared by two askers signs out once and throws once (one error report).
TEST_F(AuthenticationRepositoryTest, ASharedRefusedRefreshSignsOutAndThrowsOnce)
{
    listen();
    statuses.clear();
    User user = fx.storedUser();
    user.password = QStringLiteral("changed-password");
    fx.users->setUser(user);
    fx.api->delayMs = 50;
    // One entry for each asker: null when its refresh ended normally, otherwise the exception it
    // got.
    auto outcome = std::make_shared<std::vector<std::exception_ptr>>();
    // Captures nothing and takes both pointers by value, so the coroutine frame owns what it needs
    // and stays valid even if the test returns early from an assertion.
    auto ask = [](std::shared_ptr<AuthenticationRepository> repository,
                  std::shared_ptr<std::vector<std::exception_ptr>> out) -> QCoro::Task<> {
        try {
            co_await repository->refreshUser();
            out->push_back(nullptr);
        } catch (...) {
            out->push_back(std::current_exception());
        }
    };
    // The returned tasks are dropped on purpose: a QCoro task starts at once and runs on without
    // its handle. The second call therefore finds the first refresh waiting for its answer.
    ask(fx.repository, outcome);
    ask(fx.repository, outcome);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->size() == 2; }, 5000));
    // Leaves time for a second sign-out or status to show up before the counts are compared.
    QTest::qWait(20);
    EXPECT_EQ(fx.api->count(QStringLiteral("login")), 1);
    EXPECT_EQ(fx.api->count(QStringLiteral("logout")), 1);
    // Both askers have ended, but only one of them with an error. Which of the two gets it is left
    // open.
    EXPECT_EQ(std::count_if(outcome->begin(), outcome->end(), [](auto &e) { return bool(e); }), 1);
    EXPECT_EQ(statuses, std::vector{AuthenticationStatus::unauthenticated});
}

// A sign-out that comes while a refresh waits for its answer stands: the answer neither brings
// the user back nor says authenticated.
TEST_F(AuthenticationRepositoryTest, SignOutDuringARefreshStands)
{
    struct Row
    {
        const char *name;
        bool conflict;
        AuthenticationStatus status;
    };
    const Row rows[] = {
        {"the person's sign-out", false, AuthenticationStatus::unauthenticated},
        {"the SIP line's conflict", true, AuthenticationStatus::conflictUnauthenticated},
    };
    for (const Row &row : rows) {
        // Each row has its own service, storage and repository, since a sign-out changes all the
        // state that the next row starts from.
        AuthFixture local;
        std::vector<AuthenticationStatus> seen;
        local.repository->checkUser([&](AuthenticationStatus s) { seen.push_back(s); });
        local.users->setUser(local.storedUser());
        local.api->delayMs = 80;
        const auto refresh = startTask(local.repository->refreshUser());
        // Gives the refresh time to send its request. The sign-out then falls at about 10 ms, well
        // before the answer at about 80 ms.
        QTest::qWait(10);
        seen.clear();
        awaitSync(local.repository->logout(row.conflict));
        // The checks only mean something once the late answer has arrived and been handled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !refresh->timedOut; }, 2000)) << row.name;
        EXPECT_FALSE(local.users->getUser()) << row.name;
        // A refresh that counts stores settings, so their absence shows that the answer was
        // dropped.
        EXPECT_FALSE(local.settings->getSettings()) << row.name;
        EXPECT_EQ(seen, std::vector{row.status}) << row.name;
    }
}

// What the person changes while the refresh waits (status, do-not-disturb) is what is stored
// after it, not what was read before the request.
TEST_F(AuthenticationRepositoryTest, RefreshKeepsAStatusChosenWhileItRan)
{
    listen();
    fx.users->setUser(fx.storedUser());
    fx.api->delayMs = 60;
    const auto refresh = startTask(fx.repository->refreshUser());
    QTest::qWait(10);
    // Starts from what is stored at this moment, while the request is still open, as a change made
    // by the person would.
    User changed = *fx.users->getUser();
    changed.appStatus = AppStatus::dnd;
    // The two times differ (10:00 and 9:00), so mixing up the fields would be noticed.
    changed.dndUntil = QDateTime(QDate(2030, 1, 1), QTime(10, 0));
    changed.projectStatusTime = QDateTime(QDate(2030, 1, 1), QTime(9, 0));
    fx.users->setUser(changed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refresh->timedOut; }, 2000));
    ASSERT_FALSE(refresh->error);
    const User after = *fx.users->getUser();
    EXPECT_EQ(after.appStatus, AppStatus::dnd);
    EXPECT_EQ(after.dndUntil, changed.dndUntil);
    EXPECT_EQ(after.projectStatusTime, changed.projectStatusTime);
}

// Every failure of a refresh leaves it as a member of the API failure family, as the service
// client's own failures are.
TEST_F(AuthenticationRepositoryTest, RefreshFailuresAreApiExceptions)
{
    listen();
    // No account of the service has this id: the login itself is accepted, and the refresh fails
    // only when it looks for the account of the user.
    fx.users->setUser(fx.storedUser(777));
    try {
        awaitSync(fx.repository->refreshUser());
        FAIL() << "no failure";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.typeName(), QStringLiteral("UnexpectedError")) << "no account with that id";
    } catch (...) {
        FAIL() << "a failure outside the API family";
    }
    EXPECT_TRUE(fx.users->getUser()) << "not a refusal: stays signed in";
}

namespace {
// The order rule stated step by step: each usable account moves forward past lower hosts.
QList<Account> orderByInsertion(QList<Account> accounts)
{
    // Position j always holds the account being moved, because each swap carries it along. The
    // comparison is strict, so equal hosts keep their order, and the move ends at the first
    // neighbour that is not lower: with all usable, a, c, b becomes c, a, b and then c, b, a,
    // where b stops behind c.
    for (qsizetype i = 1; i < accounts.size(); ++i)
        for (qsizetype j = i; j > 0 && isUsableAccount(accounts[j])
                              && QString::compare(accounts[j].host, accounts[j - 1].host) > 0;
             --j)
            std::swap(accounts[j], accounts[j - 1]);
    return accounts;
}
} // namespace

TEST(AccountsOrder, MatchesTheInsertionRuleOnMixedLists)
{
    // The seed is fixed and the standard defines the numbers of this generator, so a failing round
    // fails again on the next run.
    std::mt19937 random(20261217);
    for (int round = 0; round < 300; ++round) {
        QList<Account> accounts;
        // Sizes run from 0 to 39, so empty and single-account lists are covered too.
        const int size = int(random() % 40);
        for (int i = 0; i < size; ++i) {
            // Only six hosts, a to f, so longer lists are full of equal hosts, where a wrong
            // treatment of ties would show.
            const QString host = QString(QChar(u'a' + int(random() % 6)));
            const bool enabled = random() % 3 != 0;
            const QStringList sips = random() % 5 ? QStringList{QStringLiteral("s")} : QStringList{};
            // The position serves as the id, unique within the round, so the comparison also sees
            // the order among equal hosts.
            accounts << makeAccount(i, host, enabled, sips);
        }
        QList<qint64> expected, got;
        for (const Account &a : orderByInsertion(accounts))
            expected << a.id;
        for (const Account &a : orderAccounts(accounts))
            got << a.id;
        ASSERT_EQ(got, expected) << "round " << round;
    }
}
