#pragma once

#include "call/crm_call_data.h"
#include "crm/vantrel_info.h"
#include "settings/vantrel_settings.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// What the CRM card and the visitor-insight panel ask of the service (see
// VantrelInfoRepository). The tasks throw ApiExceptions.
class VantrelInfoLookup
{
public:
    virtual ~VantrelInfoLookup() = default;
    virtual QCoro::Task<CRMCallData> getCallerDataFromCRM(QString number,
                                                          std::optional<QString> id,
                                                          std::optional<QString> leadId,
                                                          std::optional<QString> externalId) = 0;
    virtual QCoro::Task<VantrelInfo> getTPXVantrelInfo(QString clientId) = 0;
    // The visitor-insight settings of the stored settings (the defaults when none are stored).
    [[nodiscard]] virtual VantrelSettings getVantrelSettings() const = 0;
};
