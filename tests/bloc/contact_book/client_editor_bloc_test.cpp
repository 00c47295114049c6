/*
 * Tests the client editor's bloc against the mini-CRM of a running sandbox, from loading a client
 * through adding and removing phones or emails to saving. Each test creates the bloc for a client
 * id, or for none when the client is new, and feeds it events through send, which returns once the
 * handlers are idle. The resulting state variant tells the outcome: loading, loaded, saved or
 * error. Edits live in the loaded state until a save event carries them to the service.
 */
#include "await_sync.h"
#include "contact_book/client_editor_bloc.h"
#include "log_capture.h"
#include "memory_local_storage.h"
#include "mini_crm/mini_crm_repository.h"
#include "net/app_internet_connection_checker.h"
#include "sandbox.h"
#include "sandbox_api.h"
#include "sandbox_fixture.h"
#include "seeded_user.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The client editor's state holder over the real sandbox's mini-CRM.
class ClientEditorBlocTest : public SandboxTest
{
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        appInternetChecker.reset();
        storage = std::make_shared<MemoryLocalStorage>();
        users = std::make_shared<UserDataProvider>(storage);
        User user = seededUser(sandbox->api());
        // The seeded user gets a token here before it is stored, since the repository takes its
        // user from this provider.
        user.apiToken = QStringLiteral("test-crm-token");
        users->setUser(user);
        repository = std::make_unique<MiniCrmRepository>(
            users, std::make_unique<MiniCrmAPIDataProvider>(std::make_unique<ApiClient>()));
    }
    void TearDown() override
    {
        // A test may never create a bloc or may have closed it already, so both are checked before
        // closing. The bloc goes before the repository, which it was given by reference.
        if (bloc && !bloc->isClosed())
            awaitSync(bloc->close(), 5000);
        bloc.reset();
        repository.reset();
        appInternetChecker.reset();
        SandboxTest::TearDown();
    }
    void create(std::optional<qint64> id)
    {
        // A test can call create() again to start over, so the earlier bloc is closed before the
        // assignment destroys it.
        if (bloc && !bloc->isClosed())
            awaitSync(bloc->close(), 5000);
        bloc = createBloc<ContactPageClientActionBloc>(id, *repository);
    }
    void send(ContactPageClientActionEvent event)
    {
        bloc->add(std::move(event));
        // Handling one event can queue more work, and a zero count can also mean that a handler
        // has not started, so events are pumped and the count is checked three times.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
            // A failure here returns from send() only, so tests check the state again themselves
            // after sending.
            ASSERT_TRUE(QTest::qWaitFor([&] { return bloc->runningHandlers() == 0; }, 15000));
        }
    }
    [[nodiscard]] const ContactPageClientActionLoadedState *loaded() const
    {
        // Null in any state but the loaded one. The pointer leads into the current state, so fetch
        // it again after every send().
        return std::get_if<ContactPageClientActionLoadedState>(&bloc->state());
    }

    std::shared_ptr<MemoryLocalStorage> storage;
    std::shared_ptr<UserDataProvider> users;
    std::unique_ptr<MiniCrmRepository> repository;
    std::unique_ptr<ContactPageClientActionBloc> bloc;
};

// One client of the sandbox with the number of phones expected after one more is added, and
// whether the page should show its alert.
struct AddRow
{
    const char *name;
    qint64 clientId;
    int phonesAfter;
    bool alert;
};

class AddNumberTest : public ClientEditorBlocTest, public ::testing::WithParamInterface<AddRow>
{};

TEST_P(AddNumberTest, AppendsTheNumberUnlessFivePhonesAreThere)
{
    create(GetParam().clientId);
    // The third field carries the number to add as part of the load, so the client is read from
    // the service and extended in one event.
    send(ContactPageClientActionLoadEvent{
        false, std::nullopt,
        ClientContact::makeNew(ClientContactType::phone, QStringLiteral("380991234567"))});
    ASSERT_TRUE(loaded());
    EXPECT_EQ(loaded()->client.contactDirections.phones.size(), GetParam().phonesAfter);
    EXPECT_EQ(loaded()->isSnackBarAlert, GetParam().alert);
}

// Client 2 has one phone, so the load ends with 1 + 1 = 2 and no alert. Client 4 already has five,
// so the new number is left out, the count stays 5 and the alert is set.
INSTANTIATE_TEST_SUITE_P(Rows, AddNumberTest,
                         ::testing::Values(AddRow{"OnePhone", 2, 2, false},
                                           AddRow{"FivePhones", 4, 5, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ClientEditorBlocTest, EditsOutsideTheLoadedStateAreDroppedAndANewClientIgnoresReloads)
{
    // Without an id there is nothing to read from the service, so the bloc stays in its loading
    // state until a load event brings a client.
    create(std::nullopt);
    send(ContactPageClientActionAddNewDirectionEvent{ClientContact::makeNew(ClientContactType::email)});
    send(ContactPageClientActionDisabledSaveBtnEvent{false});
    EXPECT_TRUE(std::holds_alternative<ContactPageClientActionLoadingState>(bloc->state()));
    // No client and no id: a reload changes nothing.
    send(ContactPageClientActionLoadEvent{true, std::nullopt, std::nullopt});
    EXPECT_TRUE(std::holds_alternative<ContactPageClientActionLoadingState>(bloc->state()));

    const Client draft = Client::newClientFromTemplate(
        ClientContact::makeNew(ClientContactType::phone, QStringLiteral("380931112233")), {},
        std::nullopt, 4242);
    // The draft travels inside the event, which is how a client that is not stored yet reaches the
    // loaded state.
    send(ContactPageClientActionLoadEvent{true, draft, std::nullopt});
    ASSERT_TRUE(loaded());
    const ClientContact mail = ClientContact::makeNew(ClientContactType::email);
    send(ContactPageClientActionAddNewDirectionEvent{mail});
    EXPECT_EQ(loaded()->client.contactDirections.emails.size(), 1);
    // The direction is found by its id together with its type, so the id of the contact added
    // above is needed here.
    send(ContactPageClientActionRemoveDirectionEvent{mail.id, ClientContactType::email});
    EXPECT_TRUE(loaded()->client.contactDirections.emails.isEmpty());
    send(ContactPageClientActionDisabledSaveBtnEvent{false});
    EXPECT_FALSE(loaded()->isDisabledSaveBtn);
    // Returning connectivity would reload an existing client; for this one the page must keep what
    // it has. The event sent next also gives any reload the time to run.
    bloc->onInternetOnline();
    send(ContactPageClientActionDisabledSaveBtnEvent{false});
    ASSERT_TRUE(loaded());
    // The email was added and removed again, so the client must equal the draft it started from.
    EXPECT_EQ(loaded()->client, draft);
}

TEST_F(ClientEditorBlocTest, AReconnectWhileEditingKeepsTheDirectionsNotSavedYet)
{
    create(2);
    send(ContactPageClientActionLoadEvent{false, std::nullopt, std::nullopt});
    ASSERT_TRUE(loaded());
    const ClientContact added
        = ClientContact::makeNew(ClientContactType::email, QStringLiteral("maria@tone.test"));
    send(ContactPageClientActionAddNewDirectionEvent{added});
    // Connectivity returns: the client is read again, the added direction stays on the page.
    bloc->onInternetOnline();
    // Sent mainly to drain the queue: send() waits until the reload started by onInternetOnline()
    // has finished.
    send(ContactPageClientActionDisabledSaveBtnEvent{true});
    ASSERT_TRUE(loaded());
    ASSERT_EQ(loaded()->client.contactDirections.emails.size(), 1);
    // Comparing ids shows that this is the very direction added before the reload, not another
    // email read from the service.
    EXPECT_EQ(loaded()->client.contactDirections.emails.first().id, added.id);
}

TEST_F(ClientEditorBlocTest, SavesTheDraftsAndEndsSaved)
{
    create(2);
    send(ContactPageClientActionLoadEvent{false, std::nullopt, std::nullopt});
    ASSERT_TRUE(loaded());
    // The draft is made from the stored phone and only its text changes, so the save edits an
    // existing contact.
    TextFieldData phone = TextFieldData::fromContact(loaded()->client.contactDirections.phones.first());
    *phone.text = QStringLiteral("380672223300");
    send(ContactPageClientActionSaveEvent{{phone}, loaded()->client.id, QStringLiteral("Maria T.")});
    const auto *saved = std::get_if<ContactPageClientActionSavedState>(&bloc->state());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->client.fullName, QStringLiteral("Maria T."));
    EXPECT_EQ(saved->client.contactDirections.phones.first().value, QStringLiteral("380672223300"));

    // A refused save shows the service's failure.
    create(2);
    send(ContactPageClientActionLoadEvent{false, std::nullopt, std::nullopt});
    // An empty name with no contacts is refused, which must end in an error state that carries a
    // message, not in the saved state.
    send(ContactPageClientActionSaveEvent{{}, 2, QString()});
    const auto *error = std::get_if<ContactPageClientActionErrorState>(&bloc->state());
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->showError);
    EXPECT_FALSE(error->message.isEmpty());
}

} // namespace
