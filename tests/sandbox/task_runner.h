/*
 * Lets a plain test function wait for a coroutine. runTask starts a collecting coroutine that
 * writes the result or the exception into a shared TaskOutcome, then runs the Qt event loop until
 * that is marked finished or the time is up. The caller gets a copy and looks at timedOut, value
 * and error; exceptions of the task are not thrown at it.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QTest>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

// Runs a coroutine to its end on the event loop, bounded: a test never hangs on a task that does
// not finish (the outcome then says timedOut).
template<typename T>
struct TaskOutcome
{
    // True from the start and cleared only when the task has ended, by result or by exception.
    bool timedOut = true;
    std::optional<T> value;
    std::exception_ptr error;

    // The thrown value as E, or null.
    template<typename E>
    const E *errorAs() const
    {
        if (!error)
            return nullptr;
        try {
            std::rethrow_exception(error);
        } catch (const E &e) {
            return &e;
        } catch (...) {
            return nullptr;
        }
    }
};

namespace task_runner_detail {
// Takes out by value: the coroutine then shares ownership and can still write to it after runTask
// has timed out and returned.
template<typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> out)
{
    try {
        out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    // Set last, because the waiting loop stops on it and expects value or error to be in place.
    out->timedOut = false;
}
inline QCoro::Task<> collectVoid(QCoro::Task<> task, std::shared_ptr<TaskOutcome<bool>> out)
{
    try {
        co_await std::move(task);
        // A task without a result has nothing to store, so true marks a normal end.
        out->value.emplace(true);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->timedOut = false;
}
} // namespace task_runner_detail

template<typename T>
TaskOutcome<T> runTask(QCoro::Task<T> task,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto out = std::make_shared<TaskOutcome<T>>();
    // The returned task is not kept: QCoro coroutines start at once and run on when their task
    // object is dropped.
    task_runner_detail::collect(std::move(task), out);
    (void)QTest::qWaitFor([&out] { return !out->timedOut; }, int(timeout.count()));
    // Copied and not moved, as a task that timed out may still hold the same outcome; T must
    // therefore be copyable.
    return *out;
}

inline TaskOutcome<bool> runTask(QCoro::Task<> task,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto out = std::make_shared<TaskOutcome<bool>>();
    task_runner_detail::collectVoid(std::move(task), out);
    (void)QTest::qWaitFor([&out] { return !out->timedOut; }, int(timeout.count()));
    return *out;
}
