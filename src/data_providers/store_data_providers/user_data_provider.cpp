/*
 * Keeps one user record in local storage as a JSON map. A stored map that User::fromJson rejects
 * is logged and yields nothing, so the exception does not reach the caller.
 */
#include "user_data_provider.h"

#include "logging/app_logs.h"

std::optional<User> UserDataProvider::getUser() const
{
    const std::optional<LocalStorage::Map> record = localStorage->get(key());
    if (!record)
        return std::nullopt;
    try {
        return User::fromJson(*record);
    } catch (...) {
        appLogs->e(QStringLiteral("UserDataProvider:getUser"), LogError::current());
        return std::nullopt;
    }
}

void UserDataProvider::setUser(const User &user)
{
    store(key(), user.toJson(), QStringLiteral("UserDataProvider:setUser"));
}

QCoro::Task<> UserDataProvider::clear()
{
    return localStorage->remove(key());
}
