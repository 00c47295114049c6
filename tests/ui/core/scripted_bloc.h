#pragma once

#include "base/bloc.h"

#include <QTest>
#include <gtest/gtest.h>
#include <functional>
#include <variant>
#include <vector>

// A state holder for view tests: it records every event the views add, and takes the states the
// test scripts. One event type (Trigger, never added by the views under test) carries the
// scripted state in.
template <typename Event, typename State, typename Trigger>
class ScriptedBloc final : public Bloc<Event, State>
{
public:
    using Emit = typename Bloc<Event, State>::Emit;

    explicit ScriptedBloc(State initial)
        : Bloc<Event, State>(std::move(initial))
    {
        registerAll(static_cast<const Event *>(nullptr));
    }
    ~ScriptedBloc() override
    {
        if (!this->isClosed())
            this->close(); // nothing runs long: every handler ends at once
    }

    // Makes state the current one (after the loop turns it takes).
    void push(State state)
    {
        m_next = std::move(state);
        this->add(Trigger{});
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return this->state() == m_next && this->runningHandlers() == 0; }, 2000))
            << "the scripted state was not taken";
        QCoreApplication::processEvents();
    }

    // The events added so far (the trigger left out), and those of type E.
    std::vector<Event> events;
    template <typename E>
    [[nodiscard]] std::vector<E> of() const
    {
        std::vector<E> found;
        for (const Event &e : events)
            if (const E *hit = std::get_if<E>(&e))
                found.push_back(*hit);
        return found;
    }
    // Lets queued events reach the record.
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private:
    template <typename... Ts>
    void registerAll(const std::variant<Ts...> *)
    {
        (this->template on<Ts>(&ScriptedBloc::handle<Ts>), ...);
    }

    template <typename E>
    QCoro::Task<> handle(E e, Emit emit)
    {
        if constexpr (std::is_same_v<E, Trigger>)
            emit(m_next);
        else
            events.push_back(Event(std::move(e)));
        co_return;
    }

    State m_next;
};
