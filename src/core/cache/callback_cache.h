#pragma once

#include "cache/cache_callback.h"
#include "cache/cache_core.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <memory>

// The last result of a slowly changing list. A read answers from memory and, when the value is
// older than the lifetime, refreshes it in the background and hands the fresh value to the update
// callback of the read that started the refresh. Readers that arrive while the cache is empty
// share one fetch.
template<typename T>
class CallbackCache
{
public:
    using Fetch = typename CacheCore<T>::Fetch;

    explicit CallbackCache(std::chrono::seconds lifetime, CacheClock clock = {})
        : m_core(
            makeCacheCore<T>(QStringLiteral("CallbackCache"), lifetime, false, std::move(clock)))
    {}
    CallbackCache(const CallbackCache &) = delete;
    CallbackCache &operator=(const CallbackCache &) = delete;
    ~CallbackCache() { m_core->abandon(); }

    // The cached value, or the result of a fetch when there is none. A failed first fetch is this
    // read's failure; a dispose() while it waits makes it fail with CacheRequestCancelled.
    QCoro::Task<T> get(Fetch fetch, CacheCallback<T> onUpdate)
    {
        const std::shared_ptr<CacheCore<T>> core = m_core;
        appLogs->d(QStringLiteral("CallbackCache:get"));
        if (!core->value()) {
            if (core->_isNewOperationAllowed())
                core->start(std::move(fetch), {});
            if (!core->operation())
                throw CacheRequestCancelled(QStringLiteral("the cache was disposed"));
            typename CacheOperation<T>::Awaiter result(core->operation());
            co_return co_await result;
        }
        // Answered as it is now: a refresh that ends at once may already replace or drop it.
        T current = *core->value();
        if (core->isCacheExpired() && core->_isNewOperationAllowed()) {
            typename CacheCore<T>::Then then;
            then.onValue = [onUpdate](CacheCore<T> &, const T &value) { onUpdate(value); };
            then.onError = [](CacheCore<T> &c, const LogError &error) {
                appLogs->e(QStringLiteral("CallbackCache:onError"), error);
                c.dispose();
            };
            core->start(std::move(fetch), std::move(then));
        }
        co_return current;
    }

    // Forgets the value and cancels the fetch in flight.
    QCoro::Task<> dispose()
    {
        m_core->dispose();
        co_return;
    }

    [[nodiscard]] std::chrono::seconds lifetime() const { return m_core->lifetime(); }
    [[nodiscard]] std::optional<T> value() const { return m_core->value(); }
    [[nodiscard]] std::optional<QDateTime> time() const { return m_core->time(); }
    [[nodiscard]] bool isFetching() const
    {
        return m_core->operation() && m_core->operation()->isRunning();
    }

private:
    std::shared_ptr<CacheCore<T>> m_core;
};
