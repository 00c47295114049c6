#pragma once

#include "store_data_providers/store_data_provider.h"
#include "user/user.h"

#include <QCoro/QCoroTask>
#include <optional>

// The signed-in person's record under "_user". One instance is shared by all repositories.
class UserDataProvider final : public StoreDataProvider
{
public:
    static QString key() { return QStringLiteral("_user"); }

    using StoreDataProvider::StoreDataProvider;

    // The stored user, at once; nothing when none is stored or the record cannot be read (logged
    // at error level; the record stays until the next setUser or clear).
    [[nodiscard]] std::optional<User> getUser() const;
    // Stores user.toJson() and returns without waiting for the write.
    void setUser(const User &user);
    // Removes the record (sign-out); the removal is seen at once, the task ends with the write.
    QCoro::Task<> clear();
};
