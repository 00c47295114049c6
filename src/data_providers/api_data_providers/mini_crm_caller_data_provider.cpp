/*
 * Looks up who is calling in the CRM. login trades the user's id and API token for a bearer token,
 * which the caller passes to getCallerDataFromMiniCRM; the token is not stored in a member. The
 * lookup fetches one contact by id or searches by phone number, and both ways end in a
 * CRMCallData.
 */
#include "mini_crm_caller_data_provider.h"

#include "api_url.h"
#include "error_response.h"
#include "json/json_fields.h"
#include "json/json_type_error.h"
#include "vantrel_info_api_data_provider.h"

#include <QRegularExpression>

namespace {

// The message must be text: any other type except null makes requireString throw its own error
// instead of an ErrorResponse.
void throwIfMessage(const nlohmann::ordered_json &body)
{
    if (body.is_object() && body.contains("message") && !body["message"].is_null())
        throw ErrorResponse(jsonfields::requireString(body, "message"));
}

} // namespace

QCoro::Task<QString> MiniCrmCallerDataProvider::login(QString userId, QString apiToken)
{
    const QString where = QStringLiteral("MiniCrmAPIDataProvider:login");
    appLogs->d(where);
    try {
        Json body = Json::object();
        body["id"] = userId.toStdString();
        body["apitoken"] = apiToken.toStdString();
        const ApiResponse response
            = co_await client().post(apiUrl(QStringLiteral("/mini-crm/api/login")), std::move(body));
        // Status first, then the service's message, then the shape: each check would hide the more
        // telling error of the one before it if it ran earlier.
        response.throwIfError();
        throwIfMessage(response.data());
        jsonfields::requireObject(response.data(), "login answer");
        co_return jsonfields::requireString(response.data(), "token");
    } catch (...) {
        rethrowAsApiException(where);
    }
}

// With an id the number is not used at all; without one the number is the search key.
QCoro::Task<CRMCallData> MiniCrmCallerDataProvider::getCallerDataFromMiniCRM(
    QString token, QString projectId, QString number, std::optional<QString> id)
{
    const QString where = QStringLiteral("MiniCrmAPIDataProvider:getCallerDataFromMiniCRM");
    appLogs->d(where);
    try {
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        QString url;
        if (id) {
            // The id becomes part of the path, so it is checked before the address is built and
            // before any header changes.
            if (!digits.match(*id).hasMatch())
                throw JsonTypeError(QStringLiteral("mini-CRM contact id is not a number"));
            url = apiUrl(u"/mini-crm/api/contacts/" + *id);
        } else {
            url = apiUrl(QStringLiteral("/mini-crm/api/contacts"),
                         {{QStringLiteral("contactDirections.value"),
                           VantrelInfoAPIDataProvider::numberToSend(number)}});
        }
        client().setHeaders({{QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()},
                             {QByteArrayLiteral("x-project-id"), projectId.toUtf8()}});
        const ApiResponse response = co_await client().get(url);
        response.throwIfError();
        const Json &data = response.data();
        throwIfMessage(data);
        jsonfields::requireObject(data, "mini-CRM answer");
        // A request by id answers with the contact itself, so the list members read below do not
        // exist in it.
        if (id)
            co_return CRMCallData::fromJson(data);
        // Nobody found is a normal outcome and gives data built from an empty object. An answer
        // without a total goes on to the member checks.
        if (const Json *total = jsonfields::find(data, "hydra:totalItems");
            total && *total == 0)
            co_return CRMCallData::fromJson(Json::object());
        const Json &members = jsonfields::requireMember(data, "hydra:member");
        // Also guards front(), which is undefined on an empty array. A total of 2 with no members
        // ends here.
        if (!members.is_array() || members.empty())
            throw JsonTypeError(QStringLiteral("mini-CRM answer without members"));
        // Several contacts can share a number; the first in the service's order is taken and the
        // others are ignored.
        co_return CRMCallData::fromJson(members.front());
    } catch (...) {
        rethrowAsApiException(where);
    }
}
