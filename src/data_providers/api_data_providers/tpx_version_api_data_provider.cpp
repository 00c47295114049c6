/*
 * Posts the identity of the running build to the version service and reduces the answer to one
 * word of severity. The "result" member has two valid shapes, the boolean false or an object with
 * a "severity" text, and anything else ends as an exception through rethrowAsApiException.
 */
#include "tpx_version_api_data_provider.h"

#include "api_url.h"
#include "json_rpc_envelope.h"
#include "json/json_fields.h"

QCoro::Task<QString> TPXVersionAPIDataProvider::checkTPXVersion(QString appName, QString branchName,
                                                                QString version, QString commitHash,
                                                                QString platform)
{
    const QString where = QStringLiteral("TPXVersionAPIDataProvider:checkTPXVersion");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["appName"] = appName.toStdString();
        params["branchName"] = branchName.toStdString();
        params["version"] = version.toStdString();
        params["commitHash"] = commitHash.toStdString();
        params["platform"] = platform.toStdString();
        const ApiResponse response
            = co_await client().post(apiUrl(QStringLiteral("/kmo")),
                                     json_rpc_envelope::plain("checkVersion", std::move(params)));
        response.throwIfError();
        const Json &result = jsonfields::requireMember(response.data(), "result");
        // The boolean is tested before an object is required, or the ordinary "nothing to do"
        // answer would fail. A result of true is not accepted: it falls through to requireObject.
        if (result.is_boolean() && !result.get<bool>())
            co_return QStringLiteral("none");
        jsonfields::requireObject(result, "result");
        co_return jsonfields::requireString(result, "severity");
    } catch (...) {
        rethrowAsApiException(where);
    }
}
