#pragma once

#include <QCoro/QCoroTask>
#include <QTest>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Runs the event loop until task ends, at most timeoutMs, and gives its value or rethrows its
// error. (QCoro::waitFor never returns when the task throws.)
namespace await_detail {
struct State
{
    bool done = false;
    std::exception_ptr error;
};
template <typename T>
struct Slot
{
    std::optional<T> value;
};
template <>
struct Slot<void>
{};

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<State> state, std::shared_ptr<Slot<T>> slot)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            slot->value = co_await std::move(task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}
} // namespace await_detail

template <typename T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 20000)
{
    auto state = std::make_shared<await_detail::State>();
    auto slot = std::make_shared<await_detail::Slot<T>>();
    auto runner = await_detail::drive<T>(std::move(task), state, slot);
    if (!QTest::qWaitFor([&] { return state->done; }, timeoutMs))
        throw std::runtime_error("the awaited task did not end in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*slot->value);
}
