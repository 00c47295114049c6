/*
 * Supplies timers from Qt's event loop and the time from the system clock, which can jump when
 * adjusted.
 */
#pragma once

#include "telephony/voip_timers.h"

// Wall clock and QTimer.
class QtVoIPTimers final : public VoIPTimers
{
public:
    [[nodiscard]] qint64 nowMs() const override;
    [[nodiscard]] std::unique_ptr<VoIPTimer> singleShot(int ms, std::function<void()> fn) override;
    [[nodiscard]] std::unique_ptr<VoIPTimer> periodic(int ms, std::function<void()> fn) override;
};
