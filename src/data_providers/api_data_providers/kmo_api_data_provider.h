#pragma once

#include "api_data_provider.h"

#include <QCoro/QCoroTask>
#include <QString>

// The availability report: tells the service whether the person takes calls on a SIP login.
class KMOAPIDataProvider final : public APIDataProvider
{
public:
    using APIDataProvider::APIDataProvider;

    // "catchKmoSipStatus" with "kmoOffline" = !online; the answer's "result" must be a bool.
    QCoro::Task<bool> setKmoSipStatus(QString projectId, QString sip, bool online);
};
