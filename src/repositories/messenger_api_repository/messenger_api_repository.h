#pragma once

#include "api_data_providers/messenger_api_data_provider.h"
#include "store_data_providers/user_data_provider.h"

#include <QCoro/QCoroTask>
#include <memory>

// The messaging service for the signed-in manager: adds the stored user's messenger id to each
// request. Keeps nothing; every call reads the stored user again.
class MessengerAPIRepository final
{
public:
    MessengerAPIRepository(std::shared_ptr<UserDataProvider> users,
                           std::unique_ptr<MessengerAPIDataProvider> api);

    // The number of dialogs waiting in the queue. Fails before any request without a stored user
    // or messenger id.
    QCoro::Task<int> getDialogsWithoutManager();
    // The manager's open dialogs (same precondition).
    QCoro::Task<QList<MessengerDialog>> getOpenedDialogsByManager();

private:
    // The stored user's messenger id; throws (not an API failure) when there is none.
    QString _getNexaId() const;

    std::shared_ptr<UserDataProvider> m_users;
    std::unique_ptr<MessengerAPIDataProvider> m_api;
};
