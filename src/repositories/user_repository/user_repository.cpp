/*
 * Thin layer over the shared user store that also reports the stored user's call availability to
 * the service.
 */
#include "user_repository.h"

#include "logging/app_error.h"
#include "logging/app_logs.h"

UserRepository::UserRepository(std::shared_ptr<UserDataProvider> users,
                               std::unique_ptr<KMOAPIDataProvider> api)
    : m_users(std::move(users))
    , m_api(std::move(api))
{}

std::optional<User> UserRepository::getUser() const
{
    appLogs->d(QStringLiteral("UserRepository:getUser"));
    return m_users->getUser();
}

QCoro::Task<> UserRepository::setUser(User user)
{
    m_users->setUser(user);
    co_return;
}

QCoro::Task<> UserRepository::sendKmoSipStatus()
{
    const QString where = QStringLiteral("UserRepository:sendKmoSipStatus");
    appLogs->d(where);
    const std::optional<User> user = m_users->getUser();
    // Thrown outside the try block, so a missing user reaches whoever awaits the task, while a
    // failed request ends in the catch below.
    if (!user)
        throw AppError(where + u" no stored user");
    try {
        co_await m_api->setKmoSipStatus(QString::number(user->id), user->tpxSip,
                                        user->appStatus == AppStatus::online);
    } catch (...) {
        appLogs->e(where, LogError::current());
    }
}
