/*
 * Tests the contact book's bloc against a running sandbox: loading, searching, filtering, paging,
 * deleting a client and recovering from a failed load. Events go through send, which waits until
 * the bloc is idle, and the checks then read the loaded state, the captured log or the sandbox's
 * list of requests. The repository caches the book and takes its time from the fixture's now, so a
 * test makes the cache stale by moving that value. A stale book is shown at first and later
 * replaced by a deferred update event, which needs an extra wait.
 */
#include "api_data_providers/kmo_api_data_provider.h"
#include "await_sync.h"
#include "contact_book/contact_book_bloc.h"
#include "contact_book/contact_book_repository.h"
#include "log_capture.h"
#include "memory_local_storage.h"
#include "net/app_internet_connection_checker.h"
#include "sandbox.h"
#include "sandbox_api.h"
#include "sandbox_fixture.h"
#include "seeded_user.h"
#include "user_repository/user_repository.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// One contact book view's state holder over the real sandbox, with a clock for the book cache
// that the test moves.
class ContactBookBlocTest : public SandboxTest
{
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        appInternetChecker.reset();
        storage = std::make_shared<MemoryLocalStorage>();
        users = std::make_shared<UserDataProvider>(storage);
        User user = seededUser(sandbox->api());
        // Set before the user is stored, because both repositories read their user from this
        // provider.
        user.apiToken = QStringLiteral("test-crm-token");
        users->setUser(user);
        userRepository = std::make_unique<UserRepository>(
            users, std::make_unique<KMOAPIDataProvider>(std::make_unique<ApiClient>()));
        // Staff, departments and clients come from three separate providers, and the clock lambda
        // is what lets a test age the cached book.
        repository = std::make_unique<ContactBookRepository>(
            users, std::make_unique<EmployeesAPIDataProvider>(std::make_unique<ApiClient>()),
            std::make_unique<DepartmentsDataProvider>(std::make_unique<ApiClient>()),
            std::make_unique<MiniCrmAPIDataProvider>(std::make_unique<ApiClient>()),
            [this] { return now; });
        // Only created here and not loaded: each test sends its own first event, so it can also
        // check what happens before any load.
        bloc = createBloc<ContactBookBloc>(*userRepository, *repository);
    }
    void TearDown() override
    {
        // The bloc holds both repositories by reference, so it is closed and destroyed before they
        // are.
        if (bloc && !bloc->isClosed())
            awaitSync(bloc->close(), 5000);
        bloc.reset();
        repository.reset();
        appInternetChecker.reset();
        SandboxTest::TearDown();
    }
    void settle()
    {
        // Several rounds are needed because a filter or search handler can queue a further load
        // event, which starts only after the first handler has ended.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
            EXPECT_TRUE(QTest::qWaitFor([&] { return bloc->runningHandlers() == 0; }, 15000));
        }
    }
    void send(ContactBookEvent event)
    {
        bloc->add(std::move(event));
        settle();
    }
    [[nodiscard]] const ContactBookLoadedState &loaded() const
    {
        // Stands in when nothing is loaded, so a failed check reports wrong values and does not
        // read through a null pointer.
        static const ContactBookLoadedState none;
        return bloc->loaded() ? *bloc->loaded() : none;
    }
    [[nodiscard]] int loads() const
    {
        // Counts handled load events by their log line, so loads answered from the cache are
        // included, unlike in a count of requests.
        return int(logs.messages().count(QStringLiteral("ContactBookBloc:_onContactBookLoadEvent")));
    }
    [[nodiscard]] int clientRequests() const
    {
        int n = 0;
        for (const auto &r : sandbox->api().requests())
            n += r.method == "GET" && r.path == u"/mini-crm/api/contacts";
        return n;
    }

    // Declared first, so it captures from before the bloc exists until after it is gone.
    LogCapture logs;
    QDateTime now = QDateTime::currentDateTime();
    std::shared_ptr<MemoryLocalStorage> storage;
    std::shared_ptr<UserDataProvider> users;
    std::unique_ptr<UserRepository> userRepository;
    std::unique_ptr<ContactBookRepository> repository;
    std::unique_ptr<ContactBookBloc> bloc;
};

TEST_F(ContactBookBlocTest, TheFirstLoadShowsOnlyOnlineStaffWithoutFilters)
{
    send(ContactBookLoadEvent{});
    ASSERT_TRUE(bloc->loaded());
    EXPECT_TRUE(loaded().onlyOnline);
    EXPECT_TRUE(loaded().onlyDepartments.isEmpty());
    EXPECT_EQ(loaded().search, QString());
    EXPECT_EQ(loaded().extensionNumber, u"101");
    EXPECT_EQ(loaded().host, u"alpha.test");
    EXPECT_EQ(loaded().contactBook.clientsData.clients.size(), 50);
    // The filter does not shrink the stored book; it is applied when staff are read. With
    // onlyOnline true this gives 5 people, and with false the department test gets 9.
    EXPECT_EQ(loaded().contactBook.getEmployees({}, loaded().onlyOnline).size(), 5);
}

TEST_F(ContactBookBlocTest, SearchesOutsideTheLoadedStateFollowTheirRules)
{
    // Nothing loaded yet: the narrowing search is dropped, the clients search loads directly.
    send(ContactBookSearchEvent{QStringLiteral("Maria")});
    // The narrowing search works on a book that is already there, so without one it leaves the
    // state unloaded.
    EXPECT_FALSE(bloc->loaded());
    // This search asks the service for matching clients, so it needs no earlier load and brings
    // the bloc to the loaded state itself.
    send(ContactBookClientsSearchEvent{QStringLiteral("Maria Tone")});
    ASSERT_TRUE(bloc->loaded());
    ASSERT_EQ(loaded().contactBook.clientsData.clients.size(), 1);
    EXPECT_EQ(loaded().search, u"Maria Tone");

    // Loaded: a search shows at once and reloads with the new search.
    send(ContactBookClientsSearchEvent{QStringLiteral("Andriy Far")});
    EXPECT_EQ(loaded().search, u"Andriy Far");
    ASSERT_EQ(loaded().contactBook.clientsData.clients.size(), 1);
    EXPECT_EQ(loaded().contactBook.clientsData.clients.first().fullName, u"Andriy Far End");
}

TEST_F(ContactBookBlocTest, TickingAndUntickingADepartmentReloadsTwiceAndLeavesNoFilter)
{
    send(ContactBookLoadEvent{});
    // Taken after the first load, so the difference counts only the loads caused by the two filter
    // events.
    const int before = loads();
    send(ContactBookAddDepartmentFilterEvent{QStringLiteral("2")});
    EXPECT_EQ(loaded().onlyDepartments, QSet<QString>{QStringLiteral("2")});
    send(ContactBookRemoveDepartmentFilterEvent{QStringLiteral("2")});
    EXPECT_TRUE(loaded().onlyDepartments.isEmpty());
    EXPECT_EQ(loads(), before + 2);
    send(ContactBookOnlineFilterEvent{false});
    EXPECT_FALSE(loaded().onlyOnline);
    EXPECT_EQ(loaded().contactBook.getEmployees({}, false).size(), 9);
}

TEST_F(ContactBookBlocTest, AStaleBookIsReplacedByTheDeferredRefreshKeepingTheFilters)
{
    send(ContactBookLoadEvent{});
    // Moves a filter away from its initial value of true, so the check at the end can tell a kept
    // filter from a reset one.
    send(ContactBookOnlineFilterEvent{false});
    // The service's book changes; after 5 s the cache refreshes in the background.
    SandboxHttpRequest off;
    off.method = "POST";
    off.path = QStringLiteral("/control/staff/status");
    off.body = R"({"staffId":"601","online":false})";
    sandbox->api().control("POST", off.path)(off);
    // Six seconds is just past the five-second life of the cache, so the next load answers with
    // the old book and starts a refresh.
    now = now.addSecs(6);
    send(ContactBookLoadEvent{});
    // An idle bloc is not enough here, because the refresh runs in the repository; only the log
    // line shows that its result has come back as an event.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QCoreApplication::processEvents();
            return bloc->runningHandlers() == 0
                   && logs.messages().contains(QStringLiteral("ContactBookBloc:_onContactBookDeferredUpdateEvent"));
        },
        10000));
    settle();
    EXPECT_FALSE(loaded().onlyOnline);
    // Reads the stored list and not the filtered one, so the person switched off above is still
    // there to be checked.
    EXPECT_EQ(loaded().contactBook.employeesFromStore[1].status, EmployeeStatus::offline);
}

TEST_F(ContactBookBlocTest, AFurtherPageIsAppendedWithoutTheCache)
{
    send(ContactBookLoadEvent{});
    // A copy, because the load below replaces the state that this book was read from.
    const ContactBook book = loaded().contactBook;
    const int staffBefore = int(sandbox->api().requests().size());
    // The event carries the clients so far along with the departments and staff already known, so
    // only the next page is requested: 50 + 50 = 100 clients for a single request.
    send(ContactBookLoadEvent{false, book.clientsData.nextPage, book.clientsData,
                              book.departmentsFromStore, book.employeesFromStore});
    EXPECT_EQ(loaded().contactBook.clientsData.clients.size(), 100);
    EXPECT_EQ(loaded().contactBook.clientsData.currentPage, 2);
    EXPECT_EQ(int(sandbox->api().requests().size()), staffBefore + 1);
}

TEST_F(ContactBookBlocTest, DeletingAClientReloadsFromTheFirstPageWithTheInitialFilters)
{
    send(ContactBookLoadEvent{});
    send(ContactBookOnlineFilterEvent{false});
    send(ContactBookClientsSearchEvent{QStringLiteral("Maria Tone")});
    // Copied out before the removal, since the reload replaces the state that holds this client.
    const qint64 id = *loaded().contactBook.clientsData.clients.first().id;
    send(ContactBookMiniCrmRemoveContactEvent{id});
    ASSERT_TRUE(bloc->loaded());
    // The online filter was switched off and a search was set before the delete, so both values
    // show that the reload went back to the initial filters.
    EXPECT_TRUE(loaded().onlyOnline);
    EXPECT_EQ(loaded().search, QString());
    EXPECT_EQ(loaded().contactBook.clientsData.totalItems, 10003);
    for (const Client &c : loaded().contactBook.clientsData.clients)
        EXPECT_NE(c.id, id);
}

TEST_F(ContactBookBlocTest, AFailedLoadShowsItsTextAndReturningConnectivityReloads)
{
    // Refused before the first load, so there is no cached book to fall back on and the failure
    // reaches the state.
    sandbox->setHttpsRefusing(true);
    send(ContactBookLoadEvent{});
    const auto *error = std::get_if<ContactBookErrorState>(&bloc->state());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, u"No internet connection");

    // A deferred book is not shown over the error.
    send(ContactBookDeferredUpdateEvent{ContactBook{}});
    EXPECT_TRUE(std::holds_alternative<ContactBookErrorState>(bloc->state()));

    // The service must answer again before connectivity is reported, because the report starts the
    // reload at once.
    sandbox->setHttpsRefusing(false);
    bloc->onInternetOnline();
    // onInternetOnline() is called directly and not through send(), so the test has to wait for
    // the reload itself.
    settle();
    EXPECT_TRUE(bloc->loaded());
}

} // namespace
