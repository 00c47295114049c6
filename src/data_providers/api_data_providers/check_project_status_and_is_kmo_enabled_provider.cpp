/*
 * Asks the service about one SIP login and project and reduces the answer to a single yes or no.
 * readStatus() applies the conditions in sequence and stops at the first that fails; its
 * exceptions pass through the caller's catch block.
 */
#include "check_project_status_and_is_kmo_enabled_provider.h"

#include "api_url.h"
#include "json_rpc_envelope.h"
#include "json/json_fields.h"

namespace {
bool readStatus(const nlohmann::ordered_json &body)
{
    using namespace jsonfields;
    // A service error member is not looked at: without a "result" map the read fails.
    const auto &result = requireMember(body, "result");
    requireObject(result, "result");
    // A missing or non-boolean member throws, but only if it is reached: {"newBilling":false}
    // returns false although the other members are absent.
    if (!requireBool(result, "newBilling"))
        return false;
    if (!requireBool(result, "kmoProductEnabled"))
        return false;
    // Any value: only the texts "new" and "archive" stop the work.
    const auto *status = find(result, "projectStatus");
    // The status is optional. An absent one, a number or another text such as "active" goes on to
    // the last check.
    if (status && status->is_string() && (*status == "new" || *status == "archive"))
        return false;
    return requireBool(result, "isKmoEnabled");
}
} // namespace

QCoro::Task<bool>
CheckProjectStatusAndIsKmoEnabledProvider::checkProjectStatusAndIsKmoEnabled(QString sipName,
                                                                             QString projectId)
{
    const QString where = QStringLiteral(
        "CheckProjectStatusAndIsKmoEnabledProvider:checkProjectStatusAndIsKmoEnabled");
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
