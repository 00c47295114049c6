#pragma once

#include "api_data_provider.h"
#include "call/crm_call_data.h"
#include "crm/vantrel_info.h"

#include <QCoro/QCoroTask>
#include <QString>

// The service's CRM bridge ("/kmo-pi/api/start") and its visitor analytics. The "apikey"
// header set here stays on this provider's client for its later requests.
class VantrelInfoAPIDataProvider final : public APIDataProvider
{
public:
    using APIDataProvider::APIDataProvider;

    // "getCallerDataFromCRM": callerId is the number to send (a name as it stands, else its
    // digits), or null when leadId or contactId is given. apiKey goes out as "apikey" before the
    // request, so the first look-up of a session is accepted too.
    QCoro::Task<CRMCallData> getCallerDataFromCRM(QString projectId, QString number,
                                                  QString leadId, QString contactId,
                                                  QString apiKey);

    // "getTpxVantrelData" on "/tpx-analytics/api_v2" with "apikey" = apiKey (kept on the
    // client). The service's "no data" answer (code 32404) is the empty summary.
    QCoro::Task<VantrelInfo> getTPXVantrelInfoData(QString projectId, QString clientId,
                                                   QString period, QString limit, QString apiKey);

    // The number a look-up sends: a text with a Latin or Cyrillic letter as it stands, any other
    // its digits (of the part between the first two "*" when there is a "*").
    static QString numberToSend(const QString &number);
};
