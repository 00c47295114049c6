#pragma once

#include "api_data_providers/staff_data_providers.h"
#include "cache/callback_cache.h"
#include "contact_book/contact_book.h"
#include "mini_crm/mini_crm_repository.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

// The contact book of the signed-in account: the staff and departments from the staff directory
// and the mini-CRM clients page by page. One book is cached for 5 seconds together with the search
// and page it was fetched for; a read of another search or page fetches its own book.
class ContactBookRepository final : public MiniCrmRepository
{
public:
    // clock: what the cache and the token's life read as now (tests); the system clock when empty.
    ContactBookRepository(std::shared_ptr<UserDataProvider> users,
                          std::unique_ptr<EmployeesAPIDataProvider> employees,
                          std::unique_ptr<DepartmentsDataProvider> departments,
                          std::unique_ptr<MiniCrmAPIDataProvider> miniCrm, CacheClock clock = {});
    ~ContactBookRepository() override;

    // A new book fetched now: departments, employees (each unless given), then the clients page;
    // with currentClientsData the new page is appended to its clients.
    QCoro::Task<ContactBook>
    getContactBookData(QString search = {}, qint64 page = 1,
                       std::optional<ClientsData> currentClientsData = std::nullopt,
                       std::optional<QList<Department>> departmentsFromStore = std::nullopt,
                       std::optional<QList<Employee>> employeesFromStore = std::nullopt);
    // The cached book of this search and page when there is one (older than 5 s: refreshed in the
    // background, the new book handed to onDeferredDone), else a book fetched now.
    QCoro::Task<ContactBook>
    getCachedContactBookData(QString search = {}, qint64 page = 1,
                             std::optional<ClientsData> currentClientsData = std::nullopt,
                             CacheCallback<ContactBook> onDeferredDone = {});
    // Deletes the client; the cached book, which still lists it, is dropped.
    QCoro::Task<bool> removeClientContact(qint64 id);
    // Releases the cached book (end of the signed-in period); the repository stays usable.
    QCoro::Task<> dispose();

    struct CachedBook
    {
        QString search;
        qint64 page = 1;
        ContactBook book;
        friend bool operator==(const CachedBook &, const CachedBook &) = default;
    };
    [[nodiscard]] const CallbackCache<CachedBook> &cache() const { return m_cache; }

private:
    QCoro::Task<CachedBook> fetchKeyed(QString search, qint64 page,
                                       std::optional<ClientsData> currentClientsData);
    QCoro::Task<QList<Employee>> _getEmployeesList();
    QCoro::Task<QList<Department>> _getDepartmentsList();
    QCoro::Task<ClientsData> _getClientsList(qint64 page, QString search);

    std::unique_ptr<EmployeesAPIDataProvider> m_employees;
    std::unique_ptr<DepartmentsDataProvider> m_departments;
    CallbackCache<CachedBook> m_cache;
};
