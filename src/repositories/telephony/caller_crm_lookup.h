#pragma once

#include "call/crm_call_data.h"

#include <QCoro/QCoroTask>
#include <QString>

// The CRM's data on a caller, looked up when a call rings. Throws on failure.
class CallerCrmLookup
{
public:
    virtual ~CallerCrmLookup() = default;
    virtual QCoro::Task<CRMCallData> getCallerDataFromCRM(QString number) = 0;
};
