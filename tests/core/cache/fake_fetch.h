/*
 * Gives cache tests a fetch and a clock that are driven by hand. The function from fetch() starts
 * a coroutine that records a Call and suspends on it; succeed() or fail() fills in that Call and
 * resumes the coroutine, which returns the value or throws. Both fetch() and clock() capture this,
 * so the two objects must stay in place for as long as their functions are used.
 */
#pragma once

#include "cache/cache_core.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <coroutine>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// A fetch whose every call waits until the test settles it, so a test decides exactly when each
// fetch ends and what it gives.
class FakeFetch
{
public:
    CacheCore<QString>::Fetch fetch()
    {
        return [this] { return run(); };
    }
    [[nodiscard]] int calls() const { return m_calls; }
    [[nodiscard]] int pending() const
    {
        int n = 0;
        for (const auto &call : m_history)
            n += call->done ? 0 : 1;
        return n;
    }
    // Settles call number index (0 = the first call ever made).
    void succeed(int index, const QString &value) { settle(index, value, {}); }
    void fail(int index, const QString &message)
    {
        settle(index, {}, std::make_exception_ptr(std::runtime_error(message.toStdString())));
    }

private:
    struct Call
    {
        bool done = false;
        std::optional<QString> value;
        // Null means success; await_resume() looks here first and reads value only when no error
        // is set.
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };
    struct Awaiter
    {
        std::shared_ptr<Call> call;
        bool await_ready() const noexcept { return call->done; }
        void await_suspend(std::coroutine_handle<> h) { call->waiter = h; }
        QString await_resume() const
        {
            if (call->error)
                std::rethrow_exception(call->error);
            return *call->value;
        }
    };

    QCoro::Task<QString> run()
    {
        ++m_calls;
        // Shared by the history and the suspended awaiter, so growth of the vector does not move
        // it.
        auto call = std::make_shared<Call>();
        m_history.push_back(call);
        Awaiter awaiter{call};
        co_return co_await awaiter;
    }

    void settle(int index, std::optional<QString> value, std::exception_ptr error)
    {
        // at() throws for a call that was not made, and the assertion below refuses to settle one
        // twice.
        const std::shared_ptr<Call> call = m_history.at(size_t(index));
        ASSERT_FALSE(call->done);
        // The outcome is stored before resume(), because the waiting code runs inside that call
        // and reads it at once.
        call->done = true;
        call->value = std::move(value);
        call->error = std::move(error);
        if (auto h = std::exchange(call->waiter, nullptr))
            h.resume();
    }

    int m_calls = 0;
    std::vector<std::shared_ptr<Call>> m_history;
};

// A clock that moves only when the test moves it.
struct ManualClock
{
    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
    CacheClock clock()
    {
        return [this] { return now; };
    }
    void advanceMs(qint64 ms) { now = now.addMSecs(ms); }
};
