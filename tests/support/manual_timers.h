#pragma once

#include <QDateTime>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

// Timers on a clock that a test moves by hand: what falls due fires in due order as the clock
// passes it, a periodic entry comes again after its interval, and a cancelled entry (or one whose
// handle is gone) never fires. Time is a QDateTime or milliseconds as a qint64.
template<typename Time>
class ManualTimers
{
public:
    struct Entry
    {
        Time due;
        qint64 interval = 0;
        bool periodic = false;
        bool cancelled = false;
        std::function<void()> fn;
    };
    // The handle the code under test holds, of its own timer interface (one with cancel()).
    template<typename Timer>
    class Handle final : public Timer
    {
    public:
        explicit Handle(std::shared_ptr<Entry> e)
            : m_entry(std::move(e))
        {}
        ~Handle() override { m_entry->cancelled = true; }
        void cancel() override { m_entry->cancelled = true; }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    template<typename Timer>
    std::unique_ptr<Timer> add(Time due, qint64 interval, bool periodic, std::function<void()> fn)
    {
        auto e = std::make_shared<Entry>(Entry{due, interval, periodic, false, std::move(fn)});
        m_entries.push_back(e);
        return std::make_unique<Handle<Timer>>(e);
    }

    // Moves now by ms, firing what falls due and letting the loop settle after each.
    template<typename Settle>
    void advance(Time &now, qint64 ms, Settle settle)
    {
        const Time end = later(now, ms);
        for (;;) {
            std::shared_ptr<Entry> next;
            for (const auto &e : m_entries)
                if (!e->cancelled && e->due <= end && (!next || e->due < next->due))
                    next = e;
            if (!next)
                break;
            if (next->due > now)
                now = next->due;
            if (next->periodic)
                next->due = later(next->due, next->interval);
            else
                next->cancelled = true;
            auto fn = next->fn; // the callback may drop its own handle
            fn();
            settle();
        }
        now = end;
        std::erase_if(m_entries, [](const auto &e) { return e->cancelled; });
    }

    [[nodiscard]] int pending() const
    {
        int n = 0;
        for (const auto &e : m_entries)
            n += e->cancelled ? 0 : 1;
        return n;
    }

    [[nodiscard]] static Time later(const Time &t, qint64 ms)
    {
        if constexpr (std::is_same_v<Time, QDateTime>)
            return t.addMSecs(ms);
        else
            return t + ms;
    }

private:
    std::vector<std::shared_ptr<Entry>> m_entries;
};
