#pragma once

#include "async/detach.h"
#include "cache/cache_operation.h"
#include "logging/app_logs.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// What a result cache reads as "now"; tests give a manual clock.
using CacheClock = std::function<QDateTime()>;

// The state and the steps that CallbackCache and MultiCallbackCache share: the value, the time it
// was stored, the fetch in flight and the cache's period (generation). dispose() starts a new
// period; a fetch that ends in an older period is ignored, so a result fetched for one signed-in
// user never lands in the next user's cache.
//
// The state is shared with the running fetch (which holds it weakly), so a cache destroyed while
// it fetches is safe: its waiting readers fail with RequestCancelled.
template<typename T>
class CacheCore
{
public:
    using Fetch = std::function<QCoro::Task<T>()>;
    using Operation = CacheOperation<T>;

    // What happens after a fetch of this period ended, once the result is stored and the waiting
    // readers have it.
    struct Then
    {
        std::function<void(CacheCore &, const T &)> onValue;
        std::function<void(CacheCore &, const LogError &)> onError;
    };

    CacheCore(QString name, std::chrono::seconds lifetime, bool staleWhenEmpty, CacheClock clock)
        : m_name(std::move(name))
        , m_lifetime(lifetime)
        , m_staleWhenEmpty(staleWhenEmpty)
        , m_clock(clock ? std::move(clock)
                        : CacheClock([] { return QDateTime::currentDateTime(); }))
    {}
    CacheCore(const CacheCore &) = delete;
    CacheCore &operator=(const CacheCore &) = delete;
    ~CacheCore() { abandon(); }

    [[nodiscard]] const QString &name() const { return m_name; }
    [[nodiscard]] std::chrono::seconds lifetime() const { return m_lifetime; }
    [[nodiscard]] const std::optional<T> &value() const { return m_value; }
    [[nodiscard]] const std::optional<QDateTime> &time() const { return m_time; }
    [[nodiscard]] const std::shared_ptr<Operation> &operation() const { return m_operation; }
    [[nodiscard]] quint64 generation() const { return m_generation; }

    bool _isNewOperationAllowed() const
    {
        appLogs->d(m_name + u":_isNewOperationAllowed");
        return !m_operation || m_operation->isCompleted() || m_operation->isCancelled();
    }

    bool isCacheExpired() const
    {
        appLogs->d(m_name + u":isCacheExpired");
        if (!m_value && m_staleWhenEmpty)
            return true;
        if (!m_time)
            return false;
        try {
            const QDateTime now = m_clock();
            if (!now.isValid() || !m_time->isValid())
                throw std::runtime_error("invalid time");
            return now > m_time->addSecs(m_lifetime.count());
        } catch (...) {
            appLogs->e(m_name + u":isCacheExpired", LogError::current());
            return true;
        }
    }

    void _updateCache(const T &value)
    {
        appLogs->d(m_name + u":_updateCache");
        m_value = value;
        m_time = m_clock();
    }

    // Starts fetch as the operation in flight and answers it.
    std::shared_ptr<Operation> start(Fetch fetch, Then then)
    {
        m_operation = std::make_shared<Operation>(m_generation);
        // The fetch may end before this returns; the operation is in place by then.
        detach(run(m_self, m_operation, std::move(fetch), std::move(then)), m_name + u":get");
        return m_operation;
    }

    // Cancels the fetch in flight (its readers fail with RequestCancelled, its result will be
    // ignored) and forgets the operation, the value and the time.
    void dispose()
    {
        appLogs->d(m_name + u":dispose");
        ++m_generation;
        const std::shared_ptr<Operation> operation = std::exchange(m_operation, nullptr);
        m_value.reset();
        m_time.reset();
        if (!operation)
            return;
        try {
            // Resumes the waiting readers; the state is already consistent for them.
            operation->cancel();
        } catch (...) {
            appLogs->e(m_name + u":dispose", LogError::current());
        }
    }

    // The owning cache is going away: a fetch in flight is cancelled as by dispose(), quietly.
    void abandon()
    {
        ++m_generation;
        if (const std::shared_ptr<Operation> operation = std::exchange(m_operation, nullptr))
            operation->cancel();
    }

    // Set by the owner right after construction: the running fetch holds the state weakly.
    void setSelf(std::weak_ptr<CacheCore> self) { m_self = std::move(self); }

private:
    static QCoro::Task<> run(std::weak_ptr<CacheCore> weak, std::shared_ptr<Operation> operation,
                             Fetch fetch, Then then)
    {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(co_await fetch());
        } catch (...) {
            error = std::current_exception();
        }
        const std::shared_ptr<CacheCore> core = weak.lock();
        if (!core || operation->isCancelled() || core->m_generation != operation->generation()) {
            // Disposed or destroyed meanwhile: the result belongs to a period that has ended.
            operation->cancel();
            co_return;
        }
        const quint64 generation = operation->generation();
        if (value) {
            core->_updateCache(*value);
            operation->complete(*value);
            // The readers resumed above may have disposed the cache.
            if (then.onValue && core->m_generation == generation)
                then.onValue(*core, *value);
        } else {
            operation->fail(error);
            if (then.onError && core->m_generation == generation)
                then.onError(*core, LogError::fromPointer(error));
        }
    }

    QString m_name;
    std::chrono::seconds m_lifetime;
    bool m_staleWhenEmpty;
    CacheClock m_clock;
    std::weak_ptr<CacheCore> m_self;
    quint64 m_generation = 0;
    std::shared_ptr<Operation> m_operation;
    std::optional<QDateTime> m_time;
    std::optional<T> m_value;
};

template<typename T>
std::shared_ptr<CacheCore<T>> makeCacheCore(QString name, std::chrono::seconds lifetime,
                                            bool staleWhenEmpty, CacheClock clock)
{
    auto core = std::make_shared<CacheCore<T>>(std::move(name), lifetime, staleWhenEmpty,
                                               std::move(clock));
    core->setSelf(core);
    return core;
}
