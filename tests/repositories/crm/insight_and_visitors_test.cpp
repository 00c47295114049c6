/*
 * Runs the visitor-insight repository and the on-site visitor list against the sandbox service,
 * checking both the parsed result and the exact request that was sent. The fixture builds both
 * repositories over one in-memory store of user and settings; a test runs a task to its end with
 * runTask and then reads the sandbox's request log. Error answers and odd shapes come from a Body
 * fault added for a path before the call. The age of the visitor cache is set by moving the
 * fixture's clock, not by waiting.
 */
#include "api_data_providers/clients_on_site_data_provider.h"
#include "api_data_providers/mini_crm_caller_data_provider.h"
#include "api_data_providers/vantrel_info_api_data_provider.h"
#include "api_exception.h"
#include "crm/clients_on_site_repository.h"
#include "crm/mini_crm_caller_repository.h"
#include "crm/vantrel_info_repository.h"
#include "error_response.h"
#include "logging/log_error.h"
#include "memory_local_storage.h"
#include "printers.h"
#include "sandbox_api.h"
#include "sandbox_fixture.h"
#include "seeded_user.h"
#include "store_data_providers/settings_data_provider.h"
#include "store_data_providers/user_data_provider.h"
#include "task_runner.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

class InsightAndVisitorsTest : public SandboxTest
{
protected:
    // The base set-up has to come first, because the seeded user is read from the running sandbox.
    // The user and the settings are stored before any test makes a request, since the requests
    // carry values from both.
    void SetUp() override
    {
        SandboxTest::SetUp();
        storage = std::make_shared<MemoryLocalStorage>();
        users = std::make_shared<UserDataProvider>(storage);
        settings = std::make_shared<SettingsDataProvider>(storage);
        settings->setDefaultSettings();
        users->setUser(seededUser(sandbox->api()));
        // Called once per data provider, so each one owns its client. The 10 ms backoff unit keeps
        // retries short against the 20 s limit of runTask.
        const auto client = [] {
            auto c = std::make_unique<ApiClient>();
            c->setBackoffUnit(10ms);
            return c;
        };
        crm = std::make_shared<VantrelInfoRepository>(
            users, settings, std::make_unique<VantrelInfoAPIDataProvider>(client()),
            std::make_shared<MiniCrmCallerRepository>(
                users, std::make_unique<MiniCrmCallerDataProvider>(client())));
        // The clock lambda reads the fixture's member at each call, so assigning to it later moves
        // the repository's time. It captures this and is valid only while the fixture lives.
        visitors = std::make_shared<ClientsOnSiteRepository>(
            users, std::make_shared<ClientsOnSiteDataProvider>(client()), [this] { return now; });
    }
    // Replaces the sandbox's visitor list by calling the control handler directly, without going
    // through a client or a repository. An empty array leaves no visitors on the site.
    void setVisitors(const Json &list)
    {
        SandboxHttpRequest request;
        request.method = "POST";
        request.path = u"/control/crm/visitors"_s;
        request.body = QByteArray::fromStdString(Json{{"visitors", list}}.dump());
        sandbox->api().control("POST", request.path)(request);
    }
    // Copies the logged requests whose path matches exactly, whatever their method, in log order,
    // so last() is the newest. It must not be empty when last() is called on it.
    QList<SandboxHttpRequest> requestsTo(const QString &path) const
    {
        QList<SandboxHttpRequest> out;
        for (const SandboxHttpRequest &r : sandbox->api().requests())
            if (r.path == path)
                out << r;
        return out;
    }

    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
    std::shared_ptr<MemoryLocalStorage> storage;
    std::shared_ptr<UserDataProvider> users;
    std::shared_ptr<SettingsDataProvider> settings;
    std::shared_ptr<VantrelInfoRepository> crm;
    std::shared_ptr<ClientsOnSiteRepository> visitors;
};

TEST_F(InsightAndVisitorsTest, InsightOfASeededVisitorWithTheKeyAndTheSettings)
{
    // A changed copy is stored back, so the "30" expected in the request below can only come from
    // the stored settings.
    Settings changed = *settings->getSettings();
    changed.vantrelSettings.periodInDays = u"30"_s;
    settings->setSettings(changed);
    const auto got = runTask(crm->getTPXVantrelInfo(u"GA1.2.1001"_s), 20s);
    ASSERT_TRUE(got.value) << LogError::fromPointer(got.error).text.toStdString();
    EXPECT_EQ(got.value->city, u"Kyiv"_s);
    EXPECT_FALSE(got.value->isEmptyData());
    ASSERT_FALSE(got.value->allSessions.isEmpty());
    EXPECT_TRUE(got.value->allSessions.first().getSessionDataByType());
    // Taken before the second look-up, which goes to the same path and would then be the last one.
    const SandboxHttpRequest request = requestsTo(u"/tpx-analytics/api_v2"_s).last();
    EXPECT_EQ(request.header("apikey"), "test-kong-4242");
    // Ordered JSON keeps the members in the order they were sent, so comparing dumps checks order
    // and types too: the limit is the string "10", the offset the number 0.
    EXPECT_EQ(Json::parse(request.body.toStdString()).dump(),
              R"({"id":"999","jsonrpc":"2.0","method":"getTpxVantrelData","params":{"projectId":"4242","clientId":"GA1.2.1001","periodInDays":"30","allSessionsLimit":"10","allSessionsOffset":0}})");

    // The "no data" answer is the empty summary, not a failure.
    const auto unknown = runTask(crm->getTPXVantrelInfo(u"GA-unknown"_s), 20s);
    ASSERT_TRUE(unknown.value);
    EXPECT_TRUE(unknown.value->isEmptyData());
}

TEST_F(InsightAndVisitorsTest, OtherServiceErrorsAndBrokenAnswersFail)
{
    SandboxApi::Fault fault;
    fault.kind = SandboxApi::Fault::Kind::Body;
    fault.path = u"/tpx-analytics/api_v2"_s;
    // An error object with a message becomes an ErrorResponse carrying that message, unlike the
    // "no data" answer, which succeeds with an empty summary.
    fault.body = R"({"error":{"code":-32404,"message":"Wrong client"}})";
    sandbox->api().addFault(fault);
    const auto negative = runTask(crm->getTPXVantrelInfo(u"GA1.2.1001"_s), 20s);
    ASSERT_NE(negative.errorAs<ErrorResponse>(), nullptr);
    EXPECT_EQ(negative.errorAs<ErrorResponse>()->message(), u"Wrong client"_s);

    // Valid JSON with a result, but the session inside has the wrong shape. That is reported as an
    // ApiException with a general text, not as an answer of the service.
    fault.body = R"({"result":{"allSessions":[{"sessionData":[],"summarySession":{"geostation":""},"utmSession":{}}]}})";
    sandbox->api().addFault(fault);
    const auto broken = runTask(crm->getTPXVantrelInfo(u"GA1.2.1001"_s), 20s);
    ASSERT_NE(broken.errorAs<ApiException>(), nullptr);
    EXPECT_EQ(broken.errorAs<ApiException>()->message(), u"Unable to process the data"_s);
}

TEST_F(InsightAndVisitorsTest, VisitorsInTheServicesMemberOrder)
{
    const auto seeded = runTask(visitors->getClientsOnSiteList(), 20s);
    ASSERT_TRUE(seeded.value) << LogError::fromPointer(seeded.error).text.toStdString();
    ASSERT_EQ(seeded.value->size(), 3);
    EXPECT_EQ(seeded.value->at(0)->getClientTitle(), u"Andriy Far End"_s);
    EXPECT_EQ(seeded.value->at(0)->clvrContactId, 1);
    EXPECT_EQ(seeded.value->at(2)->getClientTitle(), u"Olha Bondar"_s);
    const SandboxHttpRequest request = requestsTo(u"/kmo-pi/api/start"_s).last();
    // Here the id and the project id are numbers, while the insight request sends both as strings.
    EXPECT_EQ(Json::parse(request.body.toStdString()).dump(),
              R"({"id":1,"jsonrpc":"2.0","method":"getRealtimeUsers","params":{"projectId":4242}})");

    // Member names mean nothing; the order of the answer is the order of the list.
    SandboxApi::Fault fault;
    fault.kind = SandboxApi::Fault::Kind::Body;
    fault.path = u"/kmo-pi/api/start"_s;
    // "z" stands before "a" on purpose: a container sorted by key, such as QJsonObject, would list
    // Amy before Zed.
    fault.body = R"({"result":{"z":{"fio":"Zed","userfield":"1","current_page":"p","client_id":"c1","session_duration":1,"pages":"1","calldate":"1718000000"},"a":{"fio":"Amy","userfield":"2","current_page":"p","client_id":"c2","session_duration":1,"pages":"1","calldate":"1718000000"}}})";
    sandbox->api().addFault(fault);
    const auto ordered = runTask(visitors->getClientsOnSiteList(), 20s);
    ASSERT_TRUE(ordered.value);
    ASSERT_EQ(ordered.value->size(), 2);
    EXPECT_EQ(ordered.value->at(0)->fio, u"Zed"_s);
    EXPECT_EQ(ordered.value->at(1)->fio, u"Amy"_s);
}

// One canned answer and its expected outcome. The sign of count picks the branch of the test, and
// message is read only when count is negative.
struct VisitorsAnswer
{
    const char *name;
    const char *body;
    int count;             // -1: the read fails
    const char *message;   // of the failure
};

class VisitorsAnswerTest : public InsightAndVisitorsTest,
                           public ::testing::WithParamInterface<VisitorsAnswer>
{};

// A single unreadable entry fails the whole read; no shortened list is returned.
TEST_P(VisitorsAnswerTest, ReadsOrFailsAsAWhole)
{
    SandboxApi::Fault fault;
    fault.kind = SandboxApi::Fault::Kind::Body;
    fault.path = u"/kmo-pi/api/start"_s;
    fault.body = GetParam().body;
    sandbox->api().addFault(fault);
    const auto got = runTask(visitors->getClientsOnSiteList(), 20s);
    if (GetParam().count >= 0) {
        ASSERT_TRUE(got.value) << LogError::fromPointer(got.error).text.toStdString();
        EXPECT_EQ(got.value->size(), GetParam().count);
        return;
    }
    ASSERT_NE(got.errorAs<ApiException>(), nullptr);
    EXPECT_EQ(got.errorAs<ApiException>()->message(), QString::fromUtf8(GetParam().message));
}

// An empty object and an empty array both mean zero visitors. A missing result gives the general
// text even though the body has its own message, and so does a calldate of "soon"; a missing pages
// member gives the other text. The lambda turns the name into the test's suffix, so names must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Answers, VisitorsAnswerTest,
    ::testing::Values(
        VisitorsAnswer{"EmptyObject", R"({"result":{}})", 0, ""},
        VisitorsAnswer{"EmptyList", R"({"result":[]})", 0, ""},
        VisitorsAnswer{"NoResult", R"({"error":{"message":"Project not found"}})", -1,
                       "Unexpected error occurred"},
        VisitorsAnswer{"BadCalldate",
                       R"({"result":{"a":{"userfield":"1","current_page":"p","client_id":"c","session_duration":1,"pages":"1","calldate":"soon"}}})",
                       -1, "Unexpected error occurred"},
        VisitorsAnswer{"NoPages",
                       R"({"result":{"a":{"userfield":"1","current_page":"p","client_id":"c","session_duration":1,"calldate":"1"}}})",
                       -1, "Unable to process the data"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(InsightAndVisitorsTest, TwoReadsWithinFiveSecondsMakeOneRequest)
{
    const auto first = runTask(visitors->getCachedClientsOnSite(), 20s);
    ASSERT_TRUE(first.value);
    // The sandbox now has no visitors, so the three entries of the second read can only come from
    // the cache. The clock has not moved in between.
    setVisitors(Json::array());
    const auto second = runTask(visitors->getCachedClientsOnSite(), 20s);
    ASSERT_TRUE(second.value);
    EXPECT_EQ(second.value->size(), 3);
    EXPECT_EQ(requestsTo(u"/kmo-pi/api/start"_s).size(), 1);

    // Later: the cached list at once, the fresh one to the update callback.
    now = now.addSecs(6);
    // An optional tells "not called yet" from "called with an empty list", which is the very list
    // expected here. At 6 s the cache is past its five seconds.
    std::optional<ClientOnSiteList> fresh;
    const auto third = runTask(visitors->getCachedClientsOnSite(
                                   [&fresh](const ClientOnSiteList &list) { fresh = list; }),
                               20s);
    ASSERT_TRUE(third.value);
    EXPECT_EQ(third.value->size(), 3);
    // The third read ends with the old list, before the refresh is checked. qWaitFor keeps the
    // event loop running, for 15 s at most, so that the refresh can arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fresh.has_value(); }, 15000));
    EXPECT_TRUE(fresh->isEmpty());
}

} // namespace
