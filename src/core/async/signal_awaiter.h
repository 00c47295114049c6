#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>

// Awaits the next emission of a signal, with a bound: co_await waitForSignal(obj, &Obj::sig, 5s)
// gives the signal's arguments, or nothing on time-out or when the sender is destroyed.
//
// The receiving connection and the timer belong to a state object shared with the awaiter, and the
// first outcome disconnects everything, so a signal that fires twice in one loop turn, or after the
// awaiting coroutine is gone, touches nothing freed.
template <typename... Args>
class SignalAwaiter
{
public:
    using Result = std::optional<std::tuple<std::decay_t<Args>...>>;

    template <typename Sender, typename Signal>
    SignalAwaiter(Sender *sender, Signal signal, std::chrono::milliseconds timeout)
        : m_state(std::make_shared<State>())
    {
        m_state->sender = sender;
        if (!sender)
            return;
        std::weak_ptr<State> weak = m_state;
        m_state->context = std::make_unique<QObject>();
        QObject::connect(sender, signal, m_state->context.get(), [weak](Args... args) {
            if (auto s = weak.lock())
                s->finish(std::make_tuple(std::decay_t<Args>(args)...));
        });
        QObject::connect(sender, &QObject::destroyed, m_state->context.get(), [weak] {
            if (auto s = weak.lock())
                s->finish(std::nullopt);
        });
        m_state->timer.setSingleShot(true);
        QObject::connect(&m_state->timer, &QTimer::timeout, m_state->context.get(), [weak] {
            if (auto s = weak.lock())
                s->finish(std::nullopt);
        });
        m_state->timer.start(timeout);
    }

    bool await_ready() const noexcept { return m_state->done || !m_state->sender; }
    void await_suspend(std::coroutine_handle<> handle) { m_state->waiter = handle; }
    Result await_resume() { return std::move(m_state->result); }

private:
    struct State
    {
        QPointer<QObject> sender;
        std::unique_ptr<QObject> context;
        QTimer timer;
        bool done = false;
        Result result;
        std::coroutine_handle<> waiter;

        void finish(Result value)
        {
            if (done)
                return;
            done = true;
            result = std::move(value);
            timer.stop();
            // Disconnects both connections; deferred because we may be inside one of them.
            context.release()->deleteLater();
            if (auto h = std::exchange(waiter, nullptr))
                h.resume();
        }
        ~State()
        {
            // A pending outcome can no longer reach a destroyed state: the connections die here.
            context.reset();
        }
    };
    std::shared_ptr<State> m_state;
};

template <typename Sender, typename Class, typename... Args>
SignalAwaiter<Args...> waitForSignal(Sender *sender, void (Class::*signal)(Args...),
                                     std::chrono::milliseconds timeout)
{
    return SignalAwaiter<Args...>(sender, signal, timeout);
}
