#pragma once

#include "api_data_provider.h"

#include <QCoro/QCoroTask>
#include <QString>

// The call statistics report: tells the service which SIP login of which account this
// application works with. It carries no calls.
class CallStatisticDataProvider final : public APIDataProvider
{
public:
    using APIDataProvider::APIDataProvider;

    // "setTellafonCallStatisticsRedis" with the login, the account id as text and the mark of this
    // application. True exactly when the answer's "result" is the text "OK"; a service "error"
    // member gives false, an error status throws its ApiException.
    QCoro::Task<bool> setTPXCallStatisticRedis(QString sip, QString projectId);
};
