/*
 * Fetches the power-dialer row of one user: the account id and key go into the client's headers,
 * the GET is awaited, and an error status or unreadable row leaves as an exception through
 * rethrowAsApiException.
 */
#include "power_dialer_api_data_provider.h"

#include "api_url.h"

QCoro::Task<PowerDialer> PowerDialerAPIDataProvider::getPowerDialerData(User user)
{
    const QString where = QStringLiteral("PowerDialerAPIDataProvider:getPowerDialerData");
    appLogs->d(where);
    try {
        client().setHeaders({{"x-project-id", QByteArray::number(user.id)},
                             {"auth-key", user.kongAuthKey.toUtf8()}});
        const ApiResponse response = co_await client().get(apiUrl(
            u"/power-dialer/campaign-rows/staffs/" + QString::number(user.staffId)));
        response.throwIfError();
        co_return PowerDialer::fromJson(response.data());
    } catch (...) {
        rethrowAsApiException(where);
    }
}
