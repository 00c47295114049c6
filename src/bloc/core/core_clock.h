#pragma once

#include <QDateTime>
#include <chrono>
#include <functional>
#include <memory>

// A pending timer; dropping the handle (or cancel()) stops it.
class CoreTimer
{
public:
    virtual ~CoreTimer() = default;
    virtual void cancel() = 0;
};

// The wall clock and the timers of the main state holder, replaceable so tests drive time.
// Deadlines (do-not-disturb end, the daily check, the version cadence) are wall-clock times: a
// machine that slept past one fires it at the next look, not a sleep's length later.
class CoreClock
{
public:
    virtual ~CoreClock() = default;
    [[nodiscard]] virtual QDateTime now() const = 0;
    // Calls fn once at the wall-clock time `at` (at once when it has passed).
    [[nodiscard]] virtual std::unique_ptr<CoreTimer> at(const QDateTime &at,
                                                        std::function<void()> fn)
        = 0;
    // Calls fn once after delay of running time.
    [[nodiscard]] virtual std::unique_ptr<CoreTimer> after(std::chrono::milliseconds delay,
                                                           std::function<void()> fn)
        = 0;
    // The machine woke up: every pending wall-clock timer looks at the clock again.
    virtual void resync() = 0;
};

// The system clock with Qt timers.
std::unique_ptr<CoreClock> makeSystemCoreClock();
