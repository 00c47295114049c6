#pragma once

#include "api_data_provider.h"
#include "mini_crm/client.h"
#include "mini_crm/mini_crm_access.h"
#include "mini_crm/text_field_data.h"
#include "user/user.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <functional>
#include <optional>

// The transport of the service's own CRM: JSON-LD requests under "/mini-crm/api". The bearer
// token and the project id are set as headers of this provider's own client before each client
// request and stay on it; a save also sets "Content-Type: application/ld+json", which then goes
// with every later request of this provider. Every failure reaches the caller as a member of the
// ApiException family; a completed answer with a "message" member is the service's ErrorResponse.
class MiniCrmAPIDataProvider : public APIDataProvider
{
public:
    // now: the local time the token's life is counted from (tests); the system clock when empty.
    explicit MiniCrmAPIDataProvider(std::unique_ptr<ApiClient> client,
                                    std::function<QDateTime()> now = {});

    // POST "/login": a token that lapses 3600 s after the answer.
    QCoro::Task<MiniCrmAccess> getAccess(QString userId, QString apiToken);
    // GET "/contacts": one page of at most 50 clients matching search (all when empty).
    QCoro::Task<ClientsData> getClientsList(qint64 page, QString search, User user);
    QCoro::Task<Client> getClientById(QString id, User user);
    // POST "/contacts" without id, else PUT "/contacts/<id>"; the answer is the saved client.
    QCoro::Task<Client> saveClient(User user, QList<std::optional<TextFieldData>> drafts,
                                   std::optional<qint64> id, QString fullName);
    // DELETE "/contacts/<id>"; only a failed status counts.
    QCoro::Task<> removeClientContact(User user, qint64 id);

    static constexpr int itemsPerPage = 50;

protected:
    // Sets the bearer token and the project id of user on this provider's client.
    void setAuthHeaders(const User &user);
    // Throws ErrorResponse when a completed answer carries a "message" that is not null.
    static void throwIfMessage(const Json &body);
    [[nodiscard]] QString url(const QString &path) const;

private:
    std::function<QDateTime()> m_now;
};
