#pragma once

#include <optional>

// What the call state machine asks of and tells the power dialer.
class PowerDialerLink
{
public:
    // The dialer's state as the end-of-call notice reads it.
    struct Status
    {
        bool hasAccessToPowerDialer = false;
        bool campaignsHasNumbersForPowerDialer = false;
        bool isStarted = false;
        bool isPaused = false;
    };

    virtual ~PowerDialerLink() = default;
    [[nodiscard]] virtual bool isPowerDialerStarted() const = 0;
    // None while the dialer's state is not loaded.
    [[nodiscard]] virtual std::optional<Status> status() const = 0;
    virtual void setPause(bool paused) = 0;
    // A dialer call ended normally: the dialer counts down to its next number.
    virtual void callEnded() = 0;
    // A dialer call failed: the dialer dials its next number now.
    virtual void start() = 0;
    // Whether the dialer's current row is its last number; none when not loaded or no row.
    [[nodiscard]] virtual std::optional<bool> currentRowIsLastNumber() const = 0;
};
