#pragma once

#include "api_data_providers/kmo_api_data_provider.h"
#include "store_data_providers/user_data_provider.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

// The signed-in person: the shared user store and the availability report to the service.
class UserRepository final
{
public:
    UserRepository(std::shared_ptr<UserDataProvider> users,
                   std::unique_ptr<KMOAPIDataProvider> api);

    // The stored user, at once.
    [[nodiscard]] std::optional<User> getUser() const;
    // Stores the user; completes without waiting for the disk.
    QCoro::Task<> setUser(User user);
    // Reports whether the stored user takes calls ("kmoOffline" unless online). Fails at once
    // without a stored user; a failed report is logged here and goes no further. Callers do not
    // wait for it.
    QCoro::Task<> sendKmoSipStatus();

private:
    std::shared_ptr<UserDataProvider> m_users;
    std::unique_ptr<KMOAPIDataProvider> m_api;
};
