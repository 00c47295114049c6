#pragma once

#include "power_dialer/power_dialer.h"

#include <optional>
#include <variant>

// A row is being fetched.
struct PowerDialerLoadingState
{
    bool operator==(const PowerDialerLoadingState &) const = default;
};

// The last fetch or handler failed.
struct PowerDialerErrorState
{
    bool operator==(const PowerDialerErrorState &) const = default;
};

// Idle, running, paused or not offered (either person flag false).
struct PowerDialerLoadedState
{
    bool isPaused = false;
    // The countdown between two calls runs.
    bool isTimer = false;
    // Seconds left in the countdown; the last value set stays after it ends.
    int timeToCall = 0;
    // A row was fetched and dialling began.
    bool isStarted = false;
    bool campaignsHasNumbersForPowerDialer = false;
    bool hasAccessToPowerDialer = false;
    std::optional<PowerDialer> powerDialerData;

    struct Changes
    {
        std::optional<bool> isPaused;
        std::optional<bool> isTimer;
        std::optional<int> timeToCall;
        std::optional<bool> isStarted;
        std::optional<bool> campaignsHasNumbersForPowerDialer;
        std::optional<bool> hasAccessToPowerDialer;
        std::optional<PowerDialer> powerDialerData;
    };
    // A value not given keeps the old one (so a copy never clears the row).
    [[nodiscard]] PowerDialerLoadedState copyWith(const Changes &c) const
    {
        PowerDialerLoadedState s = *this;
        s.isPaused = c.isPaused.value_or(isPaused);
        s.isTimer = c.isTimer.value_or(isTimer);
        s.timeToCall = c.timeToCall.value_or(timeToCall);
        s.isStarted = c.isStarted.value_or(isStarted);
        s.campaignsHasNumbersForPowerDialer
            = c.campaignsHasNumbersForPowerDialer.value_or(campaignsHasNumbersForPowerDialer);
        s.hasAccessToPowerDialer = c.hasAccessToPowerDialer.value_or(hasAccessToPowerDialer);
        if (c.powerDialerData)
            s.powerDialerData = c.powerDialerData;
        return s;
    }
    // Whether the bar is offered at all.
    [[nodiscard]] bool isOffered() const
    {
        return hasAccessToPowerDialer && campaignsHasNumbersForPowerDialer;
    }

    // The row takes no part: a new row alone is not a new state.
    bool operator==(const PowerDialerLoadedState &o) const
    {
        return isPaused == o.isPaused && isTimer == o.isTimer && timeToCall == o.timeToCall
               && isStarted == o.isStarted
               && campaignsHasNumbersForPowerDialer == o.campaignsHasNumbersForPowerDialer
               && hasAccessToPowerDialer == o.hasAccessToPowerDialer;
    }
};

using PowerDialerState
    = std::variant<PowerDialerLoadedState, PowerDialerLoadingState, PowerDialerErrorState>;
