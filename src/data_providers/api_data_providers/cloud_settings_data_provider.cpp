/*
 * Uploads the settings in one plain JSON-RPC post to "/kmo" and hands back the service's own
 * boolean, so false is an answer and not a failure. Whatever is thrown on the way leaves through
 * the one catch block.
 */
#include "cloud_settings_data_provider.h"

#include "api_url.h"
#include "json_rpc_envelope.h"
#include "version/app_version.h"
#include "json/json_fields.h"

QCoro::Task<bool> CloudSettingsDataProvider::saveSettingsToCloud(QString login, Settings settings)
{
    const QString where = QStringLiteral("CloudSettingsDataProvider:saveSettingsToCloud");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["login"] = login.toStdString();
        params["platform"] = AppVersion::platformName().toStdString();
        params["settings"] = settings.toBase64().toStdString();
        const ApiResponse response
            = co_await client().post(apiUrl(QStringLiteral("/kmo")),
                                     json_rpc_envelope::plain("saveSettings", std::move(params)));
        response.throwIfError();
        // Comes before the read of "result", so that a service error is not reported as a missing
        // field.
        throwIfServiceError(response.data());
        co_return jsonfields::requireBool(response.data(), "result");
    } catch (...) {
        rethrowAsApiException(where, LogLevel::Debug);
    }
}
