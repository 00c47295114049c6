#include "authentication/authentication_repository.h"

#include "api_exception.h"
#include "async/detach.h"
#include "authentication/accounts_order.h"
#include "desktop/app_window_manager.h"
#include "logging/app_error.h"
#include "logging/app_logs.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <chrono>
#include <QTimer>
#include <coroutine>
#include <utility>
#include <vector>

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
    ++m_signInGeneration;
    m_users->setUser(user);
    put(AuthenticationStatus::authenticated);
}

// A running refresh that later requests wait for. Waiters are resumed from the event loop, never
// from inside the finishing coroutine.
struct AuthenticationRepository::RefreshFlight
{
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;

    void finish()
    {
        done = true;
        for (std::coroutine_handle<> waiter : std::exchange(waiters, {}))
            QTimer::singleShot(0, qApp, [waiter] { waiter.resume(); });
    }

    struct Awaiter
    {
        std::shared_ptr<RefreshFlight> flight;
        bool await_ready() const noexcept { return flight->done; }
        void await_suspend(std::coroutine_handle<> handle) { flight->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };
};

QCoro::Task<> AuthenticationRepository::refreshUser()
{
    appLogs->d(QStringLiteral("AuthenticationRepository:refreshUser"));
    if (m_refresh) {
        // The service refuses a repeated sign-in timestamp, and two requests in one second carry
        // the same one: the second would sign the person out.
        appLogs->d(QStringLiteral("AuthenticationRepository:refreshUser joins the running one"));
        // Named, not a temporary in the co_await: GCC 12 destroys such a temporary twice.
        RefreshFlight::Awaiter waiting{m_refresh};
        co_await waiting;
        co_return;
    }
    const auto flight = std::make_shared<RefreshFlight>();
    m_refresh = flight;
    // Lands the flight on every way out, also when this object is gone meanwhile.
    struct Landing
    {
        std::shared_ptr<RefreshFlight> flight;
        std::shared_ptr<bool> alive;
        AuthenticationRepository *self;
        ~Landing()
        {
            if (*alive && self->m_refresh == flight)
                self->m_refresh.reset();
            flight->finish();
        }
    } landing{flight, m_alive, this};
    co_await runRefresh();
}

QCoro::Task<> AuthenticationRepository::runRefresh()
{
    const std::optional<User> stored = m_users->getUser();
    if (!stored) {
        appLogs->d(QStringLiteral("AuthenticationRepository:status logout null"));
        detach(logout(), QStringLiteral("AuthenticationRepository:logout"));
        put(AuthenticationStatus::unauthenticated);
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 generation = m_signInGeneration;
    // The request carries the second it was made in, and the service refuses a second it has
    // seen: a refresh right after the last one (connectivity that flickers) waits for the next.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    if (nowMs / 1000 <= m_lastRefreshSecond) {
        const auto wait = std::chrono::milliseconds((m_lastRefreshSecond + 1) * 1000 - nowMs + 5);
        co_await QCoro::sleepFor(wait);
        if (!*alive)
            co_return;
    }
    m_lastRefreshSecond = QDateTime::currentMSecsSinceEpoch() / 1000;
    std::exception_ptr failure;
    try {
        const bool credentials = stored->loginType == LoginType::credentials;
        const QString login = credentials ? stored->username.trimmed()
                                          : QString::number(stored->userId);
        const QString password = credentials ? stored->password.trimmed() : stored->password;
        const QList<Account> accounts = co_await m_api->login(login, password, stored->loginType);
        if (!*alive)
            co_return;
        // A sign-out (the person's, or the SIP line's conflict) or another sign-in while the
        // request ran stands: this answer is about a user who is no longer the stored one.
        const std::optional<User> current = m_users->getUser();
        if (generation != m_signInGeneration || !current || current->id != stored->id) {
            appLogs->d(QStringLiteral("AuthenticationRepository:refreshUser dropped: signed out "
                                      "or in again meanwhile"));
            co_return;
        }
        const Account *own = nullptr;
        for (const Account &account : accounts)
            if (account.id == current->id)
                own = &account;
        if (!own)
            throw AppError(QStringLiteral("no account with the user's id in the answer"));
        storeAccountSettings(*own, accounts);
        // The user's own fields as they are now: a status chosen while the request ran stays.
        m_users->setUser(User::fromAccount(
            *own, current->appStatus, current->username, current->password,
            current->tpxPassword, current->tpxSip, current->dndUntil, current->projectStatusTime,
            own->apiToken, own->crmIntegrationExists, own->crmIntegrationEnabled, std::nullopt,
            current->loginType));
        put(AuthenticationStatus::authenticated);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    appLogs->e(QStringLiteral("AuthenticationRepository:refreshUser"), LogError::fromPointer(failure));
    // A refusal of credentials that are no longer stored signs nobody out.
    if (*alive && isServiceRefusal(failure) && generation == m_signInGeneration) {
        co_await logout();
        if (!*alive)
            co_return;
    }
    std::rethrow_exception(ApiException::handleException(failure));
}

namespace {

// Tells the service about a sign-out that has already happened here. Holds the data provider, so
// it may outlive the repository; the request ends by the client's own deadline.
QCoro::Task<> tellServiceSignedOut(std::shared_ptr<AuthenticationApi> api, QString sip,
                                   qint64 accountId)
{
    const QStringList sips(sip);
    try {
        co_await api->logout(sips, accountId);
    } catch (...) {
        // Logged by the data provider; the sign-out here is complete already.
    }
}

} // namespace

QCoro::Task<> AuthenticationRepository::logout(bool conflictLogout, bool projectNoActive)
{
    appLogs->d(QStringLiteral("AuthenticationRepository:logout"));
    ++m_signInGeneration;
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<User> user = m_users->getUser();
    // The local sign-in goes first: whatever the service does, and even when the application
    // quits now, the person who signed out stays signed out.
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
    if (user)
        detach(tellServiceSignedOut(m_api, user->tpxSip, user->id),
               QStringLiteral("AuthenticationRepository:logout"));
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
