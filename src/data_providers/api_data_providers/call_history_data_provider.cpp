/*
 * Fetches the two call history lists, one with a GET that carries its key in the query, the other
 * with a JSON-RPC POST that carries its key in a header. Both first turn the textual settings into
 * checked integers, then verify the answer's shape and convert it record by record. A record with
 * a type error is logged and skipped, while other failures end the request through
 * rethrowAsApiException().
 */
#include "call_history_data_provider.h"

#include "api_url.h"
#include "helpers/transformer_helper.h"
#include "json_rpc_envelope.h"
#include "logging/app_error.h"
#include "json/json_fields.h"
#include "json/json_type_error.h"

#include <QRegularExpression>

namespace {

// The settings' period and length travel into a request: only a plain decimal integer is taken.
int decimal(const QString &text, const char *what)
{
    // The limit of nine digits keeps the value within int: the largest, 999999999, is below
    // 2147483647, so toInt() cannot overflow. The pattern is static and so is built once.
    static const QRegularExpression pattern(QStringLiteral(R"(^[+-]?[0-9]{1,9}$)"));
    if (!pattern.match(text).hasMatch())
        throw AppError(QString::fromLatin1(what) + u" is not a decimal integer");
    return text.toInt();
}

// The members requested for each call record. A member that MyCall::fromJson comes to need has to
// be listed here as well.
const char *const kMyCallFields
    = "client_id,calldate,caller,dst,disposition,billsec,call_type,client_name,clvr_contact_id";

} // namespace

QCoro::Task<QList<MyCall>> CallHistoryDataProvider::getMyCallList(QString periodInDays,
                                                                  QString callsLimit,
                                                                  QString extensionNumber,
                                                                  QString kongAuthKey)
{
    const QString where = QStringLiteral("CallHistoryDataProvider:getMyCallList");
    try {
        const int days = decimal(periodInDays, "periodInDays");
        // Called only for its check: the result is dropped because the query takes the limit as
        // text. A bad value throws before anything is sent.
        decimal(callsLimit, "callsLimit");
        // Every value is percent-encoded: an extension number or key from the account cannot add
        // members to the query. The service decodes them to the same values.
        const QString url
            = apiUrl(QStringLiteral("/calls/list"),
                     {{QStringLiteral("from"), getDateFrom(days)},
                      {QStringLiteral("filters"), u"employee_number=" + extensionNumber},
                      {QStringLiteral("auth-key"), kongAuthKey},
                      {QStringLiteral("fields"), QString::fromLatin1(kMyCallFields)},
                      {QStringLiteral("limit"), callsLimit},
                      {QStringLiteral("order"), QStringLiteral("calldate desc")}});
        const ApiResponse response = co_await client().get(url);
        response.throwIfError();
        const Json &data = response.data();
        throwIfServiceError(data);
        // Here the body itself must be the array, whereas getMissedCallList() looks for it under
        // "result". The service error check comes first, so an error object is reported with its
        // own message and not as a wrong type.
        if (!data.is_array())
            throw JsonTypeError(QStringLiteral("the call list is not a JSON list"));
        QList<MyCall> calls;
        calls.reserve(qsizetype(data.size()));
        for (const Json &item : data) {
            // One record the service got wrong costs that record, not the whole history.
            try {
                // Only JsonTypeError is absorbed for a record. Any other exception reaches the
                // outer catch block and fails the whole list.
                calls << MyCall::fromJson(item);
            } catch (const JsonTypeError &error) {
                appLogs->w(where + u": call record skipped", LogError(error));
            }
        }
        co_return calls;
    } catch (...) {
        rethrowAsApiException(where);
    }
}

QCoro::Task<QList<MissedCall>>
CallHistoryDataProvider::getMissedCallList(QString periodInDays, QString callsLimit,
                                           qint64 projectId, qint64 userId, QString kongAuthKey)
{
    const QString where = QStringLiteral("CallHistoryDataProvider:getMissedCallList");
    try {
        // The header is set before the settings are parsed, so a call rejected for a bad period or
        // limit still leaves this key on the client.
        client().setHeaders({{"apikey", kongAuthKey.toUtf8()}});
        const int days = decimal(periodInDays, "periodInDays");
        const int limit = decimal(callsLimit, "callsLimit");
        // The period counts today: 7 covers today and the six days before it. getMyCallList() with
        // 7 starts at the date seven times 24 hours back, so the two lists can begin on different
        // days.
        const auto [from, to] = TransformerHelper::getDateFromTo(days);
        Json params = Json::object();
        params["projectId"] = projectId;
        params["userId"] = userId;
        params["date"] = Json::array({from, to});
        Json orderBy = Json::object();
        orderBy["column"] = "calldate";
        orderBy["direction"] = "DESC";
        params["orderBy"] = std::move(orderBy);
        // The limit is a pair of numbers beginning at 0, so the setting "50" is sent as [0,50].
        // The parsed integer is used because the text would be serialized in quotes.
        params["limit"] = Json::array({0, limit});
        const ApiResponse response = co_await client().post(
            apiUrl(QStringLiteral("/json-rpc/external")),
            json_rpc_envelope::numeric("getDataForMissedCallsForTPX", std::move(params)));
        response.throwIfError();
        const Json &data = response.data();
        throwIfServiceError(data);
        // Read after the service error check, so that an answer with an error and no "result"
        // reports the service's message.
        const Json &result = jsonfields::requireMember(data, "result");
        if (!result.is_array())
            throw JsonTypeError(QStringLiteral("\"result\" is not a JSON list"));
        QList<MissedCall> calls;
        calls.reserve(qsizetype(result.size()));
        for (const Json &item : result) {
            // The try block sits inside the loop so that reading goes on with the next record: one
            // unreadable record out of ten leaves nine in the list.
            try {
                calls << MissedCall::fromJson(item);
            } catch (const JsonTypeError &error) {
                appLogs->w(where + u": call record skipped", LogError(error));
            }
        }
        co_return calls;
    } catch (...) {
        rethrowAsApiException(where);
    }
}
