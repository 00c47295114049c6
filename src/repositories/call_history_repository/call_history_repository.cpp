#include "call_history_repository.h"

#include "logging/app_error.h"
#include "logging/app_logs.h"

CallHistoryRepository::CallHistoryRepository(std::shared_ptr<UserDataProvider> users,
                                             std::shared_ptr<SettingsDataProvider> settings,
                                             std::unique_ptr<CallHistoryDataProvider> api,
                                             CacheClock clock)
    : m_users(std::move(users))
    , m_settings(std::move(settings))
    , m_api(std::move(api))
    , m_cache(std::move(clock))
{}

CallHistoryRepository::~CallHistoryRepository() = default;

QCoro::Task<CallHistory> CallHistoryRepository::getCallHistoryList()
{
    appLogs->d(QStringLiteral("CallHistoryRepository:getCallHistoryList"));
    return fetch(m_users, m_settings, m_api);
}

QCoro::Task<CallHistory>
CallHistoryRepository::fetch(std::shared_ptr<UserDataProvider> users,
                             std::shared_ptr<SettingsDataProvider> settings,
                             std::shared_ptr<CallHistoryDataProvider> api)
{
    const std::optional<User> user = users->getUser();
    if (!user)
        throw AppError(QStringLiteral("CallHistoryRepository:getCallHistoryList no stored user"));
    const std::optional<Settings> stored = settings->getSettings();
    if (!stored)
        throw AppError(
            QStringLiteral("CallHistoryRepository:getCallHistoryList no stored settings"));
    // Read at every fetch: a changed period or length applies from the next fetch on.
    const CallHistorySettings &history = stored->callHistorySettings;
    CallHistory out;
    // One after the other, never together: the missed-call request sets the key header.
    out.myCalls = co_await api->getMyCallList(history.periodInDays, history.callsLimit,
                                              user->extensionNumber, user->kongAuthKey);
    out.missedCalls = co_await api->getMissedCallList(history.periodInDays, history.callsLimit,
                                                      user->id, user->userId, user->kongAuthKey);
    co_return out;
}

QCoro::Task<CallHistory>
CallHistoryRepository::getCachedCallHistoryList(CacheCallback<CallHistory> onDeferredDone)
{
    appLogs->d(QStringLiteral("CallHistoryRepository:getCachedCallHistoryList"));
    // A new function for every read, so two reads never share one entry of the cache's stack.
    CacheCallback<CallHistory> update([onDeferredDone](const CallHistory &history) {
        if (onDeferredDone)
            onDeferredDone(history);
    });
    // The fetch holds the stores and the provider itself, not the repository.
    auto fetchNow = [users = m_users, settings = m_settings, api = m_api] {
        appLogs->d(QStringLiteral("CallHistoryRepository:getCallHistoryList"));
        return fetch(users, settings, api);
    };
    return m_cache.get(std::move(fetchNow), std::move(update));
}

QCoro::Task<> CallHistoryRepository::dispose()
{
    appLogs->d(QStringLiteral("CallHistoryRepository:dispose"));
    return m_cache.dispose();
}
