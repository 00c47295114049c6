#pragma once

#include "api_data_provider.h"
#include "power_dialer/power_dialer.h"
#include "user/user.h"

#include <QCoro/QCoroTask>

// The next campaign row the service has for the signed-in person.
class PowerDialerAPIDataProvider final : public APIDataProvider
{
public:
    using APIDataProvider::APIDataProvider;

    // GET "/power-dialer/campaign-rows/staffs/<staffId>". Sets "x-project-id" (the account id)
    // and "auth-key" on this provider's client first; they stay for its later requests. Every
    // failure (transport, error status, an answer that is not a row) is logged and reaches the
    // caller as a member of the ApiException family.
    QCoro::Task<PowerDialer> getPowerDialerData(User user);
};
