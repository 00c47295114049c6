/*
 * Runs the contact book repository against the sandbox service: the staff and department lists,
 * the mini-CRM clients with their access token, the cache, and the saving and deleting of clients.
 * SetUp stores a signed-in user in memory and gives the repository a clock that reads the field
 * now, so tests age tokens and cached books by moving that field instead of waiting. Results are
 * checked twice, by the returned value and by the requests the sandbox recorded. Faults, replaced
 * answers and control calls prepare the sandbox before the call under test. Its own clock is
 * separate from now.
 */
#include "api_exception.h"
#include "api_data_providers/mini_crm_caller_data_provider.h"
#include "contact_book/contact_book_repository.h"
#include "error_response.h"
#include "log_capture.h"
#include "memory_local_storage.h"
#include "printers.h"
#include "sandbox_api.h"
#include "sandbox_contacts.h"
#include "sandbox_fixture.h"
#include "seeded_user.h"
#include "task_runner.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

class ContactBookRepositoryTest : public SandboxTest
{
protected:
    void SetUp() override
    {
        // Comes first, because the user below is built from the sandbox that the base class sets
        // up.
        SandboxTest::SetUp();
        storage = std::make_shared<MemoryLocalStorage>();
        users = std::make_shared<UserDataProvider>(storage);
        User user = seededUser(sandbox->api());
        // The mini-CRM sign-in is made with this token; another value is refused, as a test
        // further down shows.
        user.apiToken = QStringLiteral("test-crm-token");
        users->setUser(user);
        // Starts at the real time and then stands still until a test moves it.
        now = QDateTime::currentDateTime();
        // Each provider owns its own client, so what one adds to its requests does not appear on
        // those of another. The clock reads the field at each call, so moving now takes effect at
        // once.
        repository = std::make_unique<ContactBookRepository>(
            users, std::make_unique<EmployeesAPIDataProvider>(std::make_unique<ApiClient>()),
            std::make_unique<DepartmentsDataProvider>(std::make_unique<ApiClient>()),
            std::make_unique<MiniCrmAPIDataProvider>(std::make_unique<ApiClient>()),
            [this] { return now; });
    }

    // Counts what the sandbox has recorded since the last clearRequests(). The path is matched by
    // its start, so requests below it, such as one client by its id, count as well.
    [[nodiscard]] int count(const QByteArray &verb, const QString &pathStart) const
    {
        int n = 0;
        for (const auto &r : sandbox->api().requests())
            n += r.method == verb && r.path.startsWith(pathStart) ? 1 : 0;
        return n;
    }
    // Each token obtained or renewed costs one of these requests, so tests count renewals with it.
    [[nodiscard]] int logins() const { return count("POST", QStringLiteral("/mini-crm/api/login")); }
    // Refused requests and their repeats count too, which is how the tests below tell a retry from
    // a first success.
    [[nodiscard]] int listRequests() const
    {
        return count("GET", QStringLiteral("/mini-crm/api/contacts"));
    }
    // Calls the handler of the sandbox directly, not over HTTP. A path without a handler fails the
    // assertion instead of calling an empty function.
    void control(const char *path, const Json &body = Json::object())
    {
        SandboxHttpRequest request;
        request.method = "POST";
        request.path = QString::fromLatin1(path);
        request.body = QByteArray::fromStdString(body.dump());
        const auto handler = sandbox->api().control("POST", request.path);
        ASSERT_TRUE(handler);
        handler(request);
    }
    // A draft of a new direction holding value.
    static TextFieldData newDraft(ClientContactType type, const QString &value)
    {
        return TextFieldData::fromContact(ClientContact::makeNew(type, value));
    }

    std::shared_ptr<MemoryLocalStorage> storage;
    std::shared_ptr<UserDataProvider> users;
    QDateTime now;
    // Declared last and so destroyed first, while the clock field and the user provider it uses
    // still exist.
    std::unique_ptr<ContactBookRepository> repository;
};

TEST_F(ContactBookRepositoryTest, StaffKeepsTheServiceOrderWithTheOwnEntryFirst)
{
    const auto book = runTask(repository->getContactBookData());
    ASSERT_TRUE(book.value) << "failed";
    QStringList ids;
    for (const Employee &e : book.value->employeesFromStore)
        ids << e.staffId;
    // 555 is the entry of the signed-in user, put in front; the others follow in the order of the
    // service. Index 1 below is therefore 601 and index 4 is 604.
    EXPECT_EQ(ids.join(u','), u"555,601,602,603,604,605,606,607,608");
    EXPECT_TRUE(book.value->employeesFromStore.first().isMe);
    EXPECT_EQ(book.value->employeesFromStore[1].extensionNumber, u"380501112233");
    EXPECT_EQ(book.value->employeesFromStore[4].status, EmployeeStatus::offline);
    EXPECT_EQ(book.value->departmentsFromStore.size(), 3);
    EXPECT_EQ(book.value->departmentsFromStore.first().name, u"Sales");
    // The staff requests carry the account key; the mini-CRM requests do not.
    for (const auto &r : sandbox->api().requests()) {
        if (r.path == u"/tpx-api-v3")
            EXPECT_EQ(r.header("auth-key"), "test-kong-4242");
        else
            EXPECT_TRUE(r.header("auth-key").isEmpty()) << r.path.toStdString();
    }
    // The total counts all clients of the service, while the list holds only the first page of 50.
    EXPECT_EQ(book.value->clientsData.totalItems, 10004);
    EXPECT_EQ(book.value->clientsData.clients.size(), 50);
    EXPECT_EQ(book.value->clientsData.clients.first().fullName, u"Andriy Far End");
}

// One broken staff answer: the method whose answer is replaced, the JSON put in its place, and the
// error text the caller should see.
struct StaffFailureRow
{
    const char *name;
    const char *method;
    const char *answer;
    const char *message;
};

class StaffFailureTest : public ContactBookRepositoryTest,
                         public ::testing::WithParamInterface<StaffFailureRow>
{};

TEST_P(StaffFailureTest, FailsTheWholeBookWithTheApiErrorText)
{
    // Only this one method answers differently; the others work as before, so the failure of a
    // single list is enough to fail the book.
    sandbox->api().setAnswer(QString::fromLatin1(GetParam().method),
                             Json::parse(GetParam().answer));
    LogCapture logs;
    const auto book = runTask(repository->getContactBookData());
    ASSERT_FALSE(book.value);
    const auto *error = book.errorAs<ApiException>();
    // An assertion, because errorAs gives null for any other kind of failure and the message is
    // read next.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message(), QString::fromUtf8(GetParam().message));
}

// The rows cover three sources of the text: the message of the service itself, an answer that
// lacks a required member, and a value outside the known ones ("SIP" in capitals). The row names
// become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, StaffFailureTest,
    ::testing::Values(
        StaffFailureRow{"ServiceError", "getDepartments",
                        R"({"error":{"code":-32000,"message":"Project not found"}})",
                        "Project not found"},
        StaffFailureRow{"MissingStatus", "getProjectStaffList",
                        R"({"result":{"a":{"staffId":"1","fio":"A","email":"a@b.c","extensionNumber":"1","directions":{"main":[],"additional":[]},"departments":[]}}})",
                        "Unable to process the data"},
        StaffFailureRow{"ContactTypeInAnotherCase", "getProjectStaffList",
                        R"({"result":{"a":{"staffId":"1","status":true,"fio":"A","email":"a@b.c","extensionNumber":"1","directions":{"main":[{"type":"SIP","direction":"x"}],"additional":[]},"departments":[]}}})",
                        "Unexpected error occurred"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ContactBookRepositoryTest, NullDepartmentsAndMissingManagerIdAreAccepted)
{
    sandbox->api().setAnswer(QStringLiteral("getDepartments"), Json::parse(R"({"result":null})"));
    // "z" stands before "a" on purpose: the ordered JSON type keeps that order, so Zed must come
    // first, while a sorted map would put Ann there. Zed has a null nexaId and Ann has none at
    // all; both must read as no value.
    sandbox->api().setAnswer(
        QStringLiteral("getProjectStaffList"),
        Json::parse(
            R"({"result":{"z":{"staffId":"9","status":false,"fio":"Zed","email":"z@b.c","nexaId":null,"extensionNumber":"9","directions":{"main":[],"additional":[]},"departments":[]},"a":{"staffId":"8","status":true,"fio":"Ann","email":"a@b.c","extensionNumber":"8","directions":{"main":[],"additional":[]},"departments":[]}}})"));
    const auto book = runTask(repository->getContactBookData());
    ASSERT_TRUE(book.value);
    EXPECT_TRUE(book.value->departmentsFromStore.isEmpty());
    ASSERT_EQ(book.value->employeesFromStore.size(), 2);
    EXPECT_EQ(book.value->employeesFromStore[0].fio, u"Zed");
    EXPECT_FALSE(book.value->employeesFromStore[0].nexaId.has_value());
    EXPECT_FALSE(book.value->employeesFromStore[1].nexaId.has_value());
}

// One expiry: how many seconds the token has left by the clock of the repository, and how many
// extra sign-ins that should cause.
struct TokenRow
{
    const char *name;
    int secondsLeft;
    int loginsBeforeRequest;
};

class TokenLifeTest : public ContactBookRepositoryTest,
                      public ::testing::WithParamInterface<TokenRow>
{};

TEST_P(TokenLifeTest, RenewsOnlyWhenLessThanAWholeMinuteIsLeft)
{
    // Obtains a real token first, so one sign-in is already counted when the row begins.
    ASSERT_TRUE(runTask(repository->getAccess()).value);
    ASSERT_EQ(logins(), 1);
    // The valid token, with its expiry moved to the row's distance from now.
    User user = *users->getUser();
    // Only the expiry changes. The sandbox would still accept the token, so a renewal can come
    // only from the check the repository makes itself.
    MiniCrmAccess access = *user.miniCrmAccess;
    access.expired = now.addSecs(GetParam().secondsLeft);
    users->setUser(user.copyWith({.miniCrmAccess = access}));

    const auto page = runTask(repository->getClientsList(QStringLiteral("Maria Tone")));
    ASSERT_TRUE(page.value);
    EXPECT_EQ(page.value->clients.size(), 1);
    // 59 seconds left gives 1 + 1 = 2 sign-ins, 61 gives 1 + 0 = 1, and a token that lapsed 5
    // seconds ago gives 2.
    EXPECT_EQ(logins(), 1 + GetParam().loginsBeforeRequest);
    // A single list request shows that the renewal came before it, not as the reaction to a
    // refusal.
    EXPECT_EQ(listRequests(), 1);
}

// 59 and 61 lie on either side of the limit; exactly 60 seconds is not covered.
INSTANTIATE_TEST_SUITE_P(Rows, TokenLifeTest,
                         ::testing::Values(TokenRow{"FiftyNineSeconds", 59, 1},
                                           TokenRow{"SixtyOneSeconds", 61, 0},
                                           TokenRow{"AlreadyLapsed", -5, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ContactBookRepositoryTest, ARefusedTokenIsRenewedOnceAndTheRequestRepeated)
{
    // Leaves one sign-in and one list request on the count.
    ASSERT_TRUE(runTask(repository->getClientsList({})).value);
    ASSERT_EQ(logins(), 1);
    const QString first = users->getUser()->miniCrmAccess->token;

    // The service forgets its tokens (a restart, a revocation): one renewal, one repeat.
    control("/control/mini-crm/revoke");
    const auto page = runTask(repository->getClientsList(QStringLiteral("Andriy")));
    ASSERT_TRUE(page.value);
    EXPECT_EQ(logins(), 2);
    // The first read, the refused one and its repeat make three; the renewal between the last two
    // is the second sign-in.
    EXPECT_EQ(listRequests(), 3);
    EXPECT_NE(users->getUser()->miniCrmAccess->token, first);

    // A refusal that persists fails after the one repeat, without a loop.
    SandboxApi::Fault refused;
    refused.path = QStringLiteral("/mini-crm/api/contacts");
    refused.status = 401;
    // Keeps the fault in place for the repeat too; a fault that ended after one request would let
    // the repeat succeed.
    refused.times = -1;
    sandbox->api().addFault(refused);
    const auto failed = runTask(repository->getClientsList({}));
    ASSERT_NE(failed.errorAs<UnauthorizedRequest>(), nullptr);
    // One more renewal follows the refusal (2 + 1), with one request before it and one after it (3
    // + 2). The second refusal then goes to the caller.
    EXPECT_EQ(logins(), 3);
    EXPECT_EQ(listRequests(), 5);
}

TEST_F(ContactBookRepositoryTest, TheSandboxRefusesALapsedToken)
{
    control("/control/mini-crm/token-life", Json{{"seconds", 30}});
    ASSERT_TRUE(runTask(repository->getAccess()).value);
    const User user = *users->getUser();
    // Uses the provider without the repository, which would renew the token and so hide the
    // refusal.
    MiniCrmAPIDataProvider direct(std::make_unique<ApiClient>());
    // Accepted while the token is alive, so the refusal below can only come from the moved clock.
    ASSERT_TRUE(runTask(direct.getClientsList(1, {}, user)).value);
    // One second past the 30-second life. The time is worked out once and captured as a value; a
    // clock that asked the sandbox for its time would call itself.
    const qint64 later = sandbox->api().now() + 31;
    sandbox->api().setClock([later] { return later; });
    EXPECT_NE(runTask(direct.getClientsList(1, {}, user)).errorAs<UnauthorizedRequest>(), nullptr);
}

TEST_F(ContactBookRepositoryTest, ASignInRefusalKeepsTheFormerAccess)
{
    ASSERT_TRUE(runTask(repository->getAccess()).value);
    // A copy of the whole access, so the last check also notices a changed expiry.
    const MiniCrmAccess before = *users->getUser()->miniCrmAccess;
    User user = *users->getUser();
    user.apiToken = QStringLiteral("wrong-token");
    users->setUser(user);
    // The stored access has only just been obtained, yet getAccess signs in again; otherwise the
    // wrong token would never be noticed.
    const auto access = runTask(repository->getAccess());
    const auto *error = access.errorAs<ErrorResponse>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message(), u"Invalid credentials");
    EXPECT_EQ(*users->getUser()->miniCrmAccess, before);
}

TEST_F(ContactBookRepositoryTest, PagesCarryTheirNumbersAndAShortPageEndsThePaging)
{
    // 200 pages of 50 make 10000 of the 10004 clients, so this page is still full and a next one
    // exists.
    const auto full = runTask(repository->getClientsPage(200, {}));
    ASSERT_TRUE(full.value);
    EXPECT_EQ(full.value->clients.size(), 50);
    EXPECT_EQ(full.value->currentPage, 200);
    EXPECT_EQ(full.value->nextPage, 201);
    const auto last = runTask(repository->getClientsPage(201, {}));
    ASSERT_TRUE(last.value);
    // The remaining 10004 - 10000 = 4 clients. Fewer than 50 on a page means that there is no next
    // page.
    EXPECT_EQ(last.value->clients.size(), 4);
    EXPECT_EQ(last.value->totalItems, 10004);
    EXPECT_EQ(last.value->currentPage, 201);
    EXPECT_FALSE(last.value->hasNextPage());

    // A further page appended to the first: 100 clients in order, the second page's numbers.
    const auto first = runTask(repository->getContactBookData());
    ASSERT_TRUE(first.value);
    sandbox->api().clearRequests();
    // Passing the earlier clients makes the new page an addition to them, and passing both staff
    // lists spares their requests.
    const auto both = runTask(repository->getContactBookData(
        {}, 2, first.value->clientsData, first.value->departmentsFromStore,
        first.value->employeesFromStore));
    ASSERT_TRUE(both.value);
    EXPECT_EQ(both.value->clientsData.clients.size(), 100);
    // Index 50 is the first client of the second page; id 51 shows that nothing was repeated or
    // skipped at the join.
    EXPECT_EQ(both.value->clientsData.clients[50].id, 51);
    EXPECT_EQ(both.value->clientsData.currentPage, 2);
    EXPECT_EQ(both.value->clientsData.nextPage, 3);
    // Given staff lists: only the clients page was asked for.
    ASSERT_EQ(sandbox->api().requests().size(), 1);
    EXPECT_EQ(sandbox->api().requests().first().method, "GET");
}

TEST_F(ContactBookRepositoryTest, TheSearchIsPercentEncoded)
{
    // An unencoded "&" would end the search and begin another parameter. Spaces must be sent as
    // %20, unlike the "+" of form encoding.
    const auto none = runTask(repository->getClientsList(QStringLiteral("Far End & Co")));
    ASSERT_TRUE(none.value);
    EXPECT_EQ(none.value->totalItems, 0);
    const auto &request = sandbox->api().requests().last();
    EXPECT_TRUE(request.target.endsWith("&search=Far%20End%20%26%20Co")) << request.target.data();

    // Written in lower case, since the search of the sandbox ignores case.
    const auto found = runTask(repository->getClientsList(QStringLiteral("far end")));
    ASSERT_TRUE(found.value);
    ASSERT_EQ(found.value->clients.size(), 1);
    EXPECT_EQ(found.value->clients.first().organizations.getNames(), u"Dnipro Steel");
    EXPECT_FALSE(sandbox->api().requests().isEmpty());
    (void)runTask(repository->getClientsList({}));
    // Without a search text the parameter is left out altogether, not sent empty.
    EXPECT_FALSE(sandbox->api().requests().last().target.contains("search"));
}

TEST_F(ContactBookRepositoryTest, TheCacheServesOnlyTheSearchAndPageItWasFetchedFor)
{
    // The recorded requests are not cleared in this test, so only differences between two counts
    // mean anything.
    auto requestsNow = [this] { return sandbox->api().requests().size(); };
    const auto first = runTask(repository->getCachedContactBookData());
    ASSERT_TRUE(first.value);
    const auto afterFirst = requestsNow();

    // Within 5 s: the same search and page from memory.
    now = now.addSecs(3);
    const auto again = runTask(repository->getCachedContactBookData());
    ASSERT_TRUE(again.value);
    EXPECT_EQ(*again.value, *first.value);
    EXPECT_EQ(requestsNow(), afterFirst);

    // Another search is never answered with the earlier search's book.
    const auto other = runTask(repository->getCachedContactBookData(QStringLiteral("Maria Tone")));
    ASSERT_TRUE(other.value);
    ASSERT_EQ(other.value->clientsData.clients.size(), 1);
    EXPECT_EQ(other.value->clientsData.clients.first().fullName, u"Maria Tone");

    // Older than 5 s: the old book at once, the fresh one through the callback.
    now = now.addSecs(6);
    std::optional<ContactBook> deferred;
    const auto stale = runTask(repository->getCachedContactBookData(
        {}, 1, std::nullopt, [&](const ContactBook &book) { deferred = book; }));
    ASSERT_TRUE(stale.value);
    // The clients have not changed, so equality alone cannot tell the old book from a new one; the
    // callback awaited next shows that a refresh ran behind this answer.
    EXPECT_EQ(*stale.value, *first.value);
    ASSERT_TRUE(QTest::qWaitFor([&] { return deferred.has_value(); }, 10000));
    EXPECT_EQ(deferred->clientsData.totalItems, 10004);

    // Deleting a client drops the cached book, which still lists it.
    const qint64 gone = *first.value->clientsData.clients.first().id;
    // now is not moved after the refresh, so the cached book is still young enough to be served.
    // Only dropping it lets the next read show 10004 - 1 = 10003 clients.
    ASSERT_TRUE(runTask(repository->removeClientContact(gone)).value);
    const auto afterDelete = runTask(repository->getCachedContactBookData());
    ASSERT_TRUE(afterDelete.value);
    EXPECT_EQ(afterDelete.value->clientsData.totalItems, 10003);
    EXPECT_NE(afterDelete.value->clientsData.clients.first().id, gone);

    // After dispose the next read fetches and waits.
    const auto before = requestsNow();
    // The clock stands still here too, so the new requests are due to dispose and not to the age
    // of the book.
    ASSERT_TRUE(runTask(repository->dispose()).value);
    ASSERT_TRUE(runTask(repository->getCachedContactBookData()).value);
    EXPECT_GT(requestsNow(), before);
}

TEST_F(ContactBookRepositoryTest, AClientIsCreatedEditedAndDeletedInTheService)
{
    const QList<std::optional<TextFieldData>> drafts{
        newDraft(ClientContactType::phone, QStringLiteral("380931234567")),
        newDraft(ClientContactType::email, QStringLiteral("new.client@my-firm.test"))};
    // Without an id the client is created with POST; the edit further down passes the id and goes
    // out as PUT.
    const auto created = runTask(repository->saveClient(drafts, std::nullopt,
                                                        QStringLiteral("Nova Klientka")));
    ASSERT_TRUE(created.value);
    ASSERT_TRUE(created.value->id.has_value());
    EXPECT_EQ(sandbox->api().requests().last().method, "POST");
    // Saved members in order: the name, the directions, then the project.
    const Json sent = Json::parse(sandbox->api().requests().last().body.toStdString());
    // The JSON type keeps the order of the members, so the first and last keys show the order in
    // which they were sent. The comparison of the direction below depends on member order as well.
    EXPECT_EQ(sent.begin().key(), "fullName");
    EXPECT_EQ(std::prev(sent.end()).key(), "projectId");
    EXPECT_EQ(sent["contactDirections"][0],
              Json::parse(R"({"value":"380931234567","name":"work","@type":"ContactDirections","type":"phone"})"));
    EXPECT_EQ(sandbox->api().requests().last().header("Content-Type"), "application/ld+json");

    // Edit: the phone changes, the e-mail stays, a messenger link is added.
    const Client client = *created.value;
    // Built from the saved direction, so the draft keeps its identity and changes an existing
    // phone instead of adding one.
    TextFieldData phone = TextFieldData::fromContact(client.contactDirections.phones.first());
    *phone.text = QStringLiteral("380931234500");
    const TextFieldData email = TextFieldData::fromContact(client.contactDirections.emails.first());
    // An empty entry is a row without a draft; it must neither fail the save nor add a direction.
    const QList<std::optional<TextFieldData>> edit{
        phone, email, std::nullopt,
        newDraft(ClientContactType::messenger, QStringLiteral("https://t.me/nova"))};
    const auto saved = runTask(repository->saveClient(edit, client.id, QStringLiteral("Nova K.")));
    ASSERT_TRUE(saved.value);
    EXPECT_EQ(sandbox->api().requests().last().method, "PUT");
    EXPECT_TRUE(sandbox->api().requests().last().path.endsWith(QString::number(*client.id)));
    const Json put = Json::parse(sandbox->api().requests().last().body.toStdString());
    // The unchanged e-mail, second after the phone, is sent as a bare reference to the saved
    // direction. Its value is not repeated, yet it has to survive the save, as the read below
    // checks.
    EXPECT_EQ(put["contactDirections"][1], Json::parse(R"({"@id":")" + email.atId->toStdString() + R"("})"));

    // Read again from the service, so the checks see what was stored and not merely what the save
    // returned.
    const auto read = runTask(repository->getClientById(QString::number(*client.id)));
    ASSERT_TRUE(read.value);
    EXPECT_EQ(read.value->fullName, u"Nova K.");
    EXPECT_EQ(read.value->contactDirections.phones.first().value, u"380931234500");
    EXPECT_EQ(read.value->contactDirections.emails.first().value, u"new.client@my-firm.test");
    EXPECT_EQ(read.value->contactDirections.messengers.first().value, u"https://t.me/nova");
    // The provider keeps the save's content type for its later requests.
    EXPECT_EQ(sandbox->api().requests().last().header("Content-Type"), "application/ld+json");

    ASSERT_TRUE(runTask(repository->removeClientContact(*client.id)).value);
    // A client that is gone is a failure of its own type, not an empty result.
    EXPECT_NE(runTask(repository->getClientById(QString::number(*client.id))).errorAs<NotFound>(),
              nullptr);
}

TEST_F(ContactBookRepositoryTest, AMalformedClientFailsItsPageNotTheProcess)
{
    SandboxApi::Fault broken;
    broken.kind = SandboxApi::Fault::Kind::Body;
    broken.path = QStringLiteral("/mini-crm/api/contacts");
    // Well-formed JSON whose only fault is the direction type "fax", which is not a known one. The
    // error must come back through the task as an API failure.
    broken.body = R"({"hydra:totalItems":1,"hydra:member":[{"@id":"/c/1","@type":"Contact","id":1,"projectId":4242,"fullName":"X","contactDirections":[{"id":1,"type":"fax","name":"w","value":"1"}],"organizations":[]}]})";
    sandbox->api().addFault(broken);
    const auto page = runTask(repository->getClientsList({}));
    const auto *error = page.errorAs<ApiException>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message(), u"Unexpected error occurred");
}

} // namespace

// The caller look-up of the call screen reads the same book: a number finds the client one of
// whose directions it is, and no other.
TEST_F(ContactBookRepositoryTest, TheCallerLookUpFindsTheClientOfExactlyThatNumber)
{
    // The look-up does not sign in by itself: it is handed the token that this call stores with
    // the user.
    ASSERT_TRUE(runTask(repository->getAccess()).value);
    const User user = *users->getUser();
    MiniCrmCallerDataProvider lookUp(std::make_unique<ApiClient>());
    // The fourth number is the first one without its last digit, so a look-up by prefix or
    // substring would wrongly return Andriy.
    const struct
    {
        const char *number;
        const char *name; // empty: nobody
    } cases[] = {
        {"380501112233", "Andriy Far End"},
        {"380672223344", "Maria Tone"},
        {"380500000003", "Ivan Five Phones"},
        {"38050111223", ""}, // a part of a number is no match
        {"380999999999", ""},
    };
    for (const auto &c : cases) {
        const auto found = runTask(lookUp.getCallerDataFromMiniCRM(
            user.miniCrmAccess->token, QStringLiteral("4242"), QString::fromLatin1(c.number),
            std::nullopt));
        // Finding nobody is a normal answer: the look-up still gives a value, only without a
        // client name, which value_or turns into an empty text for the comparison.
        ASSERT_TRUE(found.value) << c.number;
        EXPECT_EQ(found.value->getClientName().value_or(QString()), QString::fromUtf8(c.name))
            << c.number;
    }
}
