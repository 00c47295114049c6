/*
 * Asks the provider whether the stored user's account and SIP login are in order, and returns its
 * yes or no unchanged.
 */
#include "check_project_status_and_is_kmo_enabled_repository.h"

#include "logging/app_error.h"
#include "logging/app_logs.h"

CheckProjectStatusAndIsKmoEnabledRepository::CheckProjectStatusAndIsKmoEnabledRepository(
    std::unique_ptr<CheckProjectStatusAndIsKmoEnabledProvider> api,
    std::shared_ptr<UserDataProvider> users)
    : m_api(std::move(api))
    , m_users(std::move(users))
{}

QCoro::Task<bool> CheckProjectStatusAndIsKmoEnabledRepository::getProjectStatusAndIsKmoEnabled()
{
    const QString where = QStringLiteral(
        "CheckProjectStatusAndIsKmoEnabledRepository:getProjectStatusAndIsKmoEnabled");
    appLogs->d(where);
    const std::optional<User> user = m_users->getUser();
    // A missing user is an exception rather than false, so callers can tell "nobody signed in"
    // from a negative answer.
    if (!user)
        throw AppError(where + u" no stored user");
    co_return co_await m_api->checkProjectStatusAndIsKmoEnabled(user->tpxSip,
                                                                QString::number(user->id));
}
