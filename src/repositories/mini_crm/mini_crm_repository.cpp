/*
 * Runs client operations against the mini-CRM with a bearer token kept in the stored user. Each
 * operation starts from refreshUser(), which reuses the token or passes through refreshAccess() to
 * getAccess(), where a new one is requested and stored. A refusal during the operation leads to
 * refreshAccess() directly and one repeat. The user returned by these steps is the one to send,
 * since a copy taken earlier still holds the old token.
 */
#include "mini_crm_repository.h"

#include "logging/app_error.h"
#include "logging/app_logs.h"

// An empty clock is replaced here, so m_now can be called without a check.
MiniCrmRepository::MiniCrmRepository(std::shared_ptr<UserDataProvider> users,
                                     std::unique_ptr<MiniCrmAPIDataProvider> api, Clock now)
    : m_users(std::move(users))
    , m_api(std::move(api))
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTime(); })
{}

MiniCrmRepository::~MiniCrmRepository() = default;

User MiniCrmRepository::requireUser() const
{
    const std::optional<User> user = m_users->getUser();
    if (!user)
        throw AppError(QStringLiteral("no signed-in user is stored"));
    return *user;
}

QCoro::Task<User> MiniCrmRepository::refreshUser()
{
    appLogs->d(QStringLiteral("MiniCrmRepository:refreshUser"));
    const User user = requireUser();
    if (!user.miniCrmAccess) {
        appLogs->d(QStringLiteral("MiniCrmRepository:refreshUser request a new token"));
        co_return co_await refreshAccess();
    }
    // Whole minutes, rounded toward zero: 119 seconds left give 1 and keep the token, 59 give 0
    // and renew it. An expired token gives zero or less and is renewed as well.
    const qint64 minutesLeft = m_now().secsTo(user.miniCrmAccess->expired) / 60;
    if (minutesLeft >= 1)
        co_return user;
    appLogs->d(QStringLiteral("MiniCrmRepository:refreshUser refresh old token"));
    co_return co_await refreshAccess();
}

QCoro::Task<User> MiniCrmRepository::refreshAccess()
{
    appLogs->d(QStringLiteral("MiniCrmRepository:refreshAccess"));
    // The access itself is dropped; the user is read again because getAccess() has just stored the
    // token there.
    co_await getAccess();
    co_return requireUser();
}

QCoro::Task<MiniCrmAccess> MiniCrmRepository::getAccess()
{
    appLogs->d(QStringLiteral("MiniCrmRepository:getAccess"));
    const User user = requireUser();
    // The API token is what the mini-CRM token is obtained with, so without it the renewal fails
    // before any request.
    if (!user.apiToken)
        throw AppError(QStringLiteral("the account has no API token"));
    const MiniCrmAccess access
        = co_await m_api->getAccess(QString::number(user.userId), *user.apiToken);
    // The user as stored now: another operation may have changed it meanwhile.
    User stored = requireUser();
    // Only miniCrmAccess is replaced, and no suspension lies between the read and the write, so
    // this coroutine does not write back a user read before the request.
    m_users->setUser(stored.copyWith({.miniCrmAccess = access}));
    co_return access;
}

// Each operation: a fresh-enough token, the request; a refused token is renewed and the request
// repeated once.
QCoro::Task<ClientsData> MiniCrmRepository::getClientsPage(qint64 page, QString search)
{
    User user = co_await refreshUser();
    // Attempt 0 uses the token from refreshUser(). If it is refused, attempt 1 runs with a new
    // one, and a second refusal goes to the caller. Other exceptions leave the loop at once.
    for (int attempt = 0;; ++attempt) {
        bool refused = false;
        try {
            co_return co_await m_api->getClientsList(page, search, user);
        } catch (const UnauthorizedRequest &) {
            if (attempt > 0)
                throw;
            // A catch block may not contain co_await, so the refusal is only noted here and the
            // renewal happens after the handler.
            refused = true;
        }
        // Calls refreshAccess(), not refreshUser(): a refused token may still have time left by
        // the clock, and refreshUser() would hand the same one back.
        if (refused)
            user = co_await refreshAccess();
    }
}

QCoro::Task<ClientsData> MiniCrmRepository::getClientsList(QString search)
{
    appLogs->d(QStringLiteral("MiniCrmRepository: getClientsList"));
    co_return co_await getClientsPage(1, search);
}

QCoro::Task<Client> MiniCrmRepository::getClientById(QString id)
{
    appLogs->d(QStringLiteral("MiniCrmRepository: getClientById"));
    User user = co_await refreshUser();
    for (int attempt = 0;; ++attempt) {
        bool refused = false;
        try {
            co_return co_await m_api->getClientById(id, user);
        } catch (const UnauthorizedRequest &) {
            if (attempt > 0)
                throw;
            refused = true;
        }
        if (refused)
            user = co_await refreshAccess();
    }
}

QCoro::Task<Client> MiniCrmRepository::saveClient(QList<std::optional<TextFieldData>> drafts,
                                                  std::optional<qint64> id, QString fullName)
{
    appLogs->d(QStringLiteral("MiniCrmRepository: saveClient"));
    User user = co_await refreshUser();
    for (int attempt = 0;; ++attempt) {
        bool refused = false;
        try {
            // The arguments are passed without being moved from, because a second attempt needs
            // them again.
            co_return co_await m_api->saveClient(user, drafts, id, fullName);
        } catch (const UnauthorizedRequest &) {
            if (attempt > 0)
                throw;
            refused = true;
        }
        if (refused)
            user = co_await refreshAccess();
    }
}

QCoro::Task<> MiniCrmRepository::removeClient(qint64 id)
{
    User user = co_await refreshUser();
    for (int attempt = 0;; ++attempt) {
        bool refused = false;
        try {
            co_await m_api->removeClientContact(user, id);
            // The request yields no value, so this return is what ends the loop after a success.
            co_return;
        } catch (const UnauthorizedRequest &) {
            if (attempt > 0)
                throw;
            refused = true;
        }
        if (refused)
            user = co_await refreshAccess();
    }
}
