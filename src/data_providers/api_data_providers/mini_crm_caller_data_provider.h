#pragma once

#include "api_data_provider.h"
#include "call/crm_call_data.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// The two mini-CRM requests the caller look-up needs: a bearer token for the account's API token,
// and the contact of a number (or of a contact id) read as the CRM's data on a caller.
class MiniCrmCallerDataProvider final : public APIDataProvider
{
public:
    using APIDataProvider::APIDataProvider;

    // POST "/mini-crm/api/login" {"id": userId, "apitoken": apiToken}; the answer's "token".
    QCoro::Task<QString> login(QString userId, QString apiToken);

    // GET "/mini-crm/api/contacts?contactDirections.value=<number>" (percent-encoded), or
    // "/mini-crm/api/contacts/<id>" when an id is given (digits only, else the look-up fails).
    // An answer with "hydra:totalItems" 0 is an empty record; a "message" is the service's error.
    QCoro::Task<CRMCallData> getCallerDataFromMiniCRM(QString token, QString projectId,
                                                      QString number, std::optional<QString> id);
};
