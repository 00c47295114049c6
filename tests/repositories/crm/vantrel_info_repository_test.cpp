/*
 * Looks up callers through VantrelInfoRepository against the sandbox and checks which requests, in
 * which order, lead to the answer. With the integration flags off the look-up reads the mini-CRM
 * contacts; with them on it asks the bridge at /kmo-pi/api/start. Either way a mini-CRM login goes
 * first when no usable token is stored. That token is kept in the stored user, so the sign-in and
 * the earlier look-ups of a test decide what the next one sends. The fixture's clock decides when
 * the token counts as lapsed.
 */
#include "api_data_providers/mini_crm_caller_data_provider.h"
#include "api_data_providers/vantrel_info_api_data_provider.h"
#include "crm/mini_crm_caller_repository.h"
#include "crm/vantrel_info_repository.h"
#include "error_response.h"
#include "log_capture.h"
#include "logging/app_error.h"
#include "memory_local_storage.h"
#include "mini_crm/mini_crm_repository.h"
#include "mini_crm/text_field_data.h"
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

// The sandbox's signed-in user (with the account's API token) and the caller look-up over it.
class VantrelInfoRepositoryTest : public SandboxTest
{
protected:
    // Signs in with the integration off, so a test that needs the bridge calls signIn(true) before
    // its first look-up. The settings and the user are stored before the repositories that read
    // them are built.
    void SetUp() override
    {
        SandboxTest::SetUp();
        storage = std::make_shared<MemoryLocalStorage>();
        users = std::make_shared<UserDataProvider>(storage);
        settings = std::make_shared<SettingsDataProvider>(storage);
        settings->setDefaultSettings();
        signIn(false);
        auto miniClient = std::make_unique<ApiClient>();
        miniClient->setBackoffUnit(10ms);
        // Kept as a member as well as passed to the repository, because the clock is set on this
        // object and must affect the look-ups made through the other.
        miniCrm = std::make_shared<MiniCrmCallerRepository>(
            users, std::make_unique<MiniCrmCallerDataProvider>(std::move(miniClient)));
        // Reads the fixture's member at each call, so a test moves the time by assigning to it.
        miniCrm->setClock([this] { return now; });
        auto client = std::make_unique<ApiClient>();
        client->setBackoffUnit(10ms);
        repository = std::make_shared<VantrelInfoRepository>(
            users, settings, std::make_unique<VantrelInfoAPIDataProvider>(std::move(client)),
            miniCrm);
    }
    // Replaces the stored user with one built from the seeded account plus an API token that the
    // sandbox's login accepts. The flag fills two neighbouring arguments, so a test turns both on
    // or both off.
    void signIn(bool crmIntegration)
    {
        const User seeded = seededUser(sandbox->api());
        users->setUser(User::fromAccount(seeded, seeded.appStatus, seeded.username,
                                         seeded.password, seeded.tpxPassword, seeded.tpxSip,
                                         std::nullopt, std::nullopt, u"test-crm-token"_s,
                                         crmIntegration, crmIntegration, std::nullopt,
                                         LoginType::credentials));
    }
    // Omitted ids are passed on as nullopt. Their order matters, as all three have the same type:
    // contact id, lead id, external id.
    TaskOutcome<CRMCallData> lookUp(const QString &number, std::optional<QString> id = {},
                                    std::optional<QString> leadId = {},
                                    std::optional<QString> externalId = {})
    {
        return runTask(repository->getCallerDataFromCRM(number, id, leadId, externalId), 20s);
    }
    // Lists every logged request as method and path, without the query, oldest first. Comparing
    // the whole list therefore also proves that nothing else was sent since the log was last
    // cleared.
    QStringList received() const
    {
        QStringList paths;
        for (const SandboxHttpRequest &r : sandbox->api().requests())
            paths << QString::fromLatin1(r.method) + u' ' + r.path;
        return paths;
    }
    // Parsing without exceptions turns an invalid body into a discarded value, so a dump
    // comparison fails instead of the test being ended by a throw.
    static Json body(const SandboxHttpRequest &r)
    {
        return Json::parse(r.body.toStdString(), nullptr, false);
    }

    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
    std::shared_ptr<MemoryLocalStorage> storage;
    std::shared_ptr<UserDataProvider> users;
    std::shared_ptr<SettingsDataProvider> settings;
    std::shared_ptr<MiniCrmCallerRepository> miniCrm;
    std::shared_ptr<VantrelInfoRepository> repository;
};

TEST_F(VantrelInfoRepositoryTest, MiniCrmFindsTheCallerByTheDigitsOfTheNumber)
{
    // Has to exist before the look-up, whose log lines are checked further down.
    LogCapture logs;
    // The contact book's second hand-made client: the look-up is by number, not the first one.
    const auto found = lookUp(u"+38 (067) 222-33-44"_s);
    ASSERT_TRUE(found.value) << LogError::fromPointer(found.error).text.toStdString();
    EXPECT_EQ(found.value->getClientName(), u"Maria Tone"_s);
    EXPECT_EQ(found.value->getOrganizationsNamesText(), u"Lviv Coffee, Kyiv Logistics"_s);
    EXPECT_EQ(found.value->id, 2);
    // The new user has no token yet, so the login comes before the contacts request.
    EXPECT_EQ(received(),
              (QStringList{u"POST /mini-crm/api/login"_s, u"GET /mini-crm/api/contacts"_s}));
    const SandboxHttpRequest &get = sandbox->api().requests().last();
    // Only the digits are sent: "+38 (067) 222-33-44" becomes 380672223344.
    EXPECT_EQ(get.query.queryItemValue(u"contactDirections.value"_s), u"380672223344"_s);
    EXPECT_EQ(get.header("x-project-id"), "4242");
    ASSERT_TRUE(users->getUser()->miniCrmAccess);
    // The login has written the token back into the stored user. This copy is compared with the
    // header and then searched for in each captured log line.
    const QString token = users->getUser()->miniCrmAccess->token;
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(get.header("authorization"), "Bearer " + token.toUtf8());
    EXPECT_TRUE(logs.has(u"VantrelInfoRepository:getCallerDataFromCRM"_s));
    EXPECT_TRUE(logs.has(u"MiniCrmAPIDataProvider:getCallerDataFromMiniCRM"_s));
    // No log line carries the token.
    for (const QString &line : logs.messages())
        EXPECT_FALSE(line.contains(token)) << line.toStdString();

    // The token is kept in the stored user: the next look-up asks for no new one...
    sandbox->api().clearRequests();
    // A number nobody has is a successful look-up with no name and an empty organisation text, not
    // an error.
    const auto unknown = lookUp(u"380939999999"_s);
    ASSERT_TRUE(unknown.value);
    EXPECT_FALSE(unknown.value->getClientName());
    EXPECT_EQ(unknown.value->getOrganizationsNamesText(), QString());
    EXPECT_EQ(received(), QStringList{u"GET /mini-crm/api/contacts"_s});

    // ...until it lapses within the minute.
    now = users->getUser()->miniCrmAccess->expired.addSecs(-59);
    // The token still has 59 s to run but is already treated as lapsed: with an expiry of 13:00:00
    // the clock stands at 12:59:01. Clearing the log makes first() the first request of this
    // look-up.
    sandbox->api().clearRequests();
    ASSERT_TRUE(lookUp(u"380501112233"_s).value);
    EXPECT_EQ(received().first(), u"POST /mini-crm/api/login"_s);
}

TEST_F(VantrelInfoRepositoryTest, AClientEditedInTheContactBookIsTheCallerFoundNext)
{
    // Shares the stored user with the caller look-up but has its own client, so the edit reaches
    // the look-up through the sandbox and not through common objects.
    MiniCrmRepository book(users, std::make_unique<MiniCrmAPIDataProvider>(std::make_unique<ApiClient>()));
    const auto client = runTask(book.getClientById(u"2"_s), 20s);
    ASSERT_TRUE(client.value) << LogError::fromPointer(client.error).text.toStdString();
    // The existing phones are handed back unchanged along with the new name, so that the client
    // can still be found by the same number afterwards.
    QList<std::optional<TextFieldData>> drafts;
    for (const ClientContact &phone : client.value->contactDirections.phones)
        drafts << TextFieldData::fromContact(phone);
    ASSERT_TRUE(runTask(book.saveClient(drafts, 2, u"Maria Tone-Koval"_s), 20s).value);

    const auto found = lookUp(u"380672223344"_s);
    ASSERT_TRUE(found.value) << LogError::fromPointer(found.error).text.toStdString();
    EXPECT_EQ(found.value->getClientName(), u"Maria Tone-Koval"_s);
    EXPECT_EQ(found.value->id, 2);
    // The id look-up of a visitor-insight page reads the same client.
    const auto byId = lookUp(u"380672223344"_s, u"2"_s);
    ASSERT_TRUE(byId.value);
    EXPECT_EQ(byId.value->getClientName(), u"Maria Tone-Koval"_s);
    // With a contact id the client is read by its path, although the number is given too.
    EXPECT_EQ(sandbox->api().requests().last().path, u"/mini-crm/api/contacts/2"_s);
}

TEST_F(VantrelInfoRepositoryTest, ANameIsSentAsItStandsAndCannotChangeTheQuery)
{
    // Pasted into the URL unescaped, "&" would start a second contactDirections.value and "#"
    // would cut off the rest. One query item holding the full text shows that both were encoded.
    ASSERT_TRUE(lookUp(u"agent&contactDirections.value=380501112233#x"_s).value);
    const SandboxHttpRequest &get = sandbox->api().requests().last();
    EXPECT_EQ(get.query.queryItems(QUrl::FullyDecoded).size(), 1);
    EXPECT_EQ(get.query.queryItemValue(u"contactDirections.value"_s, QUrl::FullyDecoded),
              u"agent&contactDirections.value=380501112233#x"_s);
    // A short prefix, "*" and a number: the number's digits.
    sandbox->api().clearRequests();
    // Both ends are dropped: the "12" before the first star and the "*9" after the number, which
    // leaves 0501112233.
    ASSERT_TRUE(lookUp(u"12*0501112233*9"_s).value);
    EXPECT_EQ(sandbox->api().requests().last().query.queryItemValue(u"contactDirections.value"_s),
              u"0501112233"_s);
}

TEST_F(VantrelInfoRepositoryTest, MiniCrmErrorsReachTheCaller)
{
    SandboxApi::Fault fault;
    fault.kind = SandboxApi::Fault::Kind::Body;
    fault.path = u"/mini-crm/api/contacts"_s;
    // A body with only a message, in place of contacts, is taken as the service's refusal and its
    // text is passed on.
    fault.body = R"({"message":"Project is blocked"})";
    sandbox->api().addFault(fault);
    const auto failed = lookUp(u"380501112233"_s);
    ASSERT_NE(failed.errorAs<ErrorResponse>(), nullptr);
    EXPECT_EQ(failed.errorAs<ErrorResponse>()->message(), u"Project is blocked"_s);

    // A contact id that is not a number never reaches the path.
    sandbox->api().clearRequests();
    // Joined to the contacts path, this id would resolve to /mini-crm/api/login. The check names
    // GET because a POST to that path is the ordinary token request.
    EXPECT_TRUE(lookUp(u"380501112233"_s, u"../login"_s).error);
    EXPECT_FALSE(received().contains(u"GET /mini-crm/api/login"_s));
}

TEST_F(VantrelInfoRepositoryTest, IntegrationAsksTheBridgeWithTheKeyFromTheFirstRequest)
{
    // Replaces the user stored by SetUp before any look-up has been made, so the login is still
    // expected below.
    signIn(true);
    const auto found = lookUp(u"+38 (050) 111-22-33"_s);
    ASSERT_TRUE(found.value) << LogError::fromPointer(found.error).text.toStdString();
    EXPECT_EQ(found.value->getClientName(), u"Andriy Far End"_s);
    EXPECT_EQ(found.value->contactLink, u"https://crm.example.test/contacts/5012"_s);
    // The mini-CRM token is renewed first, then the bridge is asked with the account's key.
    EXPECT_EQ(received(),
              (QStringList{u"POST /mini-crm/api/login"_s, u"POST /kmo-pi/api/start"_s}));
    const SandboxHttpRequest &post = sandbox->api().requests().last();
    EXPECT_EQ(post.header("apikey"), "test-kong-4242");
    // The number is again reduced to its digits, and ids that were not given are sent as empty
    // strings, not left out.
    EXPECT_EQ(body(post).dump(),
              R"({"id":"999","jsonrpc":"2.0","method":"getCallerDataFromCRM","params":{"projectId":"4242","callerId":"380501112233","leadId":"","contactId":""}})");

    // A lead id asks by the lead, not by the number.
    const auto byLead = lookUp(u"380501112233"_s, std::nullopt, u"31"_s);
    ASSERT_TRUE(byLead.value);
    // With a lead id the number is sent as null even though the caller passed one, while the
    // missing contact id stays an empty string.
    EXPECT_EQ(body(sandbox->api().requests().last())["params"].dump(),
              R"({"projectId":"4242","callerId":null,"leadId":"31","contactId":""})");
}

TEST_F(VantrelInfoRepositoryTest, BridgeErrorIsTheServicesMessage)
{
    signIn(true);
    SandboxApi::Fault fault;
    fault.kind = SandboxApi::Fault::Kind::Body;
    fault.path = u"/kmo-pi/api/start"_s;
    // The message nested in the error object is what the caller sees; the code is not part of the
    // text.
    fault.body = R"({"jsonrpc":"2.0","id":"999","error":{"code":500,"message":"CRM is not reachable"}})";
    sandbox->api().addFault(fault);
    const auto failed = lookUp(u"380501112233"_s);
    ASSERT_NE(failed.errorAs<ErrorResponse>(), nullptr);
    EXPECT_EQ(failed.errorAs<ErrorResponse>()->message(), u"CRM is not reachable"_s);

    // A result of another type is data that cannot be processed.
    fault.body = R"({"result":[1]})";
    // The result is an array where an object is expected, so the failure is an ApiException with
    // the general text and not an ErrorResponse.
    sandbox->api().addFault(fault);
    const auto broken = lookUp(u"380501112233"_s);
    ASSERT_NE(broken.errorAs<ApiException>(), nullptr);
    EXPECT_EQ(broken.errorAs<ApiException>()->message(), u"Unable to process the data"_s);
}

TEST_F(VantrelInfoRepositoryTest, AFailedTokenRenewalFailsTheLookUp)
{
    // The same account as in signIn(true), except for an API token that the sandbox's login
    // refuses.
    const User seeded = seededUser(sandbox->api());
    users->setUser(User::fromAccount(seeded, seeded.appStatus, seeded.username, seeded.password,
                                     seeded.tpxPassword, seeded.tpxSip, std::nullopt, std::nullopt,
                                     u"wrong-token"_s, true, true, std::nullopt,
                                     LoginType::credentials));
    const auto failed = lookUp(u"380501112233"_s);
    EXPECT_TRUE(failed.error);
    // The single entry shows that the bridge is not asked once the login has failed, and that the
    // login itself is not repeated.
    EXPECT_EQ(received(), QStringList{u"POST /mini-crm/api/login"_s});
}

} // namespace
