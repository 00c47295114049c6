#pragma once

#include "cache/cache_callback.h"
#include "cache/cache_core.h"
#include "cache/callback_stack.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <memory>

// A result cache for several readers: every read of a cached value leaves its update callback on a
// stack, and the next background refresh calls all of them, last registered first, each once.
// The value lives 5 seconds; an empty cache counts as stale.
//
// dispose() ends a signed-in period, so it also drops the callbacks: they belong to that period's
// readers. A failed refresh empties the cache but keeps the callbacks for the next good refresh.
template<typename T>
class MultiCallbackCache
{
public:
    using Fetch = typename CacheCore<T>::Fetch;

    explicit MultiCallbackCache(CacheClock clock = {})
        : m_stack(std::make_shared<CallbackStack<T>>())
        , m_core(makeCacheCore<T>(QStringLiteral("MultiCallbackCache"), std::chrono::seconds(5),
                                  true, std::move(clock)))
    {}
    MultiCallbackCache(const MultiCallbackCache &) = delete;
    MultiCallbackCache &operator=(const MultiCallbackCache &) = delete;
    ~MultiCallbackCache() { m_core->abandon(); }

    // The cached value, or the result of a fetch when there is none (onUpdate is then not kept).
    QCoro::Task<T> get(Fetch fetch, CacheCallback<T> onUpdate = {})
    {
        const std::shared_ptr<CacheCore<T>> core = m_core;
        const std::shared_ptr<CallbackStack<T>> stack = m_stack;
        appLogs->d(QStringLiteral("MultiCallbackCache:get"));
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
        stack->push(std::move(onUpdate));
        if (core->isCacheExpired() && core->_isNewOperationAllowed()) {
            typename CacheCore<T>::Then then;
            then.onValue = [stack](CacheCore<T> &, const T &value) { loopStack(*stack, value); };
            then.onError = [](CacheCore<T> &c, const LogError &) { c.dispose(); };
            core->start(std::move(fetch), std::move(then));
        }
        co_return current;
    }

    // Forgets the value and the waiting callbacks and cancels the fetch in flight.
    QCoro::Task<> dispose()
    {
        m_stack->clear();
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
    [[nodiscard]] const CallbackStack<T> &stack() const { return *m_stack; }

private:
    // Empties the stack, last pushed first; a failing callback does not stop the others.
    static void loopStack(CallbackStack<T> &stack, const T &value)
    {
        while (stack.isNotEmpty()) {
            const CacheCallback<T> callback = stack.pop();
            try {
                callback(value);
            } catch (...) {
                appLogs->d(QStringLiteral("MultiCallbackCache:_loopStack"), LogError::current());
            }
        }
    }

    std::shared_ptr<CallbackStack<T>> m_stack;
    std::shared_ptr<CacheCore<T>> m_core;
};
