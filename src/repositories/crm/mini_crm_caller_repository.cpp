/*
 * Gives the caller look-up a user that carries a usable mini-CRM token, and fetches a caller's
 * contact with it. The token lives in the shared user store, so a renewal made here is seen by
 * whoever reads the stored user next. The look-up itself takes its token from the user it is
 * given, so refreshUser() has to run first and its result be passed on.
 */
#include "mini_crm_caller_repository.h"

#include "api_data_providers/mini_crm_caller_data_provider.h"
#include "json/json_type_error.h"
#include "logging/app_logs.h"
#include "store_data_providers/user_data_provider.h"

namespace {
constexpr int kTokenLifeSeconds = 3600;
constexpr int kTokenMarginSeconds = 60;
} // namespace

MiniCrmCallerRepository::MiniCrmCallerRepository(
    std::shared_ptr<UserDataProvider> users, std::unique_ptr<MiniCrmCallerDataProvider> provider)
    : m_users(std::move(users))
    , m_provider(std::move(provider))
    , m_now([] { return QDateTime::currentDateTime(); })
{}

MiniCrmCallerRepository::~MiniCrmCallerRepository() = default;

QCoro::Task<User> MiniCrmCallerRepository::refreshUser()
{
    appLogs->d(QStringLiteral("MiniCrmRepository:refreshUser"));
    std::optional<User> user = m_users->getUser();
    if (!user)
        throw JsonTypeError(QStringLiteral("no signed-in user"));
    const QDateTime now = m_now();
    // Strictly later than now plus the margin: a token that expires at 13:00:00 is reused at
    // 12:58:59 and renewed from 12:59:00 on.
    if (user->miniCrmAccess && user->miniCrmAccess->expired > now.addSecs(kTokenMarginSeconds))
        co_return *user;
    const QString token = co_await m_provider->login(QString::number(user->userId),
                                                     user->apiToken.value_or(QString()));
    // The user may have changed while the token was asked for: renew the stored one.
    std::optional<User> current = m_users->getUser();
    if (!current)
        throw JsonTypeError(QStringLiteral("no signed-in user"));
    // The expiry counts from the time read before the login request, so a slow login shortens the
    // assumed life rather than stretching it.
    User renewed = current->copyWith(
        {.miniCrmAccess = MiniCrmAccess{token, now.addSecs(kTokenLifeSeconds)}});
    m_users->setUser(renewed);
    co_return renewed;
}

QCoro::Task<CRMCallData> MiniCrmCallerRepository::getCallerDataFromMiniCRM(
    User user, QString number, std::optional<QString> id)
{
    // Without a token the request still goes out, with an empty one; nothing is renewed here.
    const QString token = user.miniCrmAccess ? user.miniCrmAccess->token : QString();
    co_return co_await m_provider->getCallerDataFromMiniCRM(token, QString::number(user.id),
                                                            number, id);
}
