#pragma once

#include "mini_crm_caller_lookup.h"

#include <QDateTime>
#include <functional>
#include <memory>

class MiniCrmCallerDataProvider;
class UserDataProvider;

// The mini-CRM side of the caller look-up over the shared user store: the token is renewed when
// it is missing or lapses within the minute, and kept in the stored user.
class MiniCrmCallerRepository final : public MiniCrmCallerLookup
{
public:
    MiniCrmCallerRepository(std::shared_ptr<UserDataProvider> users,
                            std::unique_ptr<MiniCrmCallerDataProvider> provider);
    ~MiniCrmCallerRepository() override;

    QCoro::Task<User> refreshUser() override;
    QCoro::Task<CRMCallData> getCallerDataFromMiniCRM(User user, QString number,
                                                      std::optional<QString> id) override;

    // Tests move the clock.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

private:
    std::shared_ptr<UserDataProvider> m_users;
    std::unique_ptr<MiniCrmCallerDataProvider> m_provider;
    std::function<QDateTime()> m_now;
};
