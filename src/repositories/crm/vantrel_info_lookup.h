#pragma once

#include "call/crm_call_data.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// The CRM card's look-up of a caller (see VantrelInfoRepository). Throws ApiExceptions.
class VantrelInfoLookup
{
public:
    virtual ~VantrelInfoLookup() = default;
    virtual QCoro::Task<CRMCallData> getCallerDataFromCRM(QString number,
                                                          std::optional<QString> id,
                                                          std::optional<QString> leadId,
                                                          std::optional<QString> externalId) = 0;
};
