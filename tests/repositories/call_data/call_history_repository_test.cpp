#include "call_history_repository/call_history_repository.h"
#include "call_statistic_repository/call_statistic_repository.h"
#include "error_response.h"
#include "log_capture.h"
#include "logging/app_error.h"
#include "memory_local_storage.h"
#include "printers.h"
#include "sandbox_api.h"
#include "sandbox_fixture.h"
#include "seeded_user.h"
#include "task_runner.h"
#include "telephony/call_history_repository_refresher.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

using namespace Qt::StringLiterals;

namespace {

// The signed-in user of the sandbox with stored settings, a call history repository over the
// sandbox and a clock the test moves.
class CallHistoryRepositoryTest : public SandboxTest
{
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        storage = std::make_shared<MemoryLocalStorage>();
        users = std::make_shared<UserDataProvider>(storage);
        settings = std::make_shared<SettingsDataProvider>(storage);
        users->setUser(seededUser(sandbox->api()));
        settings->setDefaultSettings();
        // A failed request makes the client wait before its next one; keep that wait short.
        auto client = std::make_unique<ApiClient>();
        client->setBackoffUnit(10ms);
        repository = std::make_shared<CallHistoryRepository>(
            users, settings, std::make_unique<CallHistoryDataProvider>(std::move(client)),
            [this] { return now; });
    }
    void setHistorySettings(const QString &period, const QString &limit)
    {
        Settings changed = *settings->getSettings();
        changed.callHistorySettings.periodInDays = period;
        changed.callHistorySettings.callsLimit = limit;
        settings->setSettings(changed);
    }
    // The paths the service received, in order.
    QStringList received() const
    {
        QStringList paths;
        for (const SandboxHttpRequest &r : sandbox->api().requests())
            paths << r.path;
        return paths;
    }
    bool waitForRequests(qsizetype count)
    {
        return QTest::qWaitFor([&] { return sandbox->api().requests().size() >= count; }, 15000);
    }

    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
    std::shared_ptr<MemoryLocalStorage> storage;
    std::shared_ptr<UserDataProvider> users;
    std::shared_ptr<SettingsDataProvider> settings;
    std::shared_ptr<CallHistoryRepository> repository;
};

const QString kList = u"/calls/list"_s;
const QString kMissed = u"/json-rpc/external"_s;

TEST_F(CallHistoryRepositoryTest, FetchJoinsBothListsOneAfterTheOther)
{
    LogCapture logs;
    const auto outcome = runTask(repository->getCallHistoryList(), 20s);
    ASSERT_TRUE(outcome.value.has_value())
        << LogError::fromPointer(outcome.error).text.toStdString();
    EXPECT_EQ(outcome.value->myCalls.size(), 8);
    EXPECT_EQ(outcome.value->missedCalls.size(), 3);
    EXPECT_EQ(received(), (QStringList{kList, kMissed}));
    EXPECT_EQ(logs.messages().first(), u"CallHistoryRepository:getCallHistoryList");

    // The settings are read at every fetch.
    setHistorySettings(u"1"_s, u"50"_s);
    sandbox->api().clearRequests();
    const auto narrow = runTask(repository->getCallHistoryList(), 20s);
    ASSERT_TRUE(narrow.value.has_value());
    const auto &requests = sandbox->api().requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].target.contains("&limit=50&"));
    EXPECT_EQ(Json::parse(requests[1].body.toStdString())["params"]["limit"], Json::array({0, 50}));
    EXPECT_EQ(narrow.value->missedCalls.size(), 1);
}

TEST_F(CallHistoryRepositoryTest, AFailedListFailsTheWholeFetch)
{
    // The own-call list fails: the missed calls are not asked for.
    SandboxApi::Fault fault;
    fault.path = kList;
    fault.status = 500;
    sandbox->api().addFault(fault);
    EXPECT_NE(runTask(repository->getCallHistoryList(), 20s).errorAs<InternalServerError>(),
              nullptr);
    EXPECT_EQ(received(), QStringList{kList});

    // The missed calls fail after the own calls came: no partial history.
    sandbox->api().clearRequests();
    fault.path = kMissed;
    fault.kind = SandboxApi::Fault::Kind::Body;
    fault.body = R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"Try later"}})";
    sandbox->api().addFault(fault);
    const auto outcome = runTask(repository->getCallHistoryList(), 20s);
    ASSERT_NE(outcome.errorAs<ErrorResponse>(), nullptr);
    EXPECT_EQ(outcome.errorAs<ErrorResponse>()->toString(), u"Try later");
    EXPECT_EQ(received(), (QStringList{kList, kMissed}));
}

TEST_F(CallHistoryRepositoryTest, NoStoredUserOrSettingsFailsBeforeAnyRequest)
{
    (void)runTask(storage->remove(SettingsDataProvider::key()));
    EXPECT_NE(runTask(repository->getCallHistoryList()).errorAs<AppError>(), nullptr);
    settings->setDefaultSettings();
    (void)runTask(users->clear());
    EXPECT_NE(runTask(repository->getCallHistoryList()).errorAs<AppError>(), nullptr);
    EXPECT_NE(runTask(repository->getCachedCallHistoryList()).errorAs<AppError>(), nullptr);
    EXPECT_TRUE(received().isEmpty());
}

TEST_F(CallHistoryRepositoryTest, CachedReadsAskTheServiceAtMostOncePerFiveSecondsOfStaleness)
{
    QStringList updates; // "<reader>:<own calls>" in the order the callbacks ran
    auto reader = [&updates](const char *name) {
        return CacheCallback<CallHistory>([&updates, name](const CallHistory &h) {
            updates << QString::fromLatin1(name) + u':' + QString::number(h.myCalls.size());
        });
    };

    // Nothing cached: the read waits for a fetch and keeps no callback.
    const auto first = runTask(repository->getCachedCallHistoryList(reader("first")), 20s);
    ASSERT_TRUE(first.value.has_value()) << LogError::fromPointer(first.error).text.toStdString();
    EXPECT_EQ(first.value->myCalls.size(), 8);
    EXPECT_EQ(received().size(), 2);

    // Within 5 seconds: served from the cache; the callbacks wait for a later refresh.
    setHistorySettings(u"7"_s, u"3"_s);
    now = now.addSecs(4);
    EXPECT_EQ(runTask(repository->getCachedCallHistoryList(reader("a"))).value, first.value);
    EXPECT_EQ(runTask(repository->getCachedCallHistoryList(reader("b"))).value, first.value);
    QTest::qWait(50);
    EXPECT_EQ(received().size(), 2);
    EXPECT_TRUE(updates.isEmpty());

    // Stale: the cached value at once, the refresh behind it reaches every waiting reader, the
    // last registered first.
    now = now.addSecs(2);
    EXPECT_EQ(runTask(repository->getCachedCallHistoryList(reader("c"))).value, first.value);
    ASSERT_TRUE(QTest::qWaitFor([&] { return updates.size() == 3; }, 20000));
    EXPECT_EQ(updates, (QStringList{u"c:3"_s, u"b:3"_s, u"a:3"_s}));
    EXPECT_EQ(received().size(), 4);
    ASSERT_TRUE(repository->cache().value().has_value());
    EXPECT_EQ(repository->cache().value()->myCalls.size(), 3);

    // A refresh that fails forgets the value; the next read fetches again.
    now = now.addSecs(6);
    SandboxApi::Fault fault;
    fault.path = kList;
    fault.status = 503;
    sandbox->api().addFault(fault);
    EXPECT_EQ(runTask(repository->getCachedCallHistoryList(reader("d"))).value->myCalls.size(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !repository->cache().isFetching(); }, 20000));
    EXPECT_FALSE(repository->cache().value().has_value());
    EXPECT_EQ(updates.size(), 3);
}

TEST_F(CallHistoryRepositoryTest, DisposeCancelsTheFetchInFlightAndForgetsTheValue)
{
    sandbox->setHttpsStalling(1);
    auto waiting = repository->getCachedCallHistoryList();
    ASSERT_TRUE(repository->cache().isFetching());
    LogCapture logs;
    EXPECT_FALSE(runTask(repository->dispose()).error);
    EXPECT_TRUE(logs.has(u"CallHistoryRepository:dispose"_s));
    const auto outcome = runTask(std::move(waiting));
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_NE(outcome.errorAs<AppError>(), nullptr);
    EXPECT_FALSE(repository->cache().value().has_value());
    sandbox->setHttpsStalling(0);

    // The repository goes on serving the next period.
    const auto next = runTask(repository->getCachedCallHistoryList(), 20s);
    EXPECT_TRUE(next.value.has_value());
}

// What the call state machine holds: each ended call asks for a cached read, not awaited.
TEST_F(CallHistoryRepositoryTest, AfterCallRefreshReachesTheRepository)
{
    CallHistoryRepositoryRefresher refresher(repository);
    CallHistoryRefresher &afterCall = refresher;
    afterCall.refreshCallHistory();
    ASSERT_TRUE(waitForRequests(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return repository->cache().value().has_value(); }, 20000));
    EXPECT_EQ(received(), (QStringList{kList, kMissed}));

    // A second call ending within 5 seconds asks nothing; after that the value is refreshed.
    now = now.addSecs(3);
    afterCall.refreshCallHistory();
    QTest::qWait(50);
    EXPECT_EQ(received().size(), 2);
    now = now.addSecs(3);
    afterCall.refreshCallHistory();
    ASSERT_TRUE(waitForRequests(4));

    // A refresh that fails with nothing cached is logged and goes no further.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !repository->cache().isFetching(); }, 20000));
    (void)runTask(repository->dispose());
    SandboxApi::Fault fault;
    fault.path = kList;
    fault.status = 500;
    sandbox->api().addFault(fault);
    LogCapture logs;
    afterCall.refreshCallHistory();
    auto failureLogged = [&logs] {
        for (const auto &entry : logs.entries())
            if (entry.level == LogLevel::Error
                && entry.message == u"CallHistoryRepository:getCachedCallHistoryList"
                && entry.error.type == u"InternalServerError")
                return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(failureLogged, 20000));
}

TEST_F(CallHistoryRepositoryTest, StatisticsReportCarriesTheStoredUsersLoginAndAccount)
{
    CallStatisticRepository statistics(
        std::make_unique<CallStatisticDataProvider>(std::make_unique<ApiClient>()), users);
    LogCapture logs;
    EXPECT_EQ(runTask(statistics.setTPXCallStatisticRedis(), 15s).value, true);
    EXPECT_EQ(logs.messages().first(), u"CallStatisticRepository:setTPXCallStatisticRedis");
    const auto reports = sandbox->api().requestsFor(u"setTellafonCallStatisticsRedis"_s);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(Json::parse(reports.first().body.toStdString())["params"],
              Json::parse(R"({"sip":"alpha_101","projectId":"4242","isTPXApp":true})"));

    (void)runTask(users->clear());
    EXPECT_NE(runTask(statistics.setTPXCallStatisticRedis()).errorAs<AppError>(), nullptr);
    EXPECT_EQ(sandbox->api().requestsFor(u"setTellafonCallStatisticsRedis"_s).size(), 1);
}

} // namespace
