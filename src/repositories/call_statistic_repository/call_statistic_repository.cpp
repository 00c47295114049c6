/*
 * Sends one statistics report for the stored user, reading that user anew at each call, so a
 * changed sign-in applies from the next report on.
 */
#include "call_statistic_repository.h"

#include "logging/app_error.h"
#include "logging/app_logs.h"

CallStatisticRepository::CallStatisticRepository(std::unique_ptr<CallStatisticDataProvider> api,
                                                 std::shared_ptr<UserDataProvider> users)
    : m_api(std::move(api))
    , m_users(std::move(users))
{}

QCoro::Task<bool> CallStatisticRepository::setTPXCallStatisticRedis()
{
    const QString where = QStringLiteral("CallStatisticRepository:setTPXCallStatisticRedis");
    appLogs->d(where);
    const std::optional<User> user = m_users->getUser();
    // As this is a coroutine, the exception reaches the caller when the task is awaited.
    if (!user)
        throw AppError(where + u" no stored user");
    co_return co_await m_api->setTPXCallStatisticRedis(user->tpxSip, QString::number(user->id));
}
