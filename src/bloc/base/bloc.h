#pragma once

#include "base/bloc_base.h"
#include "logging/app_logs.h"
#include "reporting/error_reporter.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <array>
#include <concepts>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

// The handle a handler emits states through. Once the handler is replaced (restartable) or the
// state holder is closing, emitting does nothing and isDone() tells the handler to stop.
template <typename State>
class Emitter
{
public:
    struct Shared
    {
        bool done = false;
        std::function<void(State)> sink;
    };
    explicit Emitter(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    void operator()(State state) const
    {
        if (!m_shared->done)
            m_shared->sink(std::move(state));
    }
    [[nodiscard]] bool isDone() const { return m_shared->done; }

private:
    std::shared_ptr<Shared> m_shared;
};

enum class Concurrency {
    Concurrent,  // every event starts its own handler at once
    Restartable, // a new event of the type marks the running handlers of that type done
};

namespace bloc_detail {
template <typename T, typename... Ts>
constexpr std::size_t indexOf(const std::variant<Ts...> *)
{
    constexpr bool match[] = {std::is_same_v<T, Ts>...};
    for (std::size_t i = 0; i < sizeof...(Ts); ++i)
        if (match[i])
            return i;
    return sizeof...(Ts);
}
} // namespace bloc_detail

// A state holder: events (alternatives of the variant Event) go in through add(), value-equal
// states come out through the changed() signal. One member-coroutine handler per event type; the
// handlers of queued events start on the next loop turn, never inside add(). close() marks every
// emitter done and completes once no handler runs; the owner destroys the object only after that.
template <typename Event, typename State>
    requires std::equality_comparable<State>
class Bloc : public BlocBase
{
public:
    using Emit = Emitter<State>;
    using EventType = Event;
    using StateType = State;

    [[nodiscard]] const State &state() const { return m_state; }

    void add(Event event)
    {
        if (m_closed) {
            appLogs->w(className() + u":add after close: event dropped");
            return;
        }
        m_queue.push_back(std::move(event));
        if (!m_drainScheduled) {
            m_drainScheduled = true;
            QMetaObject::invokeMethod(this, [this] { drain(); }, Qt::QueuedConnection);
        }
    }

    virtual QCoro::Task<> close()
    {
        m_closed = true;
        m_queue.clear();
        for (auto &slot : m_slots)
            for (auto &shared : slot.live)
                shared->done = true;
        if (m_running > 0)
            co_await IdleAwaiter{this};
    }

    // Calls render with the state now and after every change, until ctx is destroyed.
    template <typename F>
    QMetaObject::Connection bind(QObject *ctx, F render)
    {
        render(m_state);
        return connect(this, &BlocBase::changed, ctx, [this, render] { render(m_state); });
    }

protected:
    explicit Bloc(State initial) : m_state(std::move(initial)) {}
    ~Bloc() override
    {
        Q_ASSERT_X(m_running == 0, "~Bloc", "destroyed with running handlers: await close() first");
    }

    template <typename E, typename D>
    void on(QCoro::Task<> (D::*handler)(E, Emit), Concurrency mode = Concurrency::Concurrent)
    {
        constexpr std::size_t index = bloc_detail::indexOf<E>(static_cast<const Event *>(nullptr));
        static_assert(index < std::variant_size_v<Event>, "E is not an alternative of Event");
        Slot &slot = m_slots[index];
        Q_ASSERT_X(!slot.fn, "Bloc::on", "one handler per event type");
        slot.mode = mode;
        // A plain (non-coroutine) trampoline: the member coroutine owns its by-value parameters.
        slot.fn = [this, handler](Event event, Emit emit) {
            return (static_cast<D *>(this)->*handler)(std::get<E>(std::move(event)), std::move(emit));
        };
    }

private:
    struct IdleAwaiter
    {
        Bloc *bloc;
        bool await_ready() const noexcept { return bloc->m_running == 0; }
        void await_suspend(std::coroutine_handle<> h) { bloc->m_closeWaiters.push_back(h); }
        void await_resume() const noexcept {}
    };

    struct Slot
    {
        std::function<QCoro::Task<>(Event, Emit)> fn;
        Concurrency mode = Concurrency::Concurrent;
        std::vector<std::shared_ptr<typename Emit::Shared>> live;
    };

    void drain()
    {
        m_drainScheduled = false;
        while (!m_queue.empty() && !m_closed) {
            Event event = std::move(m_queue.front());
            m_queue.pop_front();
            const std::size_t index = event.index();
            Slot &slot = m_slots[index];
            if (!slot.fn) {
                appLogs->w(className() + u":add no handler for event " + QString::number(index));
                continue;
            }
            if (slot.mode == Concurrency::Restartable)
                for (auto &shared : slot.live)
                    shared->done = true;
            start(index, std::move(event));
        }
        maybeIdle();
    }

    void start(std::size_t index, Event event)
    {
        auto shared = std::make_shared<typename Emit::Shared>();
        shared->sink = [this](State s) { apply(std::move(s)); };
        m_slots[index].live.push_back(shared);
        ++m_running;
        run(index, std::move(event), shared);
    }

    // Nobody awaits this task: it runs until the handler's first suspension and ends with it.
    QCoro::Task<> run(std::size_t index, Event event, std::shared_ptr<typename Emit::Shared> shared)
    {
        try {
            co_await m_slots[index].fn(std::move(event), Emit{shared});
        } catch (...) {
            handleUncaught(std::current_exception(), className() + u":handler");
        }
        shared->done = true;
        std::erase(m_slots[index].live, shared);
        --m_running;
        maybeIdle();
    }

    void apply(State state)
    {
        if (m_closed)
            return;
        if (m_emitted && state == m_state)
            return;
        m_state = std::move(state);
        m_emitted = true;
        Q_EMIT changed();
    }

    void maybeIdle()
    {
        if (m_running != 0 || !m_queue.empty())
            return;
        Q_EMIT idle();
        // Resumed from the event loop, never inside the handler that finished last.
        for (auto h : std::exchange(m_closeWaiters, {}))
            QTimer::singleShot(0, this, [h] { h.resume(); });
    }

    State m_state;
    bool m_emitted = false;
    bool m_drainScheduled = false;
    std::deque<Event> m_queue;
    std::vector<std::coroutine_handle<>> m_closeWaiters;
    std::array<Slot, std::variant_size_v<Event>> m_slots;
};
