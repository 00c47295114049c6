#include "check_project_status_and_is_kmo_enabled_provider.h"

#include "api_url.h"
#include "json_read.h"
#include "json_rpc_envelope.h"

namespace {
bool readStatus(const nlohmann::ordered_json &body)
{
    using namespace json_read;
    // A service error member is not looked at: without a "result" object the read fails.
    const auto &result = object(body, "result");
    if (!boolean(result, "newBilling"))
        return false;
    if (!boolean(result, "kmoProductEnabled"))
        return false;
    const auto &status = member(result, "projectStatus");
    if (status.is_string() && (status == "new" || status == "archive"))
        return false;
    return boolean(result, "isKmoEnabled");
}
} // namespace

QCoro::Task<bool> CheckProjectStatusAndIsKmoEnabledProvider::checkProjectStatusAndIsKmoEnabled(QString sipName,
                                                                                                QString projectId)
{
    const QString where =
        QStringLiteral("CheckProjectStatusAndIsKmoEnabledProvider:checkProjectStatusAndIsKmoEnabled");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["sipName"] = sipName.toStdString();
        params["projectId"] = projectId.toStdString();
        const ApiResponse response = co_await client().post(
            apiUrl(QStringLiteral("/kmo")),
            json_rpc_envelope::plain("checkProjectStatusAndIsKmoEnabled", std::move(params)));
        response.throwIfError();
        co_return readStatus(response.data());
    } catch (...) {
        rethrowAsApiException(where);
    }
}
