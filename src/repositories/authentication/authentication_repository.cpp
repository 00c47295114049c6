#include "authentication/authentication_repository.h"

#include "async/detach.h"
#include "authentication/accounts_order.h"
#include "desktop/app_window_manager.h"
#include "logging/app_error.h"
#include "logging/app_logs.h"

namespace {

// The service refused the request in its answer ("error"."message"), as opposed to a transfer
// that failed.
bool isServiceRefusal(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.typeName() == u"ErrorResponse";
    } catch (...) {
        return false;
    }
}

} // namespace

AuthenticationRepository::AuthenticationRepository(
    std::unique_ptr<AuthenticationApi> api, std::shared_ptr<SettingsDataProvider> settings,
    std::shared_ptr<UserDataProvider> users, std::unique_ptr<GoogleSignInDataProvider> googleSignIn)
    : m_api(std::move(api))
    , m_settings(std::move(settings))
    , m_users(std::move(users))
    , m_googleSignIn(std::move(googleSignIn))
{}

AuthenticationRepository::~AuthenticationRepository()
{
    *m_alive = false;
}

void AuthenticationRepository::checkUser(StatusListener listener)
{
    appLogs->d(QStringLiteral("AuthenticationRepository:checkUser"));
    if (m_users->getUser()) {
        put(AuthenticationStatus::authenticated);
    } else {
        appLogs->d(QStringLiteral("AuthenticationRepository:status logout null"));
        detach(logout(), QStringLiteral("AuthenticationRepository:logout"));
    }
    m_listener = std::move(listener);
    while (!m_buffer.empty() && m_listener) {
        const AuthenticationStatus status = m_buffer.front();
        m_buffer.pop_front();
        m_listener(status);
    }
}

void AuthenticationRepository::cancelSubscription()
{
    m_listener = nullptr;
}

void AuthenticationRepository::put(AuthenticationStatus status)
{
    if (m_closed)
        return;
    if (m_listener)
        m_listener(status);
    else
        m_buffer.push_back(status);
}

QCoro::Task<QList<Account>> AuthenticationRepository::login(QString login, QString password,
                                                            LoginType type)
{
    // The data provider already gives only members of the API failure family; they pass on.
    QList<Account> accounts = co_await m_api->login(login, password, type);
    m_settings->setDefaultSettings();
    co_return orderAccounts(std::move(accounts));
}

QCoro::Task<QString> AuthenticationRepository::authSips(QString login, QString password,
                                                        QStringList sips, LoginType type)
{
    co_return co_await m_api->authSips(login, password, sips, type);
}

void AuthenticationRepository::storeAccountSettings(const Account &account,
                                                    const QList<Account> &accounts)
{
    Settings settings = account.settings ? *account.settings : Settings::defaultState();
    m_settings->setSettings(settings);
    Settings stored = m_settings->getSettings().value_or(Settings::defaultState());
    stored.accountsSettings.accounts = accounts;
    m_settings->setSettings(stored);
}

void AuthenticationRepository::authorization(const User &user, const QList<Account> &accounts)
{
    for (const Account &account : accounts) {
        if (account.id == user.id) {
            storeAccountSettings(account, accounts);
            break;
        }
    }
    m_users->setUser(user);
    put(AuthenticationStatus::authenticated);
}

QCoro::Task<> AuthenticationRepository::refreshUser()
{
    appLogs->d(QStringLiteral("AuthenticationRepository:refreshUser"));
    const std::optional<User> stored = m_users->getUser();
    if (!stored) {
        appLogs->d(QStringLiteral("AuthenticationRepository:status logout null"));
        detach(logout(), QStringLiteral("AuthenticationRepository:logout"));
        put(AuthenticationStatus::unauthenticated);
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        const bool credentials = stored->loginType == LoginType::credentials;
        const QString login = credentials ? stored->username.trimmed()
                                          : QString::number(stored->userId);
        const QString password = credentials ? stored->password.trimmed() : stored->password;
        const QList<Account> accounts = co_await m_api->login(login, password, stored->loginType);
        if (!*alive)
            co_return;
        const Account *own = nullptr;
        for (const Account &account : accounts)
            if (account.id == stored->id)
                own = &account;
        if (!own)
            throw AppError(QStringLiteral("no account with the user's id in the answer"));
        storeAccountSettings(*own, accounts);
        m_users->setUser(User::fromAccount(
            *own, stored->appStatus, stored->username, stored->password, stored->tpxPassword,
            stored->tpxSip, stored->dndUntil, stored->projectStatusTime, own->apiToken,
            own->crmIntegrationExists, own->crmIntegrationEnabled, std::nullopt,
            stored->loginType));
        put(AuthenticationStatus::authenticated);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    appLogs->e(QStringLiteral("AuthenticationRepository:refreshUser"), LogError::fromPointer(failure));
    if (isServiceRefusal(failure)) {
        co_await logout();
        if (!*alive)
            co_return;
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> AuthenticationRepository::logout(bool conflictLogout, bool projectNoActive)
{
    appLogs->d(QStringLiteral("AuthenticationRepository:logout"));
    const std::shared_ptr<bool> alive = m_alive;
    if (const std::optional<User> user = m_users->getUser()) {
        try {
            const QStringList sips{user->tpxSip};
            co_await m_api->logout(sips, user->id);
        } catch (...) {
            // Logged by the data provider; signing out here must still complete.
        }
        if (!*alive)
            co_return;
    }
    co_await m_users->clear();
    if (!*alive)
        co_return;
    co_await m_settings->clear();
    if (!*alive)
        co_return;
    if (conflictLogout)
        put(AuthenticationStatus::conflictUnauthenticated);
    else if (projectNoActive)
        put(AuthenticationStatus::projectNoActive);
    else
        put(AuthenticationStatus::unauthenticated);
    appWindowManager->setPreventClose(false);
}

QCoro::Task<bool> AuthenticationRepository::requestToGoogleSignIn(GoogleSignInArgs args)
{
    co_return co_await m_googleSignIn->requestToGoogleSignIn(args);
}

void AuthenticationRepository::dispose()
{
    appLogs->d(QStringLiteral("AuthenticationRepository:dispose"));
    m_closed = true;
    m_listener = nullptr;
    m_buffer.clear();
}
