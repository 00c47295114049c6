#include "auth_fakes.h"
#include "authentication/authentication_bloc.h"
#include "await_sync.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {
class AuthenticationBlocTest : public ::testing::Test
{
protected:
    void start()
    {
        bloc = createBloc<AuthenticationBloc>(fx.repository);
        QObject::connect(bloc.get(), &BlocBase::changed, [this] { seen.push_back(bloc->state().status); });
    }
    ~AuthenticationBlocTest() override
    {
        if (bloc)
            awaitSync(bloc->close());
    }
    AuthFixture fx;
    std::unique_ptr<AuthenticationBloc> bloc;
    std::vector<AuthenticationStatus> seen;
};
} // namespace

TEST_F(AuthenticationBlocTest, StartWithoutUserGivesOneUnauthenticated)
{
    start();
    EXPECT_EQ(bloc->state().status, AuthenticationStatus::unknown);
    QTest::qWait(50);
    // checkUser and the first refresh both put unauthenticated; the repeat is dropped.
    EXPECT_EQ(seen, std::vector{AuthenticationStatus::unauthenticated});
}

TEST_F(AuthenticationBlocTest, StoredUserIsAuthenticatedAndRefreshed)
{
    fx.users->setUser(fx.storedUser());
    fx.api->accounts[0].apiToken = QStringLiteral("fresh-token");
    start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fx.users->getUser() && fx.users->getUser()->apiToken == u"fresh-token"; },
        2000))
        << "the stored user was not refreshed";
    EXPECT_EQ(fx.api->count(QStringLiteral("login")), 1);
    EXPECT_EQ(fx.api->calls[0].login, QStringLiteral("manager1"));
    EXPECT_EQ(seen, std::vector{AuthenticationStatus::authenticated});
}

// The start's refresh and the first "online" report come a moment apart: they share one request
// (the service refuses a repeated timestamp, and the refusal would sign the person out).
TEST_F(AuthenticationBlocTest, StartAndTheFirstOnlineReportSendOneRefresh)
{
    fx.users->setUser(fx.storedUser());
    fx.api->delayMs = 100;
    start();
    QTest::qWait(20);
    bloc->onInternetOnline();
    QTest::qWait(250);
    EXPECT_EQ(fx.api->count(QStringLiteral("login")), 1);
    EXPECT_TRUE(fx.users->getUser());
    // Connectivity that returns later signs in again.
    bloc->onInternetOnline();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fx.api->count(QStringLiteral("login")) == 2; }, 2000));
}

TEST_F(AuthenticationBlocTest, LogoutRequestSignsOut)
{
    fx.users->setUser(fx.storedUser());
    start();
    QTest::qWait(30);
    bloc->add(AuthenticationLogoutRequested{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 2000));
    EXPECT_EQ(seen.back(), AuthenticationStatus::unauthenticated);
    EXPECT_FALSE(fx.users->getUser());
}
