#pragma once

#include "api_data_providers/check_project_status_and_is_kmo_enabled_provider.h"
#include "store_data_providers/user_data_provider.h"

#include <QCoro/QCoroTask>
#include <memory>

// Whether the signed-in person's account and SIP login may keep working.
class CheckProjectStatusAndIsKmoEnabledRepository final
{
public:
    CheckProjectStatusAndIsKmoEnabledRepository(
        std::unique_ptr<CheckProjectStatusAndIsKmoEnabledProvider> api,
        std::shared_ptr<UserDataProvider> users);

    // Asks for the stored user's SIP login and account; fails at once without a stored user.
    QCoro::Task<bool> getProjectStatusAndIsKmoEnabled();

private:
    std::unique_ptr<CheckProjectStatusAndIsKmoEnabledProvider> m_api;
    std::shared_ptr<UserDataProvider> m_users;
};
