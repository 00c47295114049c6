#pragma once

#include "api_data_provider.h"
#include "call_history/missed_call.h"
#include "call_history/my_call.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// The two lists of the call history: the user's own calls (the service's call list filtered by
// the extension number) and the missed calls that still need attention.
//
// Every failure reaches the caller as a member of the ApiException family, logged under the
// method's name. A record that cannot be read (a member missing or of another type) is left out
// with a warning in the log; the rest of its list stays.
class CallHistoryDataProvider final : public APIDataProvider
{
public:
    using APIDataProvider::APIDataProvider;

    // GET "/calls/list" from the date periodInDays × 24 hours ago, at most callsLimit calls, the
    // newest first. periodInDays and callsLimit must be decimal integers.
    QCoro::Task<QList<MyCall>> getMyCallList(QString periodInDays, QString callsLimit,
                                             QString extensionNumber, QString kongAuthKey);
    // "getDataForMissedCallsForTPX" on "/json-rpc/external" for the local days from
    // periodInDays - 1 days ago to the end of today. Sets the "apikey" header on this provider's
    // client first; it stays for every later request of the provider.
    QCoro::Task<QList<MissedCall>> getMissedCallList(QString periodInDays, QString callsLimit,
                                                     qint64 projectId, qint64 userId,
                                                     QString kongAuthKey);
};
