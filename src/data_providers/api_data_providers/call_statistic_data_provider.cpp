/*
 * Posts a single report and reduces the answer to true or false. A failed request leaves as an
 * exception, while a body that lacks the expected text is simply false.
 */
#include "call_statistic_data_provider.h"

#include "api_url.h"
#include "json_rpc_envelope.h"

QCoro::Task<bool> CallStatisticDataProvider::setTPXCallStatisticRedis(QString sip,
                                                                      QString projectId)
{
    const QString where = QStringLiteral("CallStatisticDataProvider:setTPXCallStatisticRedis");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["sip"] = sip.toStdString();
        params["projectId"] = projectId.toStdString();
        params["isTPXApp"] = true;
        const ApiResponse response = co_await client().post(
            apiUrl(QStringLiteral("/kmo")),
            json_rpc_envelope::plain("setTellafonCallStatisticsRedis", std::move(params)));
        response.throwIfError();
        // The client has logged an "error" member already; without "OK" the report did not count.
        const Json &data = response.data();
        // Only an object is searched; another kind of body takes end() and so gives false.
        const auto result = data.is_object() ? data.find("result") : data.end();
        // The order of these tests matters: the iterator must be valid before it is read, and
        // get_ref() throws on a value that is not text.
        co_return result != data.end() && result->is_string()
            && result->get_ref<const std::string &>() == "OK";
    } catch (...) {
        rethrowAsApiException(where);
    }
}
