#pragma once

#include "api_data_providers/power_dialer_api_data_provider.h"
#include "store_data_providers/user_data_provider.h"

#include <QCoro/QCoroTask>
#include <memory>

// The power dialer's campaign rows for the stored user.
class PowerDialerRepository
{
public:
    PowerDialerRepository(std::shared_ptr<UserDataProvider> users,
                          std::unique_ptr<PowerDialerAPIDataProvider> api);
    virtual ~PowerDialerRepository() = default;

    // The next row; fails without a stored user, and with the provider's ApiException.
    virtual QCoro::Task<PowerDialer> getPowerDialerData();

private:
    std::shared_ptr<UserDataProvider> m_users;
    // Shared with a running request, which may outlive the repository.
    std::shared_ptr<PowerDialerAPIDataProvider> m_api;
};
