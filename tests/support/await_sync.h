#pragma once

#include <QCoro/QCoroTask>
#include <QTest>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

// Runs the event loop until task ends and gives its result or rethrows its error; fails after a
// bound instead of hanging. (QCoro 0.8's waitFor neither rethrows nor ends on an exception.)
namespace await_detail {
template <typename T>
struct Outcome
{
    bool done = false;
    std::exception_ptr error;
    std::optional<T> value;
};
template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
struct Unit
{};
inline QCoro::Task<Unit> unit(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return Unit{};
}
} // namespace await_detail

template <typename T>
T awaitSync(QCoro::Task<T> task, int timeoutMs = 15000)
{
    auto out = std::make_shared<await_detail::Outcome<T>>();
    await_detail::drive(std::move(task), out);
    if (!out->done && !QTest::qWaitFor([&] { return out->done; }, timeoutMs))
        throw std::runtime_error("awaitSync: task did not finish in time");
    if (out->error)
        std::rethrow_exception(out->error);
    return std::move(*out->value);
}

inline void awaitSync(QCoro::Task<> task, int timeoutMs = 15000)
{
    awaitSync(await_detail::unit(std::move(task)), timeoutMs);
}
