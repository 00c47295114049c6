#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

// A pending timer; cancel() (or dropping the last handle) stops it.
class VoIPTimer
{
public:
    virtual ~VoIPTimer() = default;
    virtual void cancel() = 0;
};

// The clock and the timers of the call state machine, replaceable so tests can drive time.
class VoIPTimers
{
public:
    virtual ~VoIPTimers() = default;
    [[nodiscard]] virtual qint64 nowMs() const = 0;
    [[nodiscard]] virtual std::unique_ptr<VoIPTimer> singleShot(int ms, std::function<void()> fn)
        = 0;
    [[nodiscard]] virtual std::unique_ptr<VoIPTimer> periodic(int ms, std::function<void()> fn) = 0;
};
