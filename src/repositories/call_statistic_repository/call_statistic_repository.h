#pragma once

#include "api_data_providers/call_statistic_data_provider.h"
#include "store_data_providers/user_data_provider.h"

#include <QCoro/QCoroTask>
#include <memory>

// Reports the signed-in user's SIP login and account for the service's call statistics. Sent on
// reconnection and with the project-status check, never per call; the caller does not retry.
class CallStatisticRepository final
{
public:
    CallStatisticRepository(std::unique_ptr<CallStatisticDataProvider> api,
                            std::shared_ptr<UserDataProvider> users);

    // True when the service took the report. Fails before any request without a stored user;
    // a failed request reaches the caller as its ApiException.
    QCoro::Task<bool> setTPXCallStatisticRedis();

private:
    std::unique_ptr<CallStatisticDataProvider> m_api;
    std::shared_ptr<UserDataProvider> m_users;
};
