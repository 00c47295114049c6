#pragma once

#include "call/crm_call_data.h"
#include "user/user.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// What the caller look-up needs of the mini-CRM: the signed-in user with a fresh mini-CRM token,
// and the contact of a number (or of a contact id). Both throw on failure.
class MiniCrmCallerLookup
{
public:
    virtual ~MiniCrmCallerLookup() = default;
    virtual QCoro::Task<User> refreshUser() = 0;
    virtual QCoro::Task<CRMCallData> getCallerDataFromMiniCRM(User user, QString number,
                                                              std::optional<QString> id) = 0;
};
