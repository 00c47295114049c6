#pragma once

#include "api_data_providers/mini_crm_api_data_provider.h"
#include "mini_crm/client.h"
#include "mini_crm/text_field_data.h"
#include "store_data_providers/user_data_provider.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>

// The service's own CRM for the state holders. The bearer token lives in the stored user
// (miniCrmAccess); every client operation renews it first when less than a whole minute of its
// life is left, and once more when the service refuses the token (revoked or cut short), then
// repeats the request once.
class MiniCrmRepository
{
public:
    using Clock = std::function<QDateTime()>;

    // now: what counts as the local time (tests); the system clock when empty.
    MiniCrmRepository(std::shared_ptr<UserDataProvider> users,
                      std::unique_ptr<MiniCrmAPIDataProvider> api, Clock now = {});
    virtual ~MiniCrmRepository();
    MiniCrmRepository(const MiniCrmRepository &) = delete;
    MiniCrmRepository &operator=(const MiniCrmRepository &) = delete;

    // The stored user with a token that has at least a whole minute of life left.
    QCoro::Task<User> refreshUser();
    // A new token stored into the user; the stored user.
    QCoro::Task<User> refreshAccess();
    QCoro::Task<MiniCrmAccess> getAccess();

    QCoro::Task<ClientsData> getClientsList(QString search);
    QCoro::Task<Client> getClientById(QString id);
    QCoro::Task<Client> saveClient(QList<std::optional<TextFieldData>> drafts,
                                   std::optional<qint64> id, QString fullName);
    QCoro::Task<> removeClient(qint64 id);
    // One page of clients of a search (page numbers from 1).
    QCoro::Task<ClientsData> getClientsPage(qint64 page, QString search);

protected:
    [[nodiscard]] MiniCrmAPIDataProvider &miniCrm() const { return *m_api; }
    [[nodiscard]] const std::shared_ptr<UserDataProvider> &users() const { return m_users; }
    [[nodiscard]] User requireUser() const;

private:
    std::shared_ptr<UserDataProvider> m_users;
    std::unique_ptr<MiniCrmAPIDataProvider> m_api;
    Clock m_now;
};
