/*
 * Reports the availability of one SIP login in a single post to "/kmo" and returns the boolean the
 * service answers with. A failed request or an answer of the wrong shape leaves through the catch
 * block as an exception.
 */
#include "kmo_api_data_provider.h"

#include "api_url.h"
#include "json_rpc_envelope.h"
#include "json/json_fields.h"

QCoro::Task<bool> KMOAPIDataProvider::setKmoSipStatus(QString projectId, QString sip, bool online)
{
    const QString where = QStringLiteral("KMOAPIDataProvider:setKmoSipStatus");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["projectId"] = projectId.toStdString();
        params["sip"] = sip.toStdString();
        params["kmoOffline"] = !online;
        const ApiResponse response = co_await client().post(
            apiUrl(QStringLiteral("/kmo")),
            json_rpc_envelope::plain("catchKmoSipStatus", std::move(params)));
        // Tested before the body is read, so a failed request keeps its own error.
        response.throwIfError();
        // A service error member is not looked at: without a bool "result" the read fails.
        co_return jsonfields::requireBool(response.data(), "result");
    } catch (...) {
        rethrowAsApiException(where);
    }
}
