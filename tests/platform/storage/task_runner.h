#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

// Runs a coroutine to its end from a plain test body, turning the event loop meanwhile, within a
// bound: a task that does not end in time fails the test instead of hanging it.
namespace testtasks {

struct TaskTimedOut : std::runtime_error
{
    TaskTimedOut()
        : std::runtime_error("the task did not end within its bound")
    {}
};

template<typename T>
struct Outcome
{
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};
template<>
struct Outcome<void>
{
    bool done = false;
    std::exception_ptr error;
};

template<typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            out->value = co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

inline bool turnLoopUntil(const bool &done, std::chrono::milliseconds bound)
{
    if (done)
        return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done || clock.elapsed() >= bound.count())
            loop.quit();
    });
    poll.start(2);
    loop.exec();
    return done;
}

// The task's value; rethrows its error.
template<typename T>
T run(QCoro::Task<T> task, std::chrono::milliseconds bound = std::chrono::seconds(20))
{
    auto out = std::make_shared<Outcome<T>>();
    capture(std::move(task), out);
    if (!turnLoopUntil(out->done, bound))
        throw TaskTimedOut();
    if (out->error)
        std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out->value);
}

// Turns the event loop for a few turns, so deferred writes happen.
inline void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace testtasks
