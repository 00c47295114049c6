#include "messenger_api_data_provider.h"

#include "api_url.h"
#include "json/json_type_error.h"
#include "json_rpc_envelope.h"

#include <limits>

QCoro::Task<nlohmann::ordered_json> MessengerAPIDataProvider::call(const char *method, Json params)
{
    const ApiResponse response = co_await client().post(
        apiUrl(QStringLiteral("/nexa/rpc")), json_rpc_envelope::versioned(method, std::move(params)));
    response.throwIfError();
    const Json &data = response.data();
    throwIfServiceError(data);
    if (!data.is_object() || !data.contains("result"))
        throw JsonTypeError(QStringLiteral("messenger answer without result"));
    co_return data["result"];
}

QCoro::Task<int> MessengerAPIDataProvider::getDialogsWithoutManager(QString managerId)
{
    const QString where = QStringLiteral("MessengerAPIDataProvider:getDialogsWithoutManager");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["managerId"] = managerId.toStdString();
        const Json result = co_await call("getDialogsWithOutManager", std::move(params));
        if (!result.is_number_integer())
            throw JsonTypeError(QStringLiteral("getDialogsWithOutManager: result is not an integer"));
        const auto count = result.get<long long>();
        if (count < 0 || count > std::numeric_limits<int>::max())
            throw JsonTypeError(QStringLiteral("getDialogsWithOutManager: count out of range"));
        co_return int(count);
    } catch (...) {
        rethrowAsApiException(where);
    }
}

QCoro::Task<QList<MessengerDialog>>
MessengerAPIDataProvider::getOpenedDialogsByManager(QString managerId)
{
    const QString where = QStringLiteral("MessengerAPIDataProvider:getOpenedDialogsByManager");
    appLogs->d(where);
    try {
        Json params = Json::object();
        params["managerId"] = managerId.toStdString();
        const Json result = co_await call("getOpenedDialogsByManager", std::move(params));
        if (!result.is_array())
            throw JsonTypeError(QStringLiteral("getOpenedDialogsByManager: result is not a list"));
        QList<MessengerDialog> dialogs;
        dialogs.reserve(qsizetype(result.size()));
        for (auto it = result.rbegin(); it != result.rend(); ++it)
            dialogs << MessengerDialog::fromJson(*it);
        co_return dialogs;
    } catch (...) {
        rethrowAsApiException(where);
    }
}
