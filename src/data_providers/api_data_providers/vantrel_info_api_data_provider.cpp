/*
 * Looks up caller data and visitor analytics through two JSON-RPC endpoints. Both methods build
 * their params, put the key on the client, post a versioned envelope, and check the status, the
 * service error and the shape of "result" in that order before parsing. The analytics look-up has
 * one extra step, which turns a particular service error into an empty summary.
 */
#include "vantrel_info_api_data_provider.h"

#include "api_url.h"
#include "config/app_config.h"
#include "error_response.h"
#include "helpers/check_helpers.h"
#include "helpers/transformer_helper.h"
#include "json/json_type_error.h"
#include "json_rpc_envelope.h"

QString VantrelInfoAPIDataProvider::numberToSend(const QString &number)
{
    // The name test comes first because clearing a name as if it were a phone number would lose
    // its letters.
    return checkIsName(number) ? number : TransformerHelper::clearedPhoneNumber(number);
}

QCoro::Task<CRMCallData> VantrelInfoAPIDataProvider::getCallerDataFromCRM(QString projectId,
                                                                           QString number,
                                                                           QString leadId,
                                                                           QString contactId,
                                                                           QString apiKey)
{
    const QString where = QStringLiteral("VantrelInfoAPIDataProvider:getCallerDataFromCRM");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["projectId"] = projectId.toStdString();
        // One id is enough to leave the number out: with leadId "7" and an empty contactId,
        // callerId is null. The two ids themselves go out as empty text when not given, not as
        // null.
        if (leadId.isEmpty() && contactId.isEmpty())
            params["callerId"] = numberToSend(number).toStdString();
        else
            params["callerId"] = nullptr;
        params["leadId"] = leadId.toStdString();
        params["contactId"] = contactId.toStdString();
        // Must come before the post, which takes its headers from the client.
        client().setHeaders({{QByteArrayLiteral("apikey"), apiKey.toUtf8()}});
        const ApiResponse response
            = co_await client().post(apiUrl(QStringLiteral("/kmo-pi/api/start")),
                                     json_rpc_envelope::versioned("getCallerDataFromCRM",
                                                                  std::move(params)));
        response.throwIfError();
        const Json &data = response.data();
        throwIfServiceError(data);
        // The order of the tests matters: operator[] on a const Json needs an object that holds
        // the key, so "result" is read after contains() has confirmed it.
        if (!data.is_object() || !data.contains("result") || !data["result"].is_object())
            throw JsonTypeError(QStringLiteral("getCallerDataFromCRM: result is not an object"));
        co_return CRMCallData::fromJson(data["result"]);
    } catch (...) {
        rethrowAsApiException(where);
    }
}

QCoro::Task<VantrelInfo> VantrelInfoAPIDataProvider::getTPXVantrelInfoData(QString projectId,
                                                                           QString clientId,
                                                                           QString period,
                                                                           QString limit,
                                                                           QString apiKey)
{
    const QString where = QStringLiteral("VantrelInfoAPIDataProvider:getTPXVantrelInfoData");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["projectId"] = projectId.toStdString();
        params["clientId"] = clientId.toStdString();
        params["periodInDays"] = period.toStdString();
        params["allSessionsLimit"] = limit.toStdString();
        // A fixed offset of zero, so limit counts from the start of the sessions and there is no
        // paging here.
        params["allSessionsOffset"] = 0;
        client().setHeaders({{QByteArrayLiteral("apikey"), apiKey.toUtf8()}});
        const ApiResponse response
            = co_await client().post(apiUrl(QStringLiteral("/tpx-analytics/api_v2")),
                                     json_rpc_envelope::versioned("getTpxVantrelData",
                                                                  std::move(params)));
        response.throwIfError();
        const Json &data = response.data();
        const QString reports = appConfig->stage().reports;
        // Tested before throwIfServiceError, which would otherwise turn this answer into an
        // exception. A missing code reads as null and does not match, and a code sent as the text
        // "32404" does not match the number either; both go on to the general check.
        if (data.is_object() && data.contains("error") && data["error"].is_object()
            && data["error"].value("code", Json()) == 32404)
            co_return VantrelInfo::fromJson(Json::object(), projectId, clientId, reports);
        throwIfServiceError(data);
        if (!data.is_object() || !data.contains("result") || !data["result"].is_object())
            throw JsonTypeError(QStringLiteral("getTpxVantrelData: result is not an object"));
        co_return VantrelInfo::fromJson(data["result"], projectId, clientId, reports);
    } catch (...) {
        rethrowAsApiException(where);
    }
}
