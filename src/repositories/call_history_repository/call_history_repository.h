#pragma once

#include "api_data_providers/call_history_data_provider.h"
#include "cache/multi_callback_cache.h"
#include "call_history/call_history.h"
#include "store_data_providers/settings_data_provider.h"
#include "store_data_providers/user_data_provider.h"

#include <QCoro/QCoroTask>
#include <memory>

// The signed-in user's call history, shared by the history page, the call state machine (after
// every ended call) and the main state holder (on reconnection). Reads go through a 5-second
// cache that collects the readers' update callbacks, so the service is asked at most once per
// 5 seconds of staleness however many readers there are.
class CallHistoryRepository final
{
public:
    // clock: what the cache reads as now (tests); the system clock when empty.
    CallHistoryRepository(std::shared_ptr<UserDataProvider> users,
                          std::shared_ptr<SettingsDataProvider> settings,
                          std::unique_ptr<CallHistoryDataProvider> api, CacheClock clock = {});
    ~CallHistoryRepository();
    CallHistoryRepository(const CallHistoryRepository &) = delete;
    CallHistoryRepository &operator=(const CallHistoryRepository &) = delete;

    // A fresh fetch: the own calls, then the missed calls, with the period and length of the
    // stored settings. Needs a stored user and stored settings; either request failing fails the
    // whole fetch with its ApiException.
    QCoro::Task<CallHistory> getCallHistoryList();
    // The history through the cache: the cached value at once when there is one (a value older
    // than 5 seconds starts a background refresh, whose result reaches onDeferredDone), else the
    // result of a fetch.
    QCoro::Task<CallHistory> getCachedCallHistoryList(CacheCallback<CallHistory> onDeferredDone
                                                      = {});
    // Drops the cached value and cancels a fetch in flight (end of the signed-in period).
    QCoro::Task<> dispose();

    // Tests: the cache's state.
    [[nodiscard]] const MultiCallbackCache<CallHistory> &cache() const { return m_cache; }

private:
    static QCoro::Task<CallHistory> fetch(std::shared_ptr<UserDataProvider> users,
                                          std::shared_ptr<SettingsDataProvider> settings,
                                          std::shared_ptr<CallHistoryDataProvider> api);

    std::shared_ptr<UserDataProvider> m_users;
    std::shared_ptr<SettingsDataProvider> m_settings;
    // Shared with a running fetch, which may outlive the repository.
    std::shared_ptr<CallHistoryDataProvider> m_api;
    MultiCallbackCache<CallHistory> m_cache;
};
