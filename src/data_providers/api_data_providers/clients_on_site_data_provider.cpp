/*
 * Requests the visitors of one project and converts the answer's map into a list of shared,
 * read-only entries. An empty answer gives an empty list; a record that fails to convert fails the
 * whole request.
 */
#include "clients_on_site_data_provider.h"

#include "api_exception.h"
#include "api_url.h"
#include "json/json_type_error.h"
#include "json_rpc_envelope.h"

QCoro::Task<ClientOnSiteList> ClientsOnSiteDataProvider::getClientOnSiteList(qint64 projectId)
{
    const QString where = QStringLiteral("ClientsOnSiteDataProvider:getClientOnSiteList");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["projectId"] = projectId;
        const ApiResponse response
            = co_await client().post(apiUrl(QStringLiteral("/kmo-pi/api/start")),
                                     json_rpc_envelope::numeric("getRealtimeUsers",
                                                                std::move(params)));
        response.throwIfError();
        const Json &data = response.data();
        if (!data.is_object() || !data.contains("result"))
            throw UnexpectedError();
        // The const operator[] is undefined for a missing key, so the contains() check above must
        // stay.
        const Json &result = data["result"];
        ClientOnSiteList list;
        // empty() is also true for null, hence the type test: [] and {} give an empty list, while
        // null or a filled array throws below.
        if (result.empty() && (result.is_object() || result.is_array()))
            co_return list;
        if (!result.is_object())
            throw JsonTypeError(QStringLiteral("getRealtimeUsers: result is not a map"));
        // Only the values are kept; the map's keys are dropped.
        for (const auto &member : result.items())
            list << std::make_shared<const ClientOnSite>(ClientOnSite::fromJson(member.value()));
        co_return list;
    } catch (...) {
        rethrowAsApiException(where);
    }
}
