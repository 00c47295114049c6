#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

// The outcome of a task that has already finished, taken without running an event loop (a test
// never waits here): its value, or its exception rethrown. A task still running is a test failure.
namespace task_result_detail {
template<typename T>
struct Outcome
{
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
};

template<typename T>
QCoro::Task<> collect(QCoro::Task<T> *task, Outcome<T> *outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await *task;
            outcome->value = true;
        } else {
            outcome->value.emplace(co_await *task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
}
} // namespace task_result_detail

template<typename T>
T resultNow(QCoro::Task<T> &task)
{
    if (!task.isReady())
        throw std::logic_error("the task has not finished");
    task_result_detail::Outcome<T> outcome;
    // Completes before returning: the awaited task is finished already.
    task_result_detail::collect(&task, &outcome);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

template<typename T>
T resultNow(QCoro::Task<T> &&task)
{
    return resultNow(task);
}
