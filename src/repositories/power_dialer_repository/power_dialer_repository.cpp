/*
 * Fetches a power dialer row for whichever user is stored at the time of the call.
 */
#include "power_dialer_repository/power_dialer_repository.h"

#include "logging/app_error.h"

PowerDialerRepository::PowerDialerRepository(std::shared_ptr<UserDataProvider> users,
                                             std::unique_ptr<PowerDialerAPIDataProvider> api)
    : m_users(std::move(users))
    , m_api(std::move(api))
{}

QCoro::Task<PowerDialer> PowerDialerRepository::getPowerDialerData()
{
    appLogs->d(QStringLiteral("PowerDialerRepository:getPowerDialerData"));
    const std::optional<User> user = m_users->getUser();
    if (!user)
        throw AppError(QStringLiteral("PowerDialerRepository: no stored user"));
    // The local copy keeps the provider alive in the coroutine frame; past this line no member is
    // touched, so the repository may go away while the request is suspended.
    const std::shared_ptr<PowerDialerAPIDataProvider> api = m_api;
    co_return co_await api->getPowerDialerData(*user);
}
