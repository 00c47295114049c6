#pragma once

#include "gst_support.h"
#include "media_session.h"

#include <QString>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

// One result that arrives later on the event loop (a GStreamer promise, a state reached), awaited
// with a bound. Settling and resuming happen on the loop only, and the resumption is posted, so a
// coroutine never resumes inside the call that settled it. Settling twice keeps the first outcome.
template <typename T>
class LoopCompletion
{
    struct State
    {
        bool done = false;
        std::optional<T> value;
        QString error;
        std::coroutine_handle<> waiter;
        std::unique_ptr<QTimer> timer;
    };

public:
    LoopCompletion() : m_state(std::make_shared<State>()) {}

    [[nodiscard]] bool isDone() const { return m_state->done; }

    void resolve(T value)
    {
        if (m_state->done)
            return;
        m_state->value = std::move(value);
        settle();
    }
    void reject(const QString &error)
    {
        if (m_state->done)
            return;
        m_state->error = error.isEmpty() ? QStringLiteral("failed") : error;
        settle();
    }

    struct Awaiter
    {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
        T await_resume()
        {
            if (!state->value)
                throw MediaError(state->error.toStdString());
            return std::move(*state->value);
        }
    };

    // Gives the value, or throws MediaError with the rejection text, or with timeoutText when
    // nothing arrived within timeout.
    Awaiter wait(std::chrono::milliseconds timeout, const QString &timeoutText)
    {
        if (!m_state->done) {
            m_state->timer = std::make_unique<QTimer>();
            m_state->timer->setSingleShot(true);
            std::weak_ptr<State> weak = m_state;
            QObject::connect(m_state->timer.get(), &QTimer::timeout, [weak, timeoutText] {
                if (auto s = weak.lock(); s && !s->done) {
                    s->error = timeoutText;
                    LoopCompletion(s).settle();
                }
            });
            m_state->timer->start(timeout);
        }
        return Awaiter{m_state};
    }

private:
    explicit LoopCompletion(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    void settle()
    {
        m_state->done = true;
        if (m_state->timer) {
            m_state->timer->stop();
            // Deleted later: settle may run inside the timer's own signal.
            m_state->timer.release()->deleteLater();
        }
        std::weak_ptr<State> weak = m_state;
        GstSupport::postToLoop([weak] {
            auto s = weak.lock();
            if (s && s->waiter)
                std::exchange(s->waiter, nullptr).resume();
        });
    }

    std::shared_ptr<State> m_state;
};
