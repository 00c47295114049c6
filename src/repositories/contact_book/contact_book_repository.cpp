/*
 * Assembles a contact book from three sources and keeps one keyed copy of it in a cache. A cached
 * read goes through the cache only if it is empty or holds the same search and page; otherwise it
 * fetches directly. Both ways end in getContactBookData, which runs its requests one after the
 * other with the stored user's data. Removing a client drops the cached copy.
 */
#include "contact_book_repository.h"

#include "logging/app_logs.h"

#include <chrono>

// The clock is copied into the base and again into the cache; moving it into the base, which is
// initialised first, would leave the cache without it.
ContactBookRepository::ContactBookRepository(std::shared_ptr<UserDataProvider> users,
                                             std::unique_ptr<EmployeesAPIDataProvider> employees,
                                             std::unique_ptr<DepartmentsDataProvider> departments,
                                             std::unique_ptr<MiniCrmAPIDataProvider> miniCrm,
                                             CacheClock clock)
    : MiniCrmRepository(std::move(users), std::move(miniCrm), clock)
    , m_employees(std::move(employees))
    , m_departments(std::move(departments))
    , m_cache(std::chrono::seconds(5), clock)
{}

ContactBookRepository::~ContactBookRepository() = default;

QCoro::Task<QList<Employee>> ContactBookRepository::_getEmployeesList()
{
    appLogs->d(QStringLiteral("ContactBookRepository:_getEmployeesList"));
    const User user = requireUser();
    co_return co_await m_employees->getEmployeesList(user.id, user.tpxSip, user.kongAuthKey,
                                                     user.staffId);
}

QCoro::Task<QList<Department>> ContactBookRepository::_getDepartmentsList()
{
    appLogs->d(QStringLiteral("ContactBookRepository:_getDepartmentsList"));
    const User user = requireUser();
    co_return co_await m_departments->getDepartmentsList(user.id, user.tpxSip, user.kongAuthKey);
}

QCoro::Task<ClientsData> ContactBookRepository::_getClientsList(qint64 page, QString search)
{
    appLogs->d(QStringLiteral("ContactBookRepository: _getClientsList"));
    co_return co_await getClientsPage(page, search);
}

QCoro::Task<ContactBook> ContactBookRepository::getContactBookData(
    QString search, qint64 page, std::optional<ClientsData> currentClientsData,
    std::optional<QList<Department>> departmentsFromStore,
    std::optional<QList<Employee>> employeesFromStore)
{
    appLogs->d(QStringLiteral("ContactBookRepository:getContactBookData"));
    ContactBook book;
    // A given list is used even if it is empty; only nullopt causes a request. If any request
    // throws, the whole book is lost, including the parts already fetched.
    if (departmentsFromStore)
        book.departmentsFromStore = *departmentsFromStore;
    else
        book.departmentsFromStore = co_await _getDepartmentsList();
    if (employeesFromStore)
        book.employeesFromStore = *employeesFromStore;
    else
        book.employeesFromStore = co_await _getEmployeesList();
    ClientsData clients = co_await _getClientsList(page, search);
    // The earlier clients come first and everything else in the result is the new page's: 50 held
    // clients and a page of 20 give 70, in that order.
    if (currentClientsData) {
        QList<Client> joined = currentClientsData->clients;
        joined.append(clients.clients);
        clients.clients = std::move(joined);
    }
    book.clientsData = std::move(clients);
    co_return book;
}

QCoro::Task<ContactBook> ContactBookRepository::getCachedContactBookData(
    QString search, qint64 page, std::optional<ClientsData> currentClientsData,
    CacheCallback<ContactBook> onDeferredDone)
{
    appLogs->d(QStringLiteral("ContactBookRepository:getCachedContactBookData"));
    // The key is compared before asking the cache, so a read of page 2 while page 1 is cached
    // skips the cache altogether.
    const auto cached = m_cache.value();
    // A book of another search or page never stands in for this one.
    if (!cached || (cached->search == search && cached->page == page)) {
        // Not a coroutine itself: the cache may drop this function while the fetch runs.
        auto fetch = [this, search, page, currentClientsData]() {
            return fetchKeyed(search, page, currentClientsData);
        };
        // The cache works with keyed books while the reader expects a plain one, so the key is
        // stripped before the result is passed on.
        CacheCallback<CachedBook> update = [onDeferredDone](const CachedBook &fresh) {
            onDeferredDone(fresh.book);
        };
        const CachedBook answer = co_await m_cache.get(std::move(fetch), std::move(update));
        // Checked again because the cache itself does not compare search and page, and its content
        // may have changed since the first look.
        if (answer.search == search && answer.page == page)
            co_return answer.book;
    }
    // This book is not put in the cache, so the one held there stays for its own search and page.
    co_return co_await getContactBookData(search, page, currentClientsData);
}

QCoro::Task<ContactBookRepository::CachedBook>
ContactBookRepository::fetchKeyed(QString search, qint64 page,
                                  std::optional<ClientsData> currentClientsData)
{
    ContactBook book = co_await getContactBookData(search, page, currentClientsData);
    co_return CachedBook{search, page, std::move(book)};
}

QCoro::Task<bool> ContactBookRepository::removeClientContact(qint64 id)
{
    appLogs->d(QStringLiteral("ContactBookRepository:removeClientContact"));
    co_await removeClient(id);
    // Dropped only after the removal has succeeded: if removeClient throws, the cached book is
    // kept.
    co_await m_cache.dispose();
    co_return true;
}

QCoro::Task<> ContactBookRepository::dispose()
{
    appLogs->d(QStringLiteral("ContactBookRepository:dispose"));
    co_await m_cache.dispose();
}
