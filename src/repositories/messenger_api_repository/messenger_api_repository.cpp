#include "messenger_api_repository.h"

#include "logging/app_error.h"
#include "logging/app_logs.h"

MessengerAPIRepository::MessengerAPIRepository(std::shared_ptr<UserDataProvider> users,
                                               std::unique_ptr<MessengerAPIDataProvider> api)
    : m_users(std::move(users))
    , m_api(std::move(api))
{}

QString MessengerAPIRepository::_getNexaId() const
{
    appLogs->d(QStringLiteral("MessengerAPIRepository:_getNexaId"));
    const auto user = m_users->getUser();
    if (!user)
        throw AppError(QStringLiteral("MessengerAPIRepository: no stored user"));
    if (!user->nexaId || user->nexaId->isEmpty())
        throw AppError(QStringLiteral("MessengerAPIRepository: the user has no messenger id"));
    return *user->nexaId;
}

QCoro::Task<int> MessengerAPIRepository::getDialogsWithoutManager()
{
    appLogs->d(QStringLiteral("MessengerAPIRepository:getDialogsWithoutManager"));
    const QString managerId = _getNexaId();
    co_return co_await m_api->getDialogsWithoutManager(managerId);
}

QCoro::Task<QList<MessengerDialog>> MessengerAPIRepository::getOpenedDialogsByManager()
{
    appLogs->d(QStringLiteral("MessengerAPIRepository:getOpenedDialogsByManager"));
    const QString managerId = _getNexaId();
    co_return co_await m_api->getOpenedDialogsByManager(managerId);
}
