#pragma once

#include "cache/request_cancelled.h"

#include <QtGlobal>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One fetch of a result cache as the readers see it: running until it completes, fails or is
// cancelled. Coroutines cannot be stopped from outside, so cancelling does not stop the fetch: it
// settles the operation at once (every waiting reader fails with CacheRequestCancelled) and
// whatever the fetch produces later is ignored by its owner.
//
// Readers wait with `co_await operation->result()`. Waiting coroutines are resumed only after the
// outcome is recorded, from a copy of the waiting list, so a resumed reader may start new work on
// the same cache without disturbing the others.
template<typename T>
class CacheOperation
{
public:
    enum class Status { Running, Completed, Failed, Cancelled };

    explicit CacheOperation(quint64 generation)
        : m_generation(generation)
    {}
    CacheOperation(const CacheOperation &) = delete;
    CacheOperation &operator=(const CacheOperation &) = delete;

    // The period of the cache the operation was started in.
    [[nodiscard]] quint64 generation() const { return m_generation; }
    [[nodiscard]] Status status() const { return m_status; }
    [[nodiscard]] bool isRunning() const { return m_status == Status::Running; }
    // Completed with a result or with a failure.
    [[nodiscard]] bool isCompleted() const
    {
        return m_status == Status::Completed || m_status == Status::Failed;
    }
    [[nodiscard]] bool isCancelled() const { return m_status == Status::Cancelled; }

    void complete(T value)
    {
        if (!isRunning())
            return;
        m_result.emplace(std::move(value));
        settle(Status::Completed);
    }
    void fail(std::exception_ptr error)
    {
        if (!isRunning())
            return;
        m_error = std::move(error);
        settle(Status::Failed);
    }
    void cancel()
    {
        if (isRunning())
            settle(Status::Cancelled);
    }

    class Awaiter
    {
    public:
        explicit Awaiter(std::shared_ptr<CacheOperation> operation)
            : m_operation(std::move(operation))
        {}
        bool await_ready() const noexcept { return !m_operation->isRunning(); }
        void await_suspend(std::coroutine_handle<> waiter)
        {
            m_operation->m_waiters.push_back(waiter);
        }
        T await_resume() const
        {
            switch (m_operation->m_status) {
            case Status::Completed: return *m_operation->m_result;
            case Status::Failed: std::rethrow_exception(m_operation->m_error);
            case Status::Running:
            case Status::Cancelled: break;
            }
            throw CacheRequestCancelled(QStringLiteral("the cache was disposed"));
        }

    private:
        std::shared_ptr<CacheOperation> m_operation;
    };

private:
    void settle(Status status)
    {
        m_status = status;
        const std::vector<std::coroutine_handle<>> waiters = std::exchange(m_waiters, {});
        for (const std::coroutine_handle<> &waiter : waiters)
            waiter.resume();
    }

    quint64 m_generation;
    Status m_status = Status::Running;
    std::optional<T> m_result;
    std::exception_ptr m_error;
    std::vector<std::coroutine_handle<>> m_waiters;
};
